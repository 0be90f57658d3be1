// Waiting in tests: on a condition, never on a fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace stashwick::testkit {

// Polls `condition` every 10 ms until it holds or `limit` passes; returns its
// last value. The limit only bounds a failing test, so it is generous.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace stashwick::testkit
