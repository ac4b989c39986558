// 32-bit address handles for the records' address fields.
#include <mutex>
#include <vector>

#include "mm/mm_internal.h"
#include "platform/mci.h"

namespace {

struct Block {
  void* address;
  size_t size;
};

// Handle h names blocks[h - kFirst]. Starting well above 0 keeps small
// numbers (lengths, counts) that land in an address field from naming a block.
constexpr ULONG kFirst = 0x00010001u;

std::mutex g_lock;
std::vector<Block> g_blocks;

}  // namespace

ULONG MciRegisterAddress(void* address, size_t size) {
  if (address == nullptr) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  for (size_t i = 0; i < g_blocks.size(); ++i) {
    if (g_blocks[i].address == address) {
      g_blocks[i].size = size;
      return kFirst + static_cast<ULONG>(i);
    }
  }
  g_blocks.push_back({address, size});
  return kFirst + static_cast<ULONG>(g_blocks.size() - 1);
}

namespace plat::mm {

void* ResolveAddress(ULONG handle, size_t* size) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (handle < kFirst || handle - kFirst >= g_blocks.size()) {
    *size = 0;
    return nullptr;
  }
  const Block& b = g_blocks[handle - kFirst];
  *size = b.size;
  return b.address;
}

}  // namespace plat::mm
