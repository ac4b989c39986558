// Message loop, windows, menu, timers and window positions.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <cstring>
#include <thread>

#include "win_fixture.h"

namespace {

using namespace wintest;

// The tests act on the fixture's main window from outside, by posting, by raising signals or
// through its Qt widgets, and then check what comes out of the message queue. Next takes a message
// and dispatches it, which runs TestProc and leaves a trace in Rec(), so both the queue and the
// window procedure can be examined. Messages that must stay queued are counted with CountQueued
// instead. The tables below form a small resource module, which has to be set before CreateMain
// for the frame to get a menu and an icon.
const char* const kIcon[] = {"2 2 2 1", "a c #FF00FF", "b c None", "ab", "ba"};
// The id 1 here and in kMenus is the resource id that CreateMain passes when it creates the frame.
const PictureDef kPictures[] = {{1, false, kIcon}};

// A tilde stands before the mnemonic letter. The exit item starts disabled, to check that the
// attribute reaches Qt.
const MenuItemDef kFileItems[] = {
    {10, "~Open", MIS_TEXT, 0, {}},
    {0, nullptr, MIS_SEPARATOR, 0, {}},
    {11, "E~xit", MIS_TEXT, MIA_DISABLED, {}},
};
const MenuItemDef kHelpItems[] = {
    {1001, "Help ~index", MIS_TEXT | MIS_HELP, 0, {}},
};
// Two titles share the mnemonic G on purpose, for the keyboard test. The plain ampersand in one of
// them has to be doubled for Qt, which would otherwise read it as a mnemonic mark.
const MenuItemDef kBarItems[] = {
    {5, "~File", MIS_SUBMENU, 0, kFileItems},
    {20, "~Go & back", MIS_TEXT, 0, {}},
    {21, "~Gain", MIS_TEXT, 0, {}},
    {1000, "~Help", MIS_SUBMENU | MIS_HELP, 0, kHelpItems},
};
const MenuTemplate kMenus[] = {{1, kBarItems}};
const ResourceModule kModule{kMenus, {}, kPictures, {}, {}};

// Gives null for a handle that no window has; most callers use the result unchecked, with handles
// they have just created.
QWidget* WidgetOf(HWND hwnd) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  return w != nullptr ? w->Widget() : nullptr;
}

// Looks through the actions below root first and then through the title actions of its menus, and
// returns the first match or null. An action without data reads as id 0, so 0 cannot be used to
// find an item.
QAction* ActionWithId(QWidget* root, uint id) {
  for (QAction* a : root->findChildren<QAction*>()) {
    if (a->data().toUInt() == id) return a;
  }
  for (QMenu* m : root->findChildren<QMenu*>()) {
    if (m->menuAction()->data().toUInt() == id) return m->menuAction();
  }
  return nullptr;
}

class MessageLoop : public WinTest {};

TEST_F(MessageLoop, PostFromAnotherThreadWakesTheWaitingLoop) {
  CreateMain();
  std::thread poster([this] {
    // The pause lets the main thread reach its wait in Next first, so that the post has to wake
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    WinPostMsg(client, WM_USER + 7, 11, 22);
  });
  QMSG m = Next();
  poster.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(m.hwnd, client);
  EXPECT_EQ(m.msg, WM_USER + 7);
  EXPECT_EQ(m.mp1, 11u);
  EXPECT_EQ(m.mp2, 22u);
  ASSERT_FALSE(Rec().messages.empty());
  EXPECT_EQ(Rec().messages.back().msg, WM_USER + 7);
}

TEST_F(MessageLoop, ManyInvalidationsGiveOnePaintAfterThePostedMessages) {
  CreateMain();
  std::thread worker([this] {
    for (int i = 0; i < 1000; ++i) WinInvalidateRect(client, nullptr, TRUE);
  });
  // Joining first makes sure that the 1000 requests have been made before the message is posted.
  worker.join();
  WinPostMsg(client, WM_USER, 1, 0);
  EXPECT_EQ(Next().msg, WM_USER);  // posted messages come first
  // Dispatching it makes TestProc begin and end painting, which uses up the merged request.
  QMSG paint = Next();
  EXPECT_EQ(paint.msg, WM_PAINT);
  EXPECT_EQ(paint.hwnd, client);
  EXPECT_EQ(Rec().paints, 1);
  WinPostMsg(client, WM_USER, 2, 0);
  QMSG after = Next();
  EXPECT_EQ(after.msg, WM_USER);
  EXPECT_EQ(after.mp1, 2u);
  EXPECT_EQ(Rec().paints, 1);

  // An invalidation of the frame, children included, reaches the client;
  // begin and end painting validate it.
  EXPECT_TRUE(WinInvalidateRect(frame, nullptr, TRUE));
  EXPECT_TRUE(plat::PaintPending(client));
  HPS hps = WinBeginPaint(client, NULLHANDLE, nullptr);
  // The request is gone as soon as painting begins, not only when it ends.
  EXPECT_FALSE(plat::PaintPending(client));
  EXPECT_TRUE(WinEndPaint(hps));
}

TEST_F(MessageLoop, QuitEndsTheLoopAndSendIsHandledBeforeItReturns) {
  CreateMain();
  // Creation has already recorded messages, so the sent one is judged by the growth of the list.
  const size_t before = Rec().messages.size();
  EXPECT_EQ(WinSendMsg(client, WM_USER + 1, 5, 6), 0u);
  ASSERT_EQ(Rec().messages.size(), before + 1);
  EXPECT_EQ(Rec().messages.back().msg, WM_USER + 1);
  EXPECT_EQ(Rec().messages.back().mp1, 5u);

  WinPostMsg(client, WM_USER + 2, 0, 0);
  WinPostMsg(client, WM_QUIT, 0, 0);
  int handled = 0;
  QMSG m{};
  // The quit message makes WinGetMsg return false but is still stored in m; it is therefore not
  // counted, and can be checked after the loop.
  while (WinGetMsg(hab, &m, 0, 0, 0)) {
    WinDispatchMsg(hab, &m);
    ++handled;
  }
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(m.msg, WM_QUIT);
}

TEST_F(MessageLoop, FrameCloseAndSignalsReachTheClientAsClose) {
  CreateMain(true);
  // The title bar's close button: the window stays, the client is asked.
  WidgetOf(frame)->close();
  // Next also dispatches the close message, and TestProc passes it to the default procedure, which
  // posts the quit message expected below.
  QMSG m = NextNotPaint();
  EXPECT_EQ(m.msg, WM_CLOSE);
  EXPECT_EQ(m.hwnd, client);
  EXPECT_TRUE(WidgetOf(frame)->isVisible());
  // The default close handling posts the quit message.
  QMSG q{};
  EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, WM_QUIT);

  for (int sig : {SIGTERM, SIGINT}) {
    // The signal must arrive as a message; with its default action it would end the test process.
    std::raise(sig);
    QMSG s = NextNotPaint();
    EXPECT_EQ(s.msg, WM_CLOSE) << "signal " << sig;
    EXPECT_EQ(s.hwnd, client);
    // Takes the quit message out, so that the next signal starts without one left over.
    EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));
  }
}

class Windows : public WinTest {};

TEST_F(Windows, CreationSeesTheClientHandleAndDestructionSendsDestroy) {
  CreateMain();
  // TestProc copied this during WM_CREATE, so the handle must be stored before that message is
  // sent, not just when the creating call returns.
  EXPECT_EQ(Rec().clientAtCreate, client);
  EXPECT_EQ(Rec().parentAtCreate, frame);
  EXPECT_GT(Rec().rectAtCreate.xRight, 0);
  EXPECT_GT(Rec().rectAtCreate.yTop, 0);
  ASSERT_FALSE(Rec().messages.empty());
  EXPECT_EQ(Rec().messages.front().msg, WM_CREATE);

  EXPECT_EQ(WinQueryWindow(client, QW_PARENT), frame);
  EXPECT_EQ(WinQueryWindow(frame, QW_PARENT), HWND_DESKTOP);
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  EXPECT_EQ(WinWindowFromID(frame, FID_MENU), 0u);  // no menu resource

  HPS hps = WinGetPS(client);
  EXPECT_NE(hps, 0u);
  EXPECT_TRUE(WinReleasePS(hps));
  EXPECT_TRUE(WinDestroyWindow(frame));
  EXPECT_EQ(Rec().destroys, 1);
  EXPECT_EQ(plat::FindWindow(client), nullptr);
  EXPECT_EQ(plat::FindWindow(frame), nullptr);
  EXPECT_EQ(WinGetPS(client), 0u);
  RECTL r;
  EXPECT_FALSE(WinQueryWindowRect(client, &r));
  EXPECT_FALSE(WinPostMsg(client, WM_USER, 0, 0));
  // Keeps TearDown from destroying the frame a second time.
  frame = 0;
}

TEST_F(Windows, TextAndEnabledState) {
  CreateMain();
  const char* title = "Fast Fourier Transformation von 8192 Abtastwerten \xC3\x84";
  EXPECT_TRUE(WinSetWindowText(frame, title));
  char buf[128];
  EXPECT_EQ(WinQueryWindowText(frame, sizeof buf, buf), static_cast<LONG>(std::strlen(title)));
  EXPECT_STREQ(buf, title);
  EXPECT_EQ(WidgetOf(frame)->windowTitle(), QString::fromUtf8(title));

  // Too small a buffer: cut before the two-byte character, terminated.
  const LONG cut = static_cast<LONG>(std::strlen(title));  // room for all but the last byte
  EXPECT_EQ(WinQueryWindowText(frame, cut, buf), cut - 2);
  EXPECT_EQ(std::strlen(buf), static_cast<size_t>(cut - 2));

  EXPECT_TRUE(WinIsWindowEnabled(client));
  EXPECT_TRUE(WinEnableWindow(client, FALSE));
  EXPECT_FALSE(WinIsWindowEnabled(client));
  EXPECT_FALSE(WinSetWindowText(0x7FFFFFF0, "x"));
}

TEST_F(Windows, MenuSendsCommandsAndHelpWithTheirIds) {
  // Must come before CreateMain, as the menu is built with the frame; TearDown takes the module
  // away again.
  ResSetProgramModule(&kModule);
  CreateMain();
  HWND menu = WinWindowFromID(frame, FID_MENU);
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(WinQueryWindow(menu, QW_PARENT), frame);
  auto* bar = qobject_cast<QMenuBar*>(WidgetOf(menu));
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(WidgetOf(frame)->windowIcon().isNull());

  struct Case {
    uint id;
    const char* text;  // as Qt shows it
    bool enabled;
    ULONG msg;         // 0: the item sends nothing itself
  };
  const Case cases[] = {
      {5, "&File", true, 0},         {10, "&Open", true, WM_COMMAND},    {11, "E&xit", false, WM_COMMAND},
      {20, "&Go && back", true, WM_COMMAND}, {1000, "&Help", true, 0}, {1001, "Help &index", true, WM_HELP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    QAction* a = ActionWithId(bar, c.id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(a->isEnabled(), c.enabled);
    // Next waits until a message comes, so titles that only open a menu, and the disabled item,
    // are checked for text and state alone.
    if (c.msg == 0 || !c.enabled) continue;
    a->trigger();
    QMSG m = Next();
    EXPECT_EQ(m.hwnd, client);
    EXPECT_EQ(m.msg, c.msg);
    EXPECT_EQ(SHORT1FROMMP(m.mp1), c.id);
    EXPECT_EQ(SHORT1FROMMP(m.mp2), CMDSRC_MENU);
    EXPECT_EQ(SHORT2FROMMP(m.mp2), 0u);
  }

  // The three renamed items cover a plain title, an item inside a menu and a title with a submenu;
  // the tilde is converted as at creation.
  EXPECT_TRUE(WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(20), MPFROMP("~Abtastfrequenz")));
  EXPECT_EQ(ActionWithId(bar, 20)->text(), QStringLiteral("&Abtastfrequenz"));
  EXPECT_TRUE(WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(1001), MPFROMP("Hilfe~index")));
  EXPECT_EQ(ActionWithId(bar, 1001)->text(), QStringLiteral("Hilfe&index"));
  EXPECT_TRUE(WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(1000), MPFROMP("~Hilfe")));
  EXPECT_EQ(ActionWithId(bar, 1000)->text(), QStringLiteral("&Hilfe"));
  EXPECT_FALSE(WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(4242), MPFROMP("x")));
}

// Keys as a user types them into the active main window: Alt+letter of a
// mnemonic that two titles share ("~Go & back", "~Gain") moves between them
// and opens nothing; Enter opens the chosen one; Left and Right move; Escape
// leaves; F10 chooses the first title, which opens its menu.
TEST_F(Windows, SharedMnemonicsMoveBetweenTitlesAndF10ChoosesTheFirst) {
  ResSetProgramModule(&kModule);
  CreateMain(true);
  QWidget* fw = WidgetOf(frame);
  fw->activateWindow();
  // Qt matches shortcuts against the active window, so the keys would miss the menu bar before
  // this holds.
  ASSERT_TRUE(PumpUntil([fw] { return QApplication::activeWindow() == fw; }));
  auto* bar = fw->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QAction* go = ActionWithId(bar, 20);
  QAction* gain = ActionWithId(bar, 21);
  // Counts without removing, so a command posted too early would still be there for the later
  // checks.
  auto commands = [this] { return CountQueued([this](const QMSG& m) { return m.msg == WM_COMMAND; }); };
  // The key goes to the native window's handle rather than to a widget, so that it takes Qt's
  // shortcut path as typed keys do.
  auto key = [fw](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(fw->windowHandle(), k, mods);
    QCoreApplication::processEvents();
  };

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QAction* chosen;  // the title chosen afterwards
  };
  // The third step shows that the choice wraps round, and the one after Escape that it starts
  // again at the first match. The row ends on the second title, whose id 21 Enter must then send.
  for (const Step& st : {Step{Qt::Key_G, Qt::AltModifier, go}, Step{Qt::Key_G, Qt::AltModifier, gain},
                         Step{Qt::Key_G, Qt::AltModifier, go}, Step{Qt::Key_Right, Qt::NoModifier, gain},
                         Step{Qt::Key_Left, Qt::NoModifier, go}, Step{Qt::Key_Escape, Qt::NoModifier, nullptr},
                         Step{Qt::Key_G, Qt::AltModifier, go}, Step{Qt::Key_G, Qt::AltModifier, gain}}) {
    key(st.key, st.mods);
    EXPECT_EQ(bar->activeAction(), st.chosen) << st.key;
    EXPECT_EQ(commands(), 0) << "choosing opens nothing";
  }
  key(Qt::Key_Return);
  EXPECT_EQ(bar->activeAction(), nullptr);
  QMSG m = NextNotPaint();
  EXPECT_EQ(m.msg, WM_COMMAND);
  EXPECT_EQ(SHORT1FROMMP(m.mp1), 21u);
  EXPECT_EQ(SHORT1FROMMP(m.mp2), CMDSRC_MENU);

  // The letters go to the client again once the titles are left.
  key(Qt::Key_Escape);
  EXPECT_EQ(bar->activeAction(), nullptr);

  key(Qt::Key_F10);
  EXPECT_EQ(bar->activeAction(), ActionWithId(bar, 5)) << "the first title, ~File";
  EXPECT_NE(qobject_cast<QMenu*>(QApplication::activePopupWidget()), nullptr) << "its menu is open";
  key(Qt::Key_Escape);
  // Closes a menu that Escape may have left open, before TearDown destroys the window under it.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

TEST_F(Windows, StoppedTimerLeavesNoMessage) {
  CreateMain();
  // Looks at the queue without emptying it, so the message counted here is still there for Next.
  auto timers = [this] {
    return CountQueued([this](const QMSG& m) { return m.hwnd == client && m.msg == WM_TIMER; });
  };
  EXPECT_EQ(WinStartTimer(hab, client, 3, 1), 3u);
  ASSERT_TRUE(PumpUntil([&] { return timers() >= 1; }));
  // Give the timer more chances to fire: its messages do not pile up.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // The timer is due every millisecond, yet 50 ms leave one message, since a waiting one is not
  // doubled.
  EXPECT_EQ(timers(), 1);
  QMSG m = Next();
  EXPECT_EQ(m.msg, WM_TIMER);
  EXPECT_EQ(SHORT1FROMMP(m.mp1), 3u);

  ASSERT_TRUE(PumpUntil([&] { return timers() >= 1; }));
  EXPECT_TRUE(WinStopTimer(hab, client, 3));
  // Stopping must also remove the message already queued, or the client would get a tick from a
  // timer it has stopped.
  EXPECT_EQ(timers(), 0);
  t.restart();
  while (t.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(timers(), 0);
  EXPECT_FALSE(WinStopTimer(hab, client, 3));

  // Destroying the window stops its timers.
  EXPECT_EQ(WinStartTimer(hab, client, 4, 1), 4u);
  ASSERT_TRUE(PumpUntil([&] { return timers() >= 1; }));
  WinDestroyWindow(frame);
  frame = 0;
  // False means that the timer was already gone with its window.
  EXPECT_FALSE(WinStopTimer(hab, client, 4));
}

class Position : public WinTest {};

TEST_F(Position, RecordRoundTripsAndOffScreenIsBroughtBack) {
  CreateMain(true);
  // A window being shown asks for its first drawing.
  EXPECT_TRUE(plat::PaintPending(client));
  // Builds a condition for PumpUntil, because a window manager may apply a move or a new size some
  // time after the call. The wanted numbers are copied into it, so it stays valid after posIs
  // returns.
  auto posIs = [this](LONG x, LONG y, LONG cx, LONG cy) {
    return [=, this] {
      SWP s;
      WinQueryWindowPos(frame, &s);
      return s.x == x && s.y == y && s.cx == cx && s.cy == cy;
    };
  };
  ASSERT_TRUE(WinSetWindowPos(frame, HWND_TOP, 50, 60, 400, 300, SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW));
  ASSERT_TRUE(PumpUntil(posIs(50, 60, 400, 300)));
  SWP saved;
  ASSERT_TRUE(WinQueryWindowPos(frame, &saved));
  EXPECT_EQ(saved.fl & (SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW), SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW);
  EXPECT_EQ(saved.fl & (SWP_MINIMIZE | SWP_MAXIMIZE), 0u);

  // y upwards: a lower y is further down the screen.
  const QRect before = WidgetOf(frame)->frameGeometry();
  WinSetWindowPos(frame, HWND_TOP, 50, 40, 400, 300, SWP_MOVE);
  ASSERT_TRUE(PumpUntil(posIs(50, 40, 400, 300)));
  // Lowering y from 60 to 40 at the same height moves the window 20 pixels down, which Qt,
  // counting from the top, shows as 20 more.
  EXPECT_EQ(WidgetOf(frame)->frameGeometry().y(), before.y() + 20);

  // The record passed back whole restores the window.
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 350, 250, SWP_SIZE | SWP_MOVE);
  ASSERT_TRUE(PumpUntil(posIs(10, 10, 350, 250)));
  WinSetWindowPos(frame, HWND_TOP, saved.x, saved.y, saved.cx, saved.cy, saved.fl);
  ASSERT_TRUE(PumpUntil(posIs(50, 60, 400, 300)));

  // The client follows the frame's size; its rectangle is readable anywhere.
  ASSERT_TRUE(PumpUntil([this] {
    RECTL r{};
    WinQueryWindowRect(client, &r);
    // The last condition keeps an empty rectangle, as left by a failed query, from matching a
    // widget without size.
    return r.xRight == WidgetOf(client)->width() && r.yTop == WidgetOf(client)->height() && r.xRight > 0;
  }));

  // Wholly off every screen: placed on the primary screen instead.
  WinSetWindowPos(frame, HWND_TOP, 100000, -100000, 400, 300, SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(PumpUntil([&] { return screen.intersects(WidgetOf(frame)->frameGeometry()); }));
  SWP now;
  WinQueryWindowPos(frame, &now);
  // Only the place may be corrected; the size asked for has to survive.
  EXPECT_EQ(now.cx, 400);
  EXPECT_EQ(now.cy, 300);
}

}  // namespace
