#pragma once
// Runs independent pieces of work on every core.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vel {

// The number of worker threads worth starting on this machine (at least 1).
inline int CoreCount() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// Calls body(i) for every i in [0, count), spread over at most CoreCount() threads (the
// calling thread is one of them). body must not throw: each piece reports its own failure.
template <class F>
void ParallelFor(int count, F&& body) {
  if (count <= 0) return;
  const int threads = std::min(count, CoreCount());
  std::atomic<int> next{0};
  const auto run = [&] {
    for (int i = next++; i < count; i = next++) body(i);
  };
  std::vector<std::thread> workers;
  workers.reserve(size_t(threads - 1));
  for (int t = 1; t < threads; ++t) workers.emplace_back(run);
  run();
  for (std::thread& w : workers) w.join();
}

}  // namespace vel
