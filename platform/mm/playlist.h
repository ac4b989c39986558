// The memory playlist of the wave-audio device (mm/playlist.cpp): its data
// instructions, read as they stand at each recording and playback.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace plat::mm {

constexpr std::size_t kMaxSegments = 16;

// One data block of the playlist: `frames` 16-bit samples.
struct Segment {
  int16_t* samples;
  std::size_t frames;
};

// The data blocks of the playlist registered as `playlist`, as its
// instructions stand now, into segments[0 .. *count - 1] (room for
// kMaxSegments); 0, or the failure of `command` (its text set).
ULONG ReadPlaylist(ULONG playlist, const char* command, Segment* segments, std::size_t* count);

// The samples of segments[0 .. count - 1] together.
std::size_t TotalFrames(const Segment* segments, std::size_t count);

}  // namespace plat::mm
