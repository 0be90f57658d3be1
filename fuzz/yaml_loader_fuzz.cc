// The settings file: whatever it holds, loading either fails with an error or
// gives settings that are written back as a file that loads to the same
// settings, and writing again changes nothing.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "config/manager.h"
#include "fuzz_check.h"
#include "term/environment.h"

namespace {

struct Scratch {
  std::string dir;
  std::string file;
};

// One folder for the whole run (tmpfs when there is one: every input is written
// and replaced twice); saving also makes sure the config folder exists, so that
// is this folder too, never one under the working directory.
const Scratch& scratch() {
  static const Scratch where = [] {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/stashwick-yaml-fuzz-XXXXXX"
                                                        : "/tmp/stashwick-yaml-fuzz-XXXXXX";
    std::string dir = mkdtemp(pattern.data());
    return Scratch{dir, dir + "/cli.yaml"};
  }();
  return where;
}

void writeFile(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) stashwick::fuzz::broken("cannot write the scratch file", path);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) stashwick::fuzz::broken("cannot write the scratch file", path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string readFile(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

stashwick::Manager managerFor(const Scratch& where) {
  stashwick::Manager manager(stashwick::fixedEnvironment({}));
  manager.SetConfigDir(where.dir);
  manager.SetConfigFile(where.file);
  return manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const Scratch& where = scratch();
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  writeFile(where.file, input);

  stashwick::Manager writer = managerFor(where);
  auto first = writer.Load();
  if (!first) return 0;
  if (!writer.Save(*first)) return 0;  // e.g. settings the writer cannot express
  const std::string written = readFile(where.file);

  // A fresh manager: after Save every setting counts as set during the run and
  // would hide what the file says.
  stashwick::Manager reader = managerFor(where);
  auto second = reader.Load();
  FUZZ_CHECK(second.has_value(), "input:\n" + std::string(input) + "\nwritten:\n" + written);
  FUZZ_CHECK(*first == *second, "input:\n" + std::string(input) + "\nwritten:\n" + written);

  // Writing what was read changes nothing.
  if (!reader.Save(*second)) return 0;
  FUZZ_CHECK(readFile(where.file) == written, written);
  return 0;
}
