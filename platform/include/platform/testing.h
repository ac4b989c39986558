// Seams for tests: ways to answer what would otherwise wait for a person.
#pragma once
#include <functional>
#include <string>

#include "platform/types.h"

struct MessageBoxRequest {
  HWND parent;
  HWND owner;
  std::string text;   // UTF-8
  std::string title;
  ULONG idWindow;
  ULONG style;
};

// While a hook is set, WinMessageBox calls it instead of showing a box and
// returns its answer (an MBID_*). Answering MBID_HELP asks the help manager
// as the box's Help button would, then calls the hook again. Pass an empty
// function to show real boxes again.
void PlatformSetMessageBoxHook(std::function<ULONG(const MessageBoxRequest&)> hook);
