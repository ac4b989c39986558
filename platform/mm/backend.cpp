// What the back-ends share (mm/backend.h): the transfers' time and the count
// of the workers' waits.
#include "mm/backend.h"

#include <atomic>

namespace plat::mm {
namespace {

std::atomic<uint64_t> g_waits{0};
std::atomic<const Backend*> g_testBackend{nullptr};

}  // namespace

Clock::duration Span(std::size_t frames, unsigned rate) {
  // Multiplying before dividing keeps the fraction of a second: 441 frames at 44100 give 10000
  // microseconds. A rate of 0 counts as 1, so nothing divides by zero.
  return std::chrono::microseconds(static_cast<uint64_t>(frames) * 1000000ull / (rate ? rate : 1));
}

Clock::time_point TransferDeadline(std::size_t frames, unsigned rate) {
  return Clock::now() + Span(frames, rate) + kTransferSlack;
}

uint64_t WaitsSoFar() { return g_waits.load(std::memory_order_relaxed); }

const Backend& CurrentBackend() {
  const Backend* test = g_testBackend.load();
  return test != nullptr ? *test : AlsaBackend();
}

// Only the pointer is kept, so the back-end must outlive its use here.
void UseBackendForTests(const Backend* backend) { g_testBackend.store(backend); }

const Backend& StandardBackend(Clock::time_point deadline) {
  if (const Backend* test = g_testBackend.load()) return *test;
  return PulseServerAnswers(deadline) ? PulseBackend() : AlsaBackend();
}

// Relaxed order is enough, since the count publishes no other data between threads.
void CountWait() { g_waits.fetch_add(1, std::memory_order_relaxed); }

}  // namespace plat::mm
