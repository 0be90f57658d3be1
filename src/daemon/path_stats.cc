/*
 * Caches tree sizes per path, filled by one worker thread. get only reads the cache and, for a
 * missing or old entry, queues the path once (the queued flag); loop walks queued paths in order
 * without holding the mutex and stores each result unless forget dropped the entry meanwhile.
 * stop, also run by the destructor, joins the worker.
 */
#include "daemon/path_stats.h"

#include <filesystem>
#include <system_error>

namespace stashwick::daemon {

TreeSize measureTree(const std::string& path, const std::atomic<bool>* stop, int64_t maxEntries) {
  namespace fs = std::filesystem;
  TreeSize size;
  std::error_code ec;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  int64_t seen = 0;
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Counted before the entry is examined: with maxEntries 3 the fourth entry ends the walk,
    // returning the sum so far.
    if (++seen > maxEntries || (stop != nullptr && *stop)) break;
    std::error_code statError;
    fs::file_status status = it->symlink_status(statError);
    if (statError || !fs::is_regular_file(status)) continue;
    auto bytes = it->file_size(statError);
    if (statError) continue;
    size.bytes += static_cast<int64_t>(bytes);
    ++size.files;
  }
  return size;
}

PathStats::PathStats(std::chrono::seconds maxAge) : maxAge_(maxAge) {
  worker_ = std::thread([this] { loop(); });
}

PathStats::~PathStats() { stop(); }

void PathStats::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so the waiting worker cannot miss the notify.
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::optional<TreeSize> PathStats::get(const std::string& path) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[path];
  // With maxAge_ 300 s, a size measured 400 s ago is requeued yet still returned.
  bool old = !entry.measured || std::chrono::steady_clock::now() - entry.measuredAt > maxAge_;
  if (old && !entry.queued && !stopping_) {
    entry.queued = true;
    queue_.push_back(path);
    wake_.notify_all();
  }
  if (!entry.measured) return std::nullopt;
  return entry.size;
}

void PathStats::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  entries_.erase(path);
}

void PathStats::loop() {
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      path = queue_.front();
      queue_.pop_front();
    }
    TreeSize size = measureTree(path, &stopping_);
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end()) continue;  // forgotten meanwhile
    it->second.size = size;
    it->second.measured = true;
    it->second.queued = false;
    it->second.measuredAt = std::chrono::steady_clock::now();
  }
}

}  // namespace stashwick::daemon
