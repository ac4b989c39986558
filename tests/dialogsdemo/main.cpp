// speko_dialogsdemo [--shot DIR] [fft|display|input|rate|level|info ...]
//
// Opens each named dialog (all six when none is named) one after another with
// the program's own procedures. With --shot, each dialog is photographed with
// ImageMagick's import (the whole X screen, so run it under xvfb-run -a) into
// DIR/NAME.png once it has settled, and then closed.
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/win.h"
#include "resources/module.h"
#include "shell/dialogs.h"
#include "shell/productinfo.h"

namespace {

struct Demo {
  const char* name;
  ULONG id;
  PFNWP proc;
};

constexpr Demo kDemos[] = {
    {"fft", IDD_FFT, FftDialogProc},
    {"display", IDD_DISPLAY, DisplayDialogProc},
    {"input", IDD_INPUT, InputDialogProc},
    {"rate", IDD_SAMPLERATE, SampleRateDialogProc},
    {"level", IDD_LEVEL, LevelDialogProc},
    {"info", IDD_PRODUCTINFO, ProductInfoDialogProc},
};

PFNWP g_proc = nullptr;
std::string g_shot;  // file of the current dialog's picture, empty: none

MRESULT Photographed(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const MRESULT r = g_proc(hwnd, msg, mp1, mp2);
  if (msg == WM_INITDLG && !g_shot.empty()) {
    // Long enough for the Input Level dialog's timer to have set its arms.
    QTimer::singleShot(1000, [hwnd] {
      const std::string command = "/usr/bin/import -window root '" + g_shot + "'";
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not take %s\n", g_shot.c_str());
      WinPostMsg(hwnd, WM_CLOSE, 0, 0);
    });
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string shotDir;
  std::vector<const Demo*> chosen;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) {
      shotDir = argv[++i];
      continue;
    }
    bool found = false;
    for (const Demo& d : kDemos) {
      if (std::strcmp(argv[i], d.name) == 0) {
        chosen.push_back(&d);
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "usage: %s [--shot DIR] [fft|display|input|rate|level|info ...]\n", argv[0]);
      return 2;
    }
  }
  if (chosen.empty())
    for (const Demo& d : kDemos) chosen.push_back(&d);

  SpekoRegisterResources();
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  DialogAnchorBlock = hab;
  Settings.InputLevel = 45;  // something for the level meter to show

  for (const Demo* d : chosen) {
    g_proc = d->proc;
    g_shot = shotDir.empty() ? std::string() : shotDir + "/" + d->name + ".png";
    const ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, Photographed, 0, d->id, nullptr);
    std::printf("%s: %lu\n", d->name, static_cast<unsigned long>(result));
  }

  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
