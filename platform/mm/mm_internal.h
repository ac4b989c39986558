// Shared pieces of the media control layer: address handles and error texts.
#pragma once
#include <cstddef>
#include <string>

#include "platform/types.h"

namespace plat::mm {

// The block a handle names, or nullptr (size 0) for an unknown handle.
void* ResolveAddress(ULONG handle, size_t* size);

// Stores `text` as the text of `code` until the next failure with that code,
// and returns the code.
ULONG Fail(ULONG code, std::string text);

// "(ALSA: <reason>)" for an ALSA error number, followed by " [<message>]",
// the last message the ALSA library gave on this thread, if any; Fail drops
// that part when the text would not fit an error box. Clears the message.
std::string AlsaReason(int err);
// Forgets the library's last message on this thread (before a new ALSA call).
void ClearAlsaMessage();
// Routes the ALSA library's own messages away from stderr. Idempotent.
void InstallAlsaErrorHandler();

}  // namespace plat::mm
