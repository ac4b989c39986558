// Window registry and the posted-message queue of the user-interface thread.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/handle_table.h"
#include "win/window_object.h"

namespace plat {
namespace {

// The windows by handle; below 0x100 are the fixed handles (HWND_DESKTOP
// ...). The message queue shares the table's lock.
struct Registry : HandleTable<HWND, WindowObject*> {
  Registry() : HandleTable(0x100) {}
  // Dereferences the lookup unchecked. This holds for handles taken from `order`, because
  // registering and unregistering change the table and `order` together under the one lock.
  WindowObject* At(HWND h) { return *Find(h); }  // h registered
  std::vector<HWND> order;  // registration order, for ChildrenOf
  std::deque<QMSG> posted;
  // A window stands here at most once, however often it is invalidated before its WM_PAINT is
  // fetched.
  std::vector<HWND> paintPending;  // in request order
};

Registry& R() { return TheTable<Registry>(); }

// Until MarkUiThread runs this is the id of no thread, so IsUiThread answers false everywhere.
std::thread::id g_uiThread;
QElapsedTimer& Clock() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t;
}

}  // namespace

WindowObject::~WindowObject() {
  // UnregisterWindow sets `hwnd` to 0, so a window that was unregistered earlier is not taken out
  // twice.
  if (hwnd != 0) UnregisterWindow(hwnd);
}

MRESULT WindowObject::Receive(ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

void WindowObject::SetText(const std::string& utf8) {
  if (QWidget* w = Widget()) w->setWindowTitle(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string WindowObject::Text() const {
  if (QWidget* w = Widget()) return w->windowTitle().toStdString();
  return {};
}

// The fields are set under the lock because ChildrenOf and ChildFromId read them under it,
// possibly from another thread.
HWND RegisterWindow(WindowObject* object, HWND parent, HWND owner, ULONG id) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  const HWND h = r.Add(object);
  object->hwnd = h;
  object->parent = parent;
  object->owner = owner;
  object->id = id;
  r.order.push_back(h);
  return h;
}

// Whatever still waits for the window goes with it, posted messages and paint request alike, in
// one locked step. An unknown handle changes nothing.
void UnregisterWindow(HWND hwnd) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  std::optional<WindowObject*> object = r.Take(hwnd);
  if (!object) return;
  (*object)->hwnd = 0;
  r.order.erase(std::remove(r.order.begin(), r.order.end(), hwnd), r.order.end());
  r.posted.erase(std::remove_if(r.posted.begin(), r.posted.end(), [hwnd](const QMSG& m) { return m.hwnd == hwnd; }),
                 r.posted.end());
  r.paintPending.erase(std::remove(r.paintPending.begin(), r.paintPending.end(), hwnd), r.paintPending.end());
}

// The lock covers only the lookup: the object must stay alive for as long as the caller uses the
// pointer.
WindowObject* FindWindow(HWND hwnd) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  WindowObject** object = r.Find(hwnd);
  return object == nullptr ? nullptr : *object;
}

std::vector<HWND> ChildrenOf(HWND parent) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<HWND> out;
  for (HWND h : r.order) {
    if (r.At(h)->parent == parent) out.push_back(h);
  }
  return out;
}

HWND ChildFromId(HWND parent, ULONG id) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  // With duplicate ids the child registered first wins.
  for (HWND h : r.order) {
    const WindowObject* w = r.At(h);
    if (w->parent == parent && w->id == id) return h;
  }
  return 0;
}

HWND FindWindowByWidget(const QWidget* widget) {
  if (widget == nullptr) return 0;
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  for (HWND h : r.order) {
    // Widget() is called with the lock held, and the mutex is not recursive: an override that
    // called FindWindow or the like would block forever.
    if (r.At(h)->Widget() == widget) return h;
  }
  return 0;
}

bool IsUiThread() { return std::this_thread::get_id() == g_uiThread; }
void MarkUiThread() {
  g_uiThread = std::this_thread::get_id();
  Clock();
}

void WakeUiThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // Ends the wait in WinGetMsg, which then looks at both queues again.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
  }
}

void PostToQueue(const QMSG& msg) {
  {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    r.posted.push_back(msg);
  }
  WakeUiThread();
}

// `pred` runs under the lock, so it must not post, look up windows or call anything else here that
// locks.
void RemovePosted(const std::function<bool(const QMSG&)>& pred) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  r.posted.erase(std::remove_if(r.posted.begin(), r.posted.end(), pred), r.posted.end());
}

bool IsPosted(const std::function<bool(const QMSG&)>& pred) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  return std::any_of(r.posted.begin(), r.posted.end(), pred);
}

void MarkPaintPending(HWND hwnd) {
  {
    Registry& r = R();
    std::lock_guard<std::mutex> g(r.lock);
    if (r.Find(hwnd) == nullptr) return;
    if (std::find(r.paintPending.begin(), r.paintPending.end(), hwnd) != r.paintPending.end()) return;
    r.paintPending.push_back(hwnd);
  }
  WakeUiThread();
}

void ClearPaintPending(HWND hwnd) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  r.paintPending.erase(std::remove(r.paintPending.begin(), r.paintPending.end(), hwnd), r.paintPending.end());
}

bool PaintPending(HWND hwnd) {
  Registry& r = R();
  std::lock_guard<std::mutex> g(r.lock);
  return std::find(r.paintPending.begin(), r.paintPending.end(), hwnd) != r.paintPending.end();
}

}  // namespace plat

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Handle 0 is let through: such a message belongs to no window and stays queued when windows are
  // unregistered.
  if (hwnd != 0 && plat::FindWindow(hwnd) == nullptr) return FALSE;
  QMSG m{};
  m.hwnd = hwnd;
  m.msg = msg;
  m.mp1 = mp1;
  m.mp2 = mp2;
  m.time = static_cast<ULONG>(plat::Clock().elapsed());
  plat::PostToQueue(m);
  return TRUE;
}

// Calls the window's procedure directly on the calling thread, past the queue, and returns its
// result; an unknown handle gives 0.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  return w ? w->Receive(msg, mp1, mp2) : 0;
}

BOOL WinGetMsg(HAB, QMSG* pqmsg, HWND, ULONG, ULONG) {
  plat::Registry& r = plat::R();
  for (;;) {
    {
      std::unique_lock<std::mutex> g(r.lock);
      // Posted messages go before paint requests: with two posted and one window to paint, three
      // calls return the two in posting order, then WM_PAINT.
      if (!r.posted.empty()) {
        *pqmsg = r.posted.front();
        r.posted.pop_front();
        // WM_QUIT is taken off the queue too and still filled in for the caller; FALSE is what
        // ends its loop.
        return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
      }
      if (!r.paintPending.empty()) {
        // The request is taken with the message: every invalidation made from
        // now on asks for a further paint message.
        QMSG m{};
        m.hwnd = r.paintPending.front();
        m.msg = WM_PAINT;
        m.time = static_cast<ULONG>(plat::Clock().elapsed());
        r.paintPending.erase(r.paintPending.begin());
        *pqmsg = m;
        return TRUE;
      }
    }
    // Without an application there are no events to wait for and the loop would spin, so the
    // caller is told to quit.
    if (QCoreApplication::instance() == nullptr) {
      *pqmsg = QMSG{};
      pqmsg->msg = WM_QUIT;
      return FALSE;
    }
    // Reached with the lock released, since event handlers run in here and may post, invalidate or
    // look up windows. It can return with nothing queued, hence the loop.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

MRESULT WinDispatchMsg(HAB, const QMSG* pqmsg) {
  // Looked up anew, as the window may have gone since the message was fetched; the result is then
  // 0.
  plat::WindowObject* w = plat::FindWindow(pqmsg->hwnd);
  return w ? w->Receive(pqmsg->msg, pqmsg->mp1, pqmsg->mp2) : 0;
}
