/*
 * Decides which key files a page may have copied, and writes the copy. keySourceRoots and
 * checkKeySource resolve the requested path through every link and require a regular .pem file
 * inside a configuration directory. copyKeyFile reads the file in full up to a size bound and
 * refuses a destination that is the same file. It then writes a private temporary file and renames
 * it into place. The key:save_copy command checks the source, shows a save dialog, and checks the
 * source again before copying.
 */
#include "key_copy.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/text.h"

namespace stashwick::desktop {
namespace {

// An account key is a few kilobytes; anything far larger is not one.
constexpr off_t kMaxKeySize = 1024 * 1024;

std::string systemError(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The real path of an existing file or directory; empty when there is none.
std::string realPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  // realpath fails, giving an empty string, when the path or any part of it does not exist.
  if (resolved == nullptr) return "";
  std::string result(resolved);
  ::free(resolved);
  return result;
}

bool inside(const std::string& path, const std::string& root) {
  // An empty root, which comes from a root that does not resolve, contains nothing.
  if (root.empty()) return false;
  if (root == "/") return true;
  // The separator check keeps /home/ab from counting as inside /home/a; a root never counts as
  // inside itself.
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Passes ownership to the caller so the destructor will not close the descriptor, for places
  // where the result of close must be checked.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool writeAll(int fd, const std::string& data) {
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    // An interrupted write is retried; a write of zero bytes counts as failure so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::string> keySourceRoots() {
  std::vector<std::string> roots;
  const char* config = g_getenv("XDG_CONFIG_HOME");
  // Only absolute values are used; a relative XDG_CONFIG_HOME falls back to ~/.config.
  if (config != nullptr && config[0] == '/') {
    roots.push_back(config);
  } else {
    roots.push_back(std::string(g_get_home_dir()) + "/.config");
  }
  const char* daemonConfig = g_getenv("STASHWICK_CONFIG_DIR");
  if (daemonConfig != nullptr && daemonConfig[0] == '/') roots.push_back(daemonConfig);
  return roots;
}

Result<std::string> checkKeySource(std::string_view source, const std::vector<std::string>& roots) {
  std::string path(source);
  if (path.empty() || path[0] != '/') {
    return fail("the key file must be given as an absolute path, not " + quote(source));
  }
  std::string real = realPath(path);
  if (real.empty()) return fail(systemError("cannot find the key file " + quote(source)));
  bool allowed = false;
  for (const std::string& root : roots) {
    // Roots are resolved as well, so a root reached through a link still matches the resolved
    // file.
    std::string realRoot = realPath(root);
    if (inside(real, realRoot)) allowed = true;
  }
  if (!allowed) {
    return fail("refusing to copy " + quote(source) +
                ": key files are only copied from your configuration directory");
  }
  // The suffix is tested on the resolved path, so a link named x.pem that points to another kind
  // of file is refused.
  if (!real.ends_with(".pem")) {
    return fail("refusing to copy " + quote(source) + ": it is not a key file (*.pem)");
  }
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return fail(systemError("cannot read " + quote(source)));
  if (!S_ISREG(st.st_mode)) return fail("refusing to copy " + quote(source) + ": not a file");
  // The resolved path is returned, and copying works from it rather than from the name the page
  // gave.
  return real;
}

Status copyKeyFile(const std::string& source, const std::string& destination) {
  std::filesystem::path target(destination);
  if (!target.is_absolute() || !target.has_filename()) {
    return fail("cannot save the key copy as " + quote(destination) + ": not a file path");
  }

  // O_NOFOLLOW refuses a final symlink put in place after the check.
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return fail(systemError("cannot read the key file " + quote(source)));
  struct stat from {};
  // fstat on the open descriptor checks the very file that will be read.
  if (::fstat(in.get(), &from) != 0 || !S_ISREG(from.st_mode)) {
    return fail("cannot read the key file " + quote(source) + ": not a file");
  }
  if (from.st_size > kMaxKeySize) {
    return fail("refusing to copy " + quote(source) + ": far too large for a key file");
  }
  // The same file under any name, through a link or not, is the key itself.
  struct stat to {};
  // The destination is compared with the key both following and not following a final link.
  for (auto look : {::stat, ::lstat}) {
    if (look(destination.c_str(), &to) == 0 && to.st_dev == from.st_dev &&
        to.st_ino == from.st_ino) {
      return fail("refusing to save the copy over the key file itself (" + destination + ")");
    }
  }
  // A real directory at the destination is refused here with a clearer message than the rename
  // would give.
  if (::lstat(destination.c_str(), &to) == 0 && S_ISDIR(to.st_mode)) {
    return fail("cannot save the key copy as " + quote(destination) + ": it is a directory");
  }

  std::string data;
  char buffer[8192];
  // Reading goes on past st_size, so a file that grew after fstat is still bounded by kMaxKeySize.
  for (;;) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemError("cannot read the key file " + quote(source)));
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > static_cast<size_t>(kMaxKeySize)) {
      return fail("refusing to copy " + quote(source) + ": far too large for a key file");
    }
  }

  std::string directory = target.parent_path().string();
  // For /home/u/key.pem this gives /home/u/.key.pem.XXXXXX, a hidden name beside the target, so
  // the rename stays within one directory.
  std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) return fail(systemError("cannot write into " + quote(directory)));
  // Every failure after the temporary file exists removes it, so no partial copy is left behind.
  auto abandon = [&](std::string message) {
    ::unlink(temporary.c_str());
    return fail(std::move(message));
  };
  // Mode 0600 is set before any key bytes are written, and fsync puts the data on disk before the
  // rename makes it visible.
  if (::fchmod(out.get(), 0600) != 0 || !writeAll(out.get(), data) || ::fsync(out.get()) != 0) {
    return abandon(systemError("cannot write " + quote(destination)));
  }
  if (::close(out.release()) != 0)
    return abandon(systemError("cannot write " + quote(destination)));
  // rename replaces any existing file at the destination in one step, so readers see either the
  // old file or the whole copy.
  if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    return abandon(systemError("cannot save the key copy as " + quote(destination)));
  }
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Syncing the directory makes the rename durable; a failure here is ignored because the copy is
  // already in place.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

namespace {

struct SaveCall {
  GtkFileChooserNative* dialog;
  std::string source;
  CommandReply reply;
};

void onSaveResponse(GtkNativeDialog* native, gint response, gpointer data) {
  // unique_ptr frees the call on every path out of the handler.
  std::unique_ptr<SaveCall> call(static_cast<SaveCall*>(data));
  char* chosen = response == GTK_RESPONSE_ACCEPT
                     ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))
                     : nullptr;
  if (chosen == nullptr) {
    // A cancelled dialog is an ordinary reply, not an error.
    call->reply(Json{{"cancelled", true}});
  } else {
    std::string destination(chosen);
    g_free(chosen);
    // Checked again: the dialog may have been open for a long time.
    Result<std::string> source = checkKeySource(call->source, keySourceRoots());
    Status copied =
        source ? copyKeyFile(*source, destination) : Status(std::unexpected(source.error()));
    if (copied) {
      call->reply(Json{{"path", destination}});
    } else {
      call->reply(std::unexpected(copied.error()));
    }
  }
  g_object_unref(call->dialog);
}

void saveCopy(const CommandContext& context, const Json& args, CommandReply reply) {
  auto source = stringArg("key:save_copy", args, "source");
  if (!source) return reply(std::unexpected(source.error()));
  // The checked path supplies only the proposed file name; SaveCall keeps the page's own string,
  // which is checked again when the dialog answers.
  Result<std::string> checked = checkKeySource(*source, keySourceRoots());
  if (!checked) return reply(std::unexpected(checked.error()));

  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Save a Copy of Your Backup Key", context.window,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, std::filesystem::path(*checked).filename().c_str());
  auto* call = new SaveCall{dialog, *source, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(onSaveResponse), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void registerKeyCommands(CommandRegistry& registry) { registry.add("key:save_copy", saveCopy); }

}  // namespace stashwick::desktop
