// Runs a real modal dialog (WinDlgBox with the program's template) and drives
// it from inside its nested message loop, one step at a time. Each step runs
// from a Qt timer once every message posted before it has been handled; a
// step returns false to be tried again a little later (waiting for a timer,
// say), up to a generous deadline.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/testing.h"
#include "platform/win.h"
#include "platform/win_testing.h"
#include "resources/module.h"

namespace driver {

using Step = std::function<bool(HWND dlg)>;

struct Seen {
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

struct State {
  PFNWP proc = nullptr;
  std::vector<Step> steps;
  size_t next = 0;
  HWND dlg = 0;
  bool open = false;
  std::vector<Seen> seen;     // every message that reached the procedure
  size_t afterClose = 0;      // messages that reached it after it was dismissed
  std::chrono::steady_clock::time_point stepStarted;
  unsigned generation = 0;
  // Called after the procedure has handled each message.
  std::function<void(HWND, ULONG, MPARAM, MPARAM)> after;
};

inline State& S() {
  static State s;
  return s;
}

constexpr ULONG kNextStep = WM_USER + 0x5A;
constexpr auto kStepDeadline = std::chrono::seconds(20);

inline void RunStep(unsigned generation);

inline void ScheduleStep(unsigned generation, int delayMs) {
  QTimer::singleShot(delayMs, qApp, [generation] { RunStep(generation); });
}

inline void RunStep(unsigned generation) {
  State& s = S();
  if (generation != s.generation || !s.open || s.next >= s.steps.size()) return;
  const HWND dlg = s.dlg;
  if (!s.steps[s.next](dlg)) {
    if (std::chrono::steady_clock::now() - s.stepStarted > kStepDeadline) {
      ADD_FAILURE() << "step " << s.next << " never completed";
      s.next = s.steps.size();
      WinDismissDlg(dlg, 0xDEAD);
      return;
    }
    ScheduleStep(generation, 20);
    return;
  }
  ++s.next;
  s.stepStarted = std::chrono::steady_clock::now();
  // Posted after everything the step posted, so the next step sees its effects.
  if (s.open) WinPostMsg(dlg, kNextStep, MPVOID, MPVOID);
}

inline MRESULT Wrapper(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  State& s = S();
  if (!s.open && msg != WM_INITDLG) ++s.afterClose;
  s.seen.push_back({msg, mp1, mp2});
  if (msg == WM_INITDLG) {
    s.dlg = hwnd;
    s.open = true;
    const MRESULT r = s.proc(hwnd, msg, mp1, mp2);
    WinPostMsg(hwnd, kNextStep, MPVOID, MPVOID);
    return r;
  }
  if (msg == kNextStep) {
    if (s.next < s.steps.size()) {
      s.stepStarted = std::chrono::steady_clock::now();
      ScheduleStep(s.generation, 0);
    } else {
      ADD_FAILURE() << "the dialog is still open after its last step";
      WinDismissDlg(hwnd, 0xDEAD);
    }
    return 0;
  }
  const MRESULT r = s.proc(hwnd, msg, mp1, mp2);
  if (s.after) s.after(hwnd, msg, mp1, mp2);
  return r;
}

// Opens dialog `id` with `proc`, runs the steps, returns the dialog's result.
inline ULONG Run(ULONG id, PFNWP proc, std::vector<Step> steps,
                 std::function<void(HWND, ULONG, MPARAM, MPARAM)> after = {}) {
  State& s = S();
  const unsigned generation = s.generation + 1;
  s = State{};
  s.generation = generation;
  s.proc = proc;
  s.steps = std::move(steps);
  s.after = std::move(after);
  const ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, Wrapper, 0, id, nullptr);
  s.open = false;
  return result;
}

// Messages of the given number that reached the procedure, in order.
inline std::vector<Seen> SeenOf(ULONG msg) {
  std::vector<Seen> out;
  for (const Seen& m : S().seen)
    if (m.msg == msg) out.push_back(m);
  return out;
}

inline QWidget* WidgetOf(HWND dlg, ULONG id) {
  return plat::WidgetOf(WinWindowFromID(dlg, id));
}

template <typename T>
T* ChildOf(HWND dlg, ULONG id) {
  QWidget* w = WidgetOf(dlg, id);
  if (!w) return nullptr;
  if (T* t = qobject_cast<T*>(w)) return t;
  return w->findChild<T*>();
}

inline std::string WindowText(HWND hwnd) {
  char buffer[256] = {};
  WinQueryWindowText(hwnd, sizeof buffer, buffer);
  return buffer;
}

inline std::string ItemText(HWND dlg, ULONG id) { return WindowText(WinWindowFromID(dlg, id)); }

// Steps that always complete.
inline Step Do(std::function<void(HWND)> fn) {
  return [fn](HWND dlg) {
    fn(dlg);
    return true;
  };
}
inline Step Post(ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
  return Do([=](HWND dlg) { WinPostMsg(dlg, msg, mp1, mp2); });
}
inline Step Command(USHORT id) { return Post(WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0)); }
inline Step Close() { return Post(WM_CLOSE); }

// One process-wide window system for the test binary.
class WindowSystem : public ::testing::Environment {
 public:
  void SetUp() override {
    // Without a display the window system runs on the offscreen platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SpekoRegisterResources();
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    // No test may wait for a person.
    PlatformSetMessageBoxHook([](const MessageBoxRequest&) -> ULONG { return MBID_ENTER; });
  }
  void TearDown() override {
    PlatformSetMessageBoxHook({});
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  HAB hab = 0;
  HMQ hmq = 0;
};

}  // namespace driver
