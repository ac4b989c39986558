// Shared by the window-system tests: a fresh window system per test, a main
// window whose procedure records what reaches it, and a pump with a generous
// deadline.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>
#include <vector>

#include "platform/resource.h"
#include "platform/win.h"
#include "win/win_internal.h"

namespace wintest {

struct Seen {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

// What the test procedure has received, and what it saw while it was created.
struct Record {
  std::vector<Seen> messages;
  HWND* clientOut = nullptr;
  HWND clientAtCreate = 0;
  HWND parentAtCreate = 0;
  RECTL rectAtCreate{};
  int paints = 0;
  int destroys = 0;
};

inline Record& Rec() {
  static Record r;
  return r;
}

inline MRESULT TestProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Record& r = Rec();
  r.messages.push_back({hwnd, msg, mp1, mp2});
  switch (msg) {
    case WM_CREATE:
      r.clientAtCreate = r.clientOut != nullptr ? *r.clientOut : 0;
      r.parentAtCreate = WinQueryWindow(hwnd, QW_PARENT);
      WinQueryWindowRect(hwnd, &r.rectAtCreate);
      return 0;
    case WM_PAINT: {
      ++r.paints;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      WinEndPaint(hps);
      return 0;
    }
    case WM_DESTROY:
      ++r.destroys;
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// Processes Qt events until cond holds; false when the deadline passed.
inline bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The queued messages that match, left in the queue.
inline int CountQueued(const std::function<bool(const QMSG&)>& pred) {
  int n = 0;
  plat::RemovePosted([&](const QMSG& m) {
    if (pred(m)) ++n;
    return false;
  });
  return n;
}

class WinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rec() = Record{};
    hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, "TestClient", TestProc, CS_SIZEREDRAW, 0));
  }
  void TearDown() override {
    if (frame != 0) WinDestroyWindow(frame);
    ResSetProgramModule(nullptr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }

  // A main window as the program makes it; hidden unless asked.
  void CreateMain(bool visible = false, ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER |
                                                           FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION |
                                                           FCF_TASKLIST | FCF_ICON) {
    Rec().clientOut = &client;
    frame = WinCreateStdWindow(HWND_DESKTOP, visible ? WS_VISIBLE : 0, &flags, "TestClient", "SPEKO", WS_VISIBLE,
                               0, 1, &client);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(client, 0u);
  }

  // The next message from the queue, dispatched.
  QMSG Next() {
    QMSG m{};
    got = WinGetMsg(hab, &m, 0, 0, 0);
    if (got) WinDispatchMsg(hab, &m);
    return m;
  }

  // The same, past paint messages (a shown window asks to be drawn).
  QMSG NextNotPaint() {
    QMSG m = Next();
    while (got && m.msg == WM_PAINT) m = Next();
    return m;
  }

  HAB hab = 0;
  HMQ hmq = 0;
  HWND frame = 0;
  HWND client = 0;
  BOOL got = FALSE;
};

}  // namespace wintest
