// The settings file: whatever it holds, loading either fails with an error or
// gives settings that are written back as a file that loads to the same
// settings, and writing again changes nothing.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "config/manager.h"
#include "fuzz_check.h"
#include "term/environment.h"

namespace {

const std::string& scratchFile() {
  static const std::string path = [] {
    // tmpfs when there is one: each input is written and synced twice.
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/stashwick-yaml-fuzz-XXXXXX"
                                                        : "/tmp/stashwick-yaml-fuzz-XXXXXX";
    std::string dir = mkdtemp(pattern.data());
    return dir + "/cli.yaml";
  }();
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string& path = scratchFile();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  }
  std::string_view input(reinterpret_cast<const char*>(bytes), size);

  stashwick::Manager manager(stashwick::fixedEnvironment({}));
  manager.SetConfigFile(path);
  auto first = manager.Load();
  if (!first) return 0;

  // A fresh manager each time, so nothing set during the run hides what the file says.
  stashwick::Manager writer(stashwick::fixedEnvironment({}));
  writer.SetConfigFile(path);
  if (!writer.Load()) return 0;
  if (!writer.Save(*first)) return 0;  // e.g. a file that cannot be replaced
  const std::string written = readFile(path);

  stashwick::Manager reader(stashwick::fixedEnvironment({}));
  reader.SetConfigFile(path);
  auto second = reader.Load();
  FUZZ_CHECK(second.has_value(), "input:\n" + std::string(input) + "\nwritten:\n" + written);
  FUZZ_CHECK(*first == *second, "input:\n" + std::string(input) + "\nwritten:\n" + written);

  stashwick::Manager again(stashwick::fixedEnvironment({}));
  again.SetConfigFile(path);
  if (!again.Load() || !again.Save(*second)) return 0;
  FUZZ_CHECK(readFile(path) == written, written);
  return 0;
}
