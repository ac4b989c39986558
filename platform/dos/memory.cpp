// Committed, zero-filled memory blocks. Each block is its own anonymous
// mapping, populated at once, so its pages exist from the start and its
// address never changes; the sizes are kept so that a free needs only the
// address and an unknown address is refused rather than passed to munmap.
#include <sys/mman.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/dos.h"

namespace {

struct Blocks {
  std::mutex m;
  std::unordered_map<void*, std::size_t> sizes;
  int failSkip = 0;   // allocations still to succeed before the forced failures
  int failCount = 0;  // forced failures still to come
};

Blocks& B() {
  static Blocks b;
  return b;
}

// The test seam's verdict for one allocation; called under B().m.
bool ForcedFailure(Blocks& b) {
  if (b.failCount <= 0) return false;
  if (b.failSkip > 0) {
    --b.failSkip;
    return false;
  }
  --b.failCount;
  return true;
}

}  // namespace

APIRET DosAllocMem(void** ppb, ULONG cb, ULONG flags) {
  if (ppb == nullptr || cb == 0 || (flags & (PAG_READ | PAG_WRITE)) == 0) return ERROR_INVALID_PARAMETER;
  *ppb = nullptr;
  Blocks& b = B();
  {
    std::lock_guard<std::mutex> g(b.m);
    if (ForcedFailure(b)) return ERROR_NOT_ENOUGH_MEMORY;
  }
  // Write access implies read access, as on the systems the callers come from.
  void* p = mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  try {
    std::lock_guard<std::mutex> g(b.m);
    b.sizes.emplace(p, cb);
  } catch (const std::bad_alloc&) {
    munmap(p, cb);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  *ppb = p;
  return NO_ERROR;
}

APIRET DosFreeMem(void* pb) {
  Blocks& b = B();
  std::size_t size = 0;
  {
    std::lock_guard<std::mutex> g(b.m);
    auto it = b.sizes.find(pb);
    if (it == b.sizes.end()) return ERROR_INVALID_PARAMETER;
    size = it->second;
    b.sizes.erase(it);
  }
  munmap(pb, size);
  return NO_ERROR;
}

bool PlatformHasRoom(ULONG bytes) {
  // Reserved, not touched: only the address space is asked for.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, bytes);
  return true;
}

void PlatformFailAllocations(int skip, int count) {
  Blocks& b = B();
  std::lock_guard<std::mutex> g(b.m);
  b.failSkip = skip > 0 ? skip : 0;
  b.failCount = count > 0 ? count : 0;
}
