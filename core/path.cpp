// Which implementation of the frame's arithmetic runs: decided once from the
// processor's features, changeable by SelectCorePath.
#include <atomic>

#include "core/core.h"
#include "kernels.h"

namespace {

bool DetectVector() {
#if defined(__x86_64__) || defined(__i386__)
  // The feature test also checks that the system saves the wide registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

std::atomic<uint32_t>& Path() {
  static std::atomic<uint32_t> path{static_cast<uint32_t>(VectorPathAvailable() ? CorePath::kVector : CorePath::kScalar)};
  return path;
}

}  // namespace

bool VectorPathAvailable() {
  static const bool available = DetectVector();
  return available;
}

CorePath SelectCorePath(CorePath path) {
  const CorePath chosen = (path == CorePath::kVector && VectorPathAvailable()) ? CorePath::kVector : CorePath::kScalar;
  Path().store(static_cast<uint32_t>(chosen), std::memory_order_relaxed);
  return chosen;
}

CorePath ActiveCorePath() { return static_cast<CorePath>(Path().load(std::memory_order_relaxed)); }

bool core_kernels::VectorActive() { return ActiveCorePath() == CorePath::kVector; }
