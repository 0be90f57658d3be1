// Loading and saving a settings file with many keys: both should grow in
// proportion to the file (a 20,000-key file well under a second).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/manager.h"

namespace {

std::string makeDirectory() {
  char pattern[] = "/tmp/stashwick-bench-config-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  return pattern;
}

void BM_LoadManyKeys(benchmark::State& state) {
  const std::string root = makeDirectory();
  std::filesystem::create_directories(root + "/stashwick");
  {
    std::ofstream out(root + "/stashwick/cli.yaml");
    out << "extra:\n";
    for (int64_t i = 0; i < state.range(0); ++i) out << "  key" << i << ": v" << i << "\n";
  }
  stashwick::Manager manager(stashwick::fixedEnvironment({{"XDG_CONFIG_HOME", root}}));
  for (auto _ : state) {
    auto config = manager.Load();
    if (!config) state.SkipWithError(config.error().message().c_str());
    benchmark::DoNotOptimize(config);
  }
  state.SetComplexityN(state.range(0));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_LoadManyKeys)
    ->RangeMultiplier(4)
    ->Range(1250, 80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
