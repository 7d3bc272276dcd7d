#pragma once
// Runs independent pieces of work on every core.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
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

// Calls body(i) for every i in [0, count) as ParallelFor does, but on threads of its own,
// while the calling thread calls tick(done) (done: pieces finished so far) every
// tickMs until all are finished, so it can tell the progress. A piece that throws does not
// stop the others; once all are finished the first exception in index order is thrown
// again. When tick throws, the pieces not yet started are skipped and its exception is
// thrown once the running ones are finished.
template <class F, class T>
void ParallelForBeside(int count, F&& body, T&& tick, int tickMs = 20) {
  if (count <= 0) return;
  std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
  std::thread work([&] {
    ParallelFor(count, [&](int i) {
      if (!stop) {
        try {
          body(i);
        } catch (...) {
          errors[size_t(i)] = std::current_exception();
        }
      }
      ++done;
    });
  });
  std::exception_ptr tickError;
  try {
    while (done < count) {
      tick(done.load());
      std::this_thread::sleep_for(std::chrono::milliseconds(tickMs));
    }
  } catch (...) {
    tickError = std::current_exception();
    stop = true;
  }
  work.join();
  if (tickError) std::rethrow_exception(tickError);
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace vel
