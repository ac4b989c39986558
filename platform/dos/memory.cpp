// Committed, zero-filled memory blocks. Each block is its own anonymous
// mapping, populated at once, so its pages exist from the start and its
// address never changes; the sizes are kept so that a free needs only the
// address and an unknown address is refused rather than passed to munmap.
#include <sys/mman.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "common/handle_table.h"
#include "platform/dos.h"

namespace {

// The blocks' sizes by address.
struct Blocks : plat::HandleTable<void*, std::size_t> {
  int failSkip = 0;   // allocations still to succeed before the forced failures
  int failCount = 0;  // forced failures still to come
};

Blocks& B() { return plat::TheTable<Blocks>(); }

// The test seam's verdict for one allocation; called under B().lock.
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
    std::lock_guard<std::mutex> g(b.lock);
    if (ForcedFailure(b)) return ERROR_NOT_ENOUGH_MEMORY;
  }
  // Write access implies read access, as on the systems the callers come from.
  void* p = mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  try {
    std::lock_guard<std::mutex> g(b.lock);
    b.Put(p, cb);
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
    std::lock_guard<std::mutex> g(b.lock);
    const std::optional<std::size_t> taken = b.Take(pb);
    if (!taken) return ERROR_INVALID_PARAMETER;
    size = *taken;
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
  std::lock_guard<std::mutex> g(b.lock);
  b.failSkip = skip > 0 ? skip : 0;
  b.failCount = count > 0 ? count : 0;
}
