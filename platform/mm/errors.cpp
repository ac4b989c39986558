// Error texts of the media control layer. Each code has a fixed text; a
// failure may store a fuller one (what failed, why, ALSA's reason) under its
// code, which mciGetErrorString then gives until the next failure with the
// same code.
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "mm/mm_internal.h"
#include "platform/mci.h"
#include "text/utf8.h"

namespace {

// Held only to store or copy a text. Fail may run on one thread while mciGetErrorString reads on
// another, so g_lastText is not touched without it.
std::mutex g_lock;
std::map<ULONG, std::string> g_lastText;
// Per thread, because ALSA calls its error handler on the thread that made the failing call:
// AlsaReason finds the message only when it runs on that same thread.
thread_local std::string t_alsaMessage;

// Null for a code outside the table, which is how mciGetErrorString tells an unknown code from a
// known one.
const char* FixedText(ULONG code) {
  switch (code) {
    case MCIERR_SUCCESS: return "The multimedia command completed successfully.";
    case MCIERR_INVALID_DEVICE_ID: return "The command went to a device that is not open.";
    case MCIERR_UNRECOGNIZED_COMMAND: return "The device does not know this command.";
    case MCIERR_MISSING_PARAMETER: return "The command needs a parameter record and got none.";
    case MCIERR_UNSUPPORTED_FLAG: return "The command was given a flag it does not support.";
    case MCIERR_OUTOFRANGE: return "A value of the command is out of range.";
    case MCIERR_DEVICE_TYPE: return "There is no such multimedia device.";
    case MCIERR_DEVICE_LOCKED: return "The wave-audio device is already open.";
    case MCIERR_OPEN_FAILED: return "The wave-audio device could not be opened.";
    case MCIERR_DEVICE_NOT_READY: return "The wave-audio device is not available: opening it failed.";
    case MCIERR_INVALID_PLAYLIST: return "The playlist does not describe a usable data block.";
    case MCIERR_WAVE_FORMAT: return "The wave format could not be set.";
    case MCIERR_INVALID_CONNECTOR: return "The device has no such connector.";
    case MCIERR_RECORD_FAILED: return "Recording failed: the sound device could not be read.";
    case MCIERR_PLAY_FAILED: return "Playback failed: the sound device could not be written.";
    case MCIERR_CLOSE_FAILED: return "The wave-audio device did not close cleanly.";
    case MCIERR_INVALID_ITEM: return "The amplifier-mixer has no such item.";
    case MCIERR_INVALID_BUFFER: return "No buffer was given for the error text.";
    case MCIERR_UNKNOWN_CODE: return "The code is not an error code of the multimedia system.";
    case MCIERR_NO_SUCH_INPUT: return "The input is not there: the standard input records instead.";
    default: return nullptr;
  }
}

// Keeps the formatted message for AlsaReason instead of letting ALSA print it to stderr. When one
// call reports several errors, the last one stays.
void AlsaErrorHandler(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  (void)file;
  (void)line;
  (void)function;
  (void)err;
  char message[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  t_alsaMessage = message;
}


std::string Hex(ULONG v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

namespace plat::mm {

// Stores the text under its code and hands the code back, so that a command can fail with a single
// return statement.
ULONG Fail(ULONG code, std::string text) {
  // The library's own message is a detail: keep it only while the whole text
  // still fits the 127 characters an error box shows.
  constexpr size_t kShown = 127;
  // AlsaReason puts the library's message last, as " [...]". A text of 150 bytes whose last " ["
  // is at 90 is cut to its first 90; one of 127 or less stays whole, and so does a longer one that
  // does not end in ']'.
  const size_t detail = text.rfind(" [");
  if (text.size() > kShown && detail != std::string::npos && text.back() == ']') text.erase(detail);
  std::lock_guard<std::mutex> hold(g_lock);
  g_lastText[code] = std::move(text);
  return code;
}

std::string AlsaReason(int err) {
  std::string reason = "(ALSA: ";
  reason += snd_strerror(err);
  reason += ")";
  // The message is used once and then cleared, or a later error without a message of its own would
  // carry this one.
  if (!t_alsaMessage.empty()) {
    reason += " [" + t_alsaMessage + "]";
    t_alsaMessage.clear();
  }
  return reason;
}

void ClearAlsaMessage() { t_alsaMessage.clear(); }

void InstallAlsaErrorHandler() {
  // The handler is set for the whole process, so repeated calls, from whatever thread, install it
  // once.
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&AlsaErrorHandler); });
}


// Gives 0 when the flags are acceptable, else the failure already stored by Fail. MCI_NOTIFY is
// refused first, even if `allowed` contains it; MCI_WAIT passes without being listed.
ULONG UnsupportedFlags(const char* command, ULONG flags, ULONG allowed) {
  if (flags & MCI_NOTIFY)
    return Fail(MCIERR_UNSUPPORTED_FLAG, std::string("The ") + command +
                                                 " command failed: notifications are not supported, "
                                                 "only waiting commands.");
  const ULONG extra = flags & ~(allowed | MCI_WAIT);
  if (extra == 0) return 0;
  return Fail(MCIERR_UNSUPPORTED_FLAG,
                  std::string("The ") + command + " command failed: it does not support the flags " + Hex(extra) + ".");
}

}  // namespace plat::mm

// A zero length succeeds and writes nothing, even with a null buffer, since it is tested first.
ULONG mciGetErrorString(ULONG code, char* buffer, USHORT length) {
  if (length == 0) return 0;
  if (buffer == nullptr) return MCIERR_INVALID_BUFFER;

  std::string text;
  ULONG result = 0;
  {
    // The text is copied out under the lock, as another thread's Fail may replace the stored
    // string at any moment.
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_lastText.find(code);
    if (it != g_lastText.end()) text = it->second;
  }
  // A stored text wins over the fixed one. A code with neither still fills the buffer, but the
  // result is then MCIERR_UNKNOWN_CODE.
  if (text.empty()) {
    if (const char* fixed = FixedText(code)) {
      text = fixed;
    } else {
      text = "Unknown multimedia error code " + std::to_string(code) + ".";
      result = MCIERR_UNKNOWN_CODE;
    }
  }

  // Cut at a character boundary: never keep the first bytes of a character
  // whose continuation bytes do not fit.
  const size_t n = plat::text::Utf8Prefix(text, static_cast<size_t>(length) - 1);
  // The prefix was limited to length - 1 bytes, which leaves room for the terminator: with length
  // 1 nothing is copied and the buffer holds an empty string.
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return result;
}
