// Timers: a QTimer on the user-interface thread per window and id, posting
// WM_TIMER. At most one timer message of a timer waits in the queue, and none
// is left once the timer is stopped.
#include <QTimer>

#include <map>
#include <utility>

#include "win/win_internal.h"

namespace {

std::map<std::pair<HWND, ULONG>, QTimer*>& Timers() {
  static std::map<std::pair<HWND, ULONG>, QTimer*> timers;
  return timers;
}

void RemoveQueued(HWND hwnd, ULONG id) {
  plat::RemovePosted([hwnd, id](const QMSG& m) {
    return m.hwnd == hwnd && m.msg == WM_TIMER && SHORT1FROMMP(m.mp1) == static_cast<USHORT>(id);
  });
}

}  // namespace

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG ms) {
  if (hwnd == 0 || plat::FindWindow(hwnd) == nullptr || !plat::IsUiThread()) return 0;
  QTimer*& timer = Timers()[{hwnd, idTimer}];
  if (timer == nullptr) {
    timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [hwnd, idTimer] {
      if (plat::FindWindow(hwnd) == nullptr) {
        // The window went without stopping its timer.
        plat::StopTimersOf(hwnd);
        return;
      }
      RemoveQueued(hwnd, idTimer);
      WinPostMsg(hwnd, WM_TIMER, MPFROMSHORT(static_cast<USHORT>(idTimer)), 0);
    });
  }
  timer->start(static_cast<int>(std::min<ULONG>(ms, 0x7FFFFFFF)));
  return idTimer;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
  auto it = Timers().find({hwnd, idTimer});
  if (it == Timers().end()) return FALSE;
  QTimer* timer = it->second;
  Timers().erase(it);
  timer->stop();
  timer->deleteLater();
  RemoveQueued(hwnd, idTimer);
  return TRUE;
}

namespace plat {
void StopTimersOf(HWND hwnd) {
  auto& timers = Timers();
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->first.first == hwnd) {
      it->second->stop();
      it->second->deleteLater();
      RemoveQueued(hwnd, it->first.second);
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
}
}  // namespace plat
