#include "sidecar.h"

#include <filesystem>

#include "base/text.h"

namespace stashwick::desktop {

BackendChildSlot::~BackendChildSlot() {
  if (child_ != nullptr) g_object_unref(child_);
}

void BackendChildSlot::fill(GSubprocess* child) {
  std::lock_guard lock(mutex_);
  if (child_ != nullptr) g_object_unref(child_);
  child_ = G_SUBPROCESS(g_object_ref(child));
}

bool BackendChildSlot::filled() {
  std::lock_guard lock(mutex_);
  return child_ != nullptr;
}

Result<std::string> sidecarPathFor(std::string_view exePath, std::string_view name) {
  std::filesystem::path exe(exePath);
  if (!exe.is_absolute() || !exe.has_parent_path() || exe.parent_path() == exe ||
      !exe.has_filename()) {
    return fail("the program's own path " + quote(exePath) + " has no parent directory");
  }
  return (exe.parent_path() / name).string();
}

Result<std::string> sidecarPath(std::string_view name) {
  GError* error = nullptr;
  char* exe = g_file_read_link("/proc/self/exe", &error);
  if (exe == nullptr) {
    Error failure("cannot determine the program's own path: " + std::string(error->message));
    g_error_free(error);
    return fail(failure);
  }
  Result<std::string> path = sidecarPathFor(exe, name);
  g_free(exe);
  return path;
}

void startSidecar(const AppConfig& config, BackendChildSlot& slot, const RelayWriter& write) {
  Result<std::string> path = sidecarPath(config.sidecarName);
  if (!path) {
    write("[backend] failed to create sidecar command: " + path.error().message() + "\n");
    return;
  }

  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                    G_SUBPROCESS_FLAGS_STDERR_PIPE));
  g_subprocess_launcher_setenv(launcher, "STASHWICK_MANAGED", "1", TRUE);
  const char* argv[] = {path->c_str(), nullptr};
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);
  if (child == nullptr) {
    write("[backend] failed to spawn daemon: " + std::string(error->message) + "\n");
    g_error_free(error);
    return;
  }

  slot.fill(child);
  relayStream(g_subprocess_get_stdout_pipe(child), write);
  relayStream(g_subprocess_get_stderr_pipe(child), write);
  g_object_unref(child);
}

}  // namespace stashwick::desktop
