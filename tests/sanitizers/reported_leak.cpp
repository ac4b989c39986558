// Under AddressSanitizer, with the suppression list in force: a leak of ours
// made while libsndfile's frames are on the stack (inside one of our virtual
// I/O callbacks) is still reported. A list that hid every leak with a frame
// of libsndfile would hide this one. The test passes when the report appears.
#include <sndfile.h>

#include <cstdlib>
#include <cstring>

namespace {

void* g_kept = nullptr;

sf_count_t Length(void*) { return 64; }
sf_count_t Seek(sf_count_t, int, void*) { return 0; }
sf_count_t Read(void* ptr, sf_count_t count, void*) {
  // Lost at once: the pointer is overwritten by the next call.
  g_kept = std::malloc(4096);
  std::memset(g_kept, 1, 4096);
  std::memset(ptr, 0, static_cast<size_t>(count));
  return count;
}
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void*) { return 0; }

}  // namespace

int main() {
  SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  for (int i = 0; i < 3; ++i) {
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, nullptr);
    if (f != nullptr) sf_close(f);
  }
  g_kept = nullptr;
  return 0;
}
