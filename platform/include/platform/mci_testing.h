// Test seam of the media control layer: watch every command, and make a
// chosen one fail.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

// Called at the start of every mciSendCommand, on the caller's thread, with
// the record as the caller sent it (size: the record's size for that message
// and device, 0 without a record). A result of 0 lets the command go on; any
// other value makes the command return that value at once, without acting.
// The observer must not send commands itself. Pass an empty function to stop.
using MciObserver =
    std::function<ULONG(USHORT device, USHORT message, ULONG flags, const void* params, size_t size)>;
void MciSetObserver(MciObserver observer);

// The inputs a listing (MCI_INPUTS_LIST) gives while set, in place of the
// sound server's and ALSA's; each records through the back-end in use (a
// test's, else ALSA's). std::nullopt lists the real ones again.
struct MciTestInput {
  ULONG kind;  // MCI_INPUT_*
  std::string name, description, output;
};
void MciSetInputsForTests(std::optional<std::vector<MciTestInput>> inputs);
