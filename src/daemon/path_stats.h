// Sizes and file counts of backup paths, measured in the background so that listing the
// paths never waits on a walk through a large tree.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace stashwick::daemon {

struct TreeSize {
  int64_t bytes = 0;
  int64_t files = 0;
};

// Regular files below `path` (symbolic links not followed, unreadable directories skipped),
// giving up after `maxEntries` entries or when `stop` turns true.
TreeSize measureTree(const std::string& path, const std::atomic<bool>* stop = nullptr,
                     int64_t maxEntries = 5'000'000);

class PathStats {
 public:
  explicit PathStats(std::chrono::seconds maxAge = std::chrono::seconds(300));
  ~PathStats();
  PathStats(const PathStats&) = delete;
  PathStats& operator=(const PathStats&) = delete;

  // The last measurement, if any; asks for a new one when it is missing or old.
  std::optional<TreeSize> get(const std::string& path);
  void forget(const std::string& path);
  void stop();

 private:
  void loop();

  struct Entry {
    TreeSize size;
    std::chrono::steady_clock::time_point measuredAt;
    bool measured = false;
    bool queued = false;
  };

  std::chrono::seconds maxAge_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, Entry> entries_;
  std::deque<std::string> queue_;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace stashwick::daemon
