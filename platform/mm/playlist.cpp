// The wave-audio device's memory playlist: data instructions whose
// addresses are handles (mm/address_registry.cpp), so a block is never
// reached past its registered size.
#include "mm/playlist.h"

#include <string>

#include "mm/mm_internal.h"
#include "platform/mci.h"

namespace plat::mm {

// The segments point into the registered blocks themselves, so Record writes and Play reads
// through them without another lookup. After a failure the segments and *count may be partly
// filled and must not be used.
ULONG ReadPlaylist(ULONG playlist, const char* command, Segment* segments, std::size_t* count) {
  const std::string what = std::string("The ") + command + " command failed: ";
  size_t size = 0;
  auto* words = static_cast<const ULONG*>(ResolveAddress(playlist, &size));
  if (words == nullptr) return Fail(MCIERR_INVALID_PLAYLIST, what + "the playlist's address is not known.");
  *count = 0;
  std::size_t total = 0;
  // Only whole instructions of four words are read: a block of ten words yields two, and its last
  // two words are ignored. The block's end closes the list just as EXIT_OPERATION does.
  for (size_t i = 0; (i + 1) * 4 * sizeof(ULONG) <= size; ++i) {
    const ULONG* instr = words + 4 * i;
    if (instr[0] == EXIT_OPERATION) break;
    if (instr[0] != DATA_OPERATION)
      return Fail(MCIERR_INVALID_PLAYLIST, what + "playlist instruction " + std::to_string(i) +
                                                   " has the unsupported operation " + std::to_string(instr[0]) + ".");
    const ULONG length = instr[2];
    // An empty instruction is skipped before its address is looked up, so it may name an unknown
    // block and takes up no segment.
    if (length == 0) continue;
    size_t blockSize = 0;
    void* block = ResolveAddress(instr[1], &blockSize);
    if (block == nullptr)
      return Fail(MCIERR_INVALID_PLAYLIST,
                      what + "the data address of playlist instruction " + std::to_string(i) + " is not known.");
    if (length > blockSize)
      return Fail(MCIERR_INVALID_PLAYLIST, what + "playlist instruction " + std::to_string(i) + " asks for " +
                                                   std::to_string(length) + " bytes of a block of " +
                                                   std::to_string(blockSize) + ".");
    if (length % 2 != 0)
      return Fail(MCIERR_INVALID_PLAYLIST, what + "playlist instruction " + std::to_string(i) +
                                                   " has an odd length; samples are 2 bytes.");
    // Tested before the store, so a seventeenth non-empty data instruction fails instead of
    // writing past the array.
    if (*count == kMaxSegments)
      return Fail(MCIERR_INVALID_PLAYLIST, what + "the playlist has too many data instructions.");
    segments[(*count)++] = {static_cast<int16_t*>(block), length / 2};
    total += length / 2;
  }
  // Success therefore means at least one sample in at least one segment.
  if (total == 0) return Fail(MCIERR_INVALID_PLAYLIST, what + "the playlist holds no data.");
  return 0;
}

// Record and Play size their transfer by this sum, so copying all segments one after another fits
// the worker's block.
std::size_t TotalFrames(const Segment* segments, std::size_t count) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) total += segments[i].frames;
  return total;
}

}  // namespace plat::mm
