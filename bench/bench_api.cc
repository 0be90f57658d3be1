// Throughput of the event-stream reader and the cost of decoding a large
// snapshot list, the two places where a reply's size drives the work.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "api/records.h"
#include "client/sse.h"

namespace stashwick {
namespace {

// Reports the peak resident size of the whole process so far, so when both benchmarks run in one
// process the later one shows at least the earlier one's peak. The result of getrusage is not
// checked; on failure the zeroed struct makes this return 0.
double peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// A job's progress stream: comment keep-alives and two-line events.
std::string progressStream(int events, int& lines) {
  std::string out;
  lines = 0;
  for (int i = 0; i < events; ++i) {
    // A keep-alive comment and its blank line precede event 0 and every tenth event after it,
    // counted as two lines; 100000 events add 10000 of them.
    if (i % 10 == 0) {
      out += ": keep-alive\n\n";
      lines += 2;
    }
    // Each event is four CRLF-ended lines (id, event, data, blank), unlike the LF-ended
    // keep-alives; event 205 carries progress 205 % 101 = 3. For 100000 events `lines` ends at
    // 4·100000 + 2·10000 = 420000.
    out += "id: " + std::to_string(i) +
           "\r\nevent: progress\r\ndata: {\"progress\": " + std::to_string(i % 101) + "}\r\n\r\n";
    lines += 4;
  }
  return out;
}

void BM_SSEReader(benchmark::State& state) {
  int lines = 0;
  const std::string stream = progressStream(static_cast<int>(state.range(0)), lines);
  int64_t dispatched = 0;
  // A fresh reader per iteration, so no buffered partial line or event carries into the next pass.
  for (auto _ : state) {
    SSEReader reader([&](const std::string&, const std::string&, const std::string& data) {
      dispatched += static_cast<int64_t>(data.size());
    });
    // The transport hands over the body in pieces of about this size.
    constexpr size_t kChunk = 16384;
    // Fixed 16 KiB cuts fall mid-line, so lines and events straddle chunk boundaries; substr
    // clamps the last piece to what remains of the stream.
    for (size_t i = 0; i < stream.size(); i += kChunk) {
      benchmark::DoNotOptimize(reader.feed(std::string_view(stream).substr(i, kChunk)));
    }
  }
  benchmark::DoNotOptimize(dispatched);
  // Items are input lines including keep-alives, not dispatched events; bytes are the whole stream
  // once per iteration.
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * lines),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SSEReader)->Arg(100000)->Unit(benchmark::kMillisecond);

std::string snapshotList(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    char id[65];
    // The product is computed in unsigned 32-bit arithmetic, so it wraps instead of overflowing,
    // and is printed as 64 hex digits with leading zeros into a buffer of 64 plus the terminator;
    // i = 0 gives 64 zeros.
    std::snprintf(id, sizeof id, "%064x", i * 2654435761u);
    // The size field is 2^30 with i OR-ed in, e.g. 1073741829 for i = 5, so every record ends in a
    // ten-digit integer.
    out += R"({"id":")" + std::string(id) +
           R"(","time":"2024-03-09T14:05:00.123456789+02:00","hostname":"workstation",)"
           R"("paths":["/home/user/documents","/home/user/photos"],"tags":{"daily":"true"},)"
           R"("size":)" +
           std::to_string(int64_t{1} << 30 | i) + "}";
  }
  return out + "]";
}

void BM_DecodeSnapshots(benchmark::State& state) {
  const std::string body = snapshotList(static_cast<int>(state.range(0)));
  size_t decoded = 0;
  for (auto _ : state) {
    auto snapshots = api::decode<std::vector<api::SnapshotResponse>>(body);
    if (!snapshots) {
      // Stops at the first failed decode; the return leaves the function before any items or
      // counters are set.
      state.SkipWithError(snapshots.error().message().c_str());
      return;
    }
    // Keeps the last iteration's count; every iteration decodes the same body, so all counts
    // agree.
    decoded = snapshots->size();
    benchmark::DoNotOptimize(snapshots);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(decoded));
  state.counters["body_MiB"] = static_cast<double>(body.size()) / (1 << 20);
  // Read after the loop, so the figure includes the body, the decoded vectors and anything an
  // earlier benchmark in the process allocated.
  state.counters["peak_rss_MiB"] = peakRssMiB();
}
BENCHMARK(BM_DecodeSnapshots)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stashwick

BENCHMARK_MAIN();
