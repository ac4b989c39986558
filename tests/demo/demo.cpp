// Demo of the window system: a frame with a menu, a client window drawn by a
// worker thread whenever the window asks for paint (also after a resize), and
// a clean close from the title bar, the menu or SIGTERM.
//
//   speko_win_demo [READY-FILE]
// writes READY-FILE once the first picture has been drawn.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/resource.h"
#include "platform/win.h"

namespace {

// XPM text: 8 by 8 pixels, 2 colours, 1 character per pixel, then the two colours and the eight
// rows.
const char* const kIcon[] = {
    "8 8 2 1", "a c #FF00FF", "b c #0000FF", "aaaaaaaa", "abbbbbba", "abaaaaba", "abababba",
    "abababba", "abaaaaba", "abbbbbba", "aaaaaaaa",
};
const PictureDef kPictures[] = {{1, false, kIcon}};
// ClientProc compares WM_COMMAND with the ids 10 and 11, so they must change together.
const MenuItemDef kFile[] = {
    {10, "~Redraw", MIS_TEXT, 0, {}},
    {0, nullptr, MIS_SEPARATOR, 0, {}},
    {11, "E~xit", MIS_TEXT, 0, {}},
};
const MenuItemDef kHelp[] = {{1001, "Help ~index", MIS_TEXT | MIS_HELP, 0, {}}};
const MenuItemDef kBar[] = {
    {5, "~File", MIS_SUBMENU, 0, kFile},
    {6, "~Disabled", MIS_TEXT, MIA_DISABLED, {}},
    {1000, "~Help", MIS_SUBMENU | MIS_HELP, 0, kHelp},
};
// The menu and the picture both have id 1, the resource id that main gives to WinCreateStdWindow.
const MenuTemplate kMenus[] = {{1, kBar}};
const ResourceModule kModule{kMenus, {}, kPictures, {}, {}};

// Set in WM_CREATE before the painter thread starts, so that thread can read it without the lock.
HWND g_client = 0;
// Guards g_redraw and g_stop. g_redraw is a flag and not a count, so paint requests that arrive
// during a drawing merge into one more drawing.
std::mutex g_lock;
std::condition_variable g_wake;
bool g_redraw = false;
bool g_stop = false;
std::string g_readyFile;

void Line(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1) {
  POINTL a{x0, y0}, b{x1, y1};
  GpiMove(hps, &a);
  GpiLine(hps, &b);
}

// Called on the painter thread. It asks for the window's size each time, so a drawing after a
// resize uses the new one.
void Draw() {
  RECTL r;
  if (!WinQueryWindowRect(g_client, &r)) return;
  const LONG w = r.xRight, h = r.yTop;
  HPS hps = WinGetPS(g_client);
  if (hps == 0) return;
  WinFillRect(hps, &r, CLR_PALEGRAY);
  // Keeps h - 60 positive; it is the divisor of the remainder below.
  if (w > 60 && h > 60) {
    GpiSetColor(hps, CLR_PINK);
    GpiSetLineType(hps, LINETYPE_SOLID);
    POINTL corner{49, 49}, far{w - 10, h - 10};
    GpiMove(hps, &corner);
    GpiBox(hps, DRO_OUTLINE, &far, 0, 0);
    GpiSetLineType(hps, LINETYPE_ALTERNATE);
    for (int i = 1; i <= 9; ++i) {
      // For h = 460 the nine lines lie 40 apart, from y = 89 to y = 409.
      LONG y = 49 + ((h - 60) * i) / 10;
      Line(hps, 49, y, w - 10, y);
    }
    GpiSetColor(hps, CLR_BLUE);
    GpiSetLineType(hps, LINETYPE_SOLID);
    for (LONG x = 50; x < w - 10; x += 3) {
      // Stays between 50 and h - 11: for h = 460 and x = 50, 1850 % 400 = 250 gives a top of 300.
      LONG top = 50 + ((x * 37) % (h - 60));
      Line(hps, x, 50, x, top);
    }
    GpiSetColor(hps, CLR_DARKBLUE);
    for (int k = 0; k <= 10; ++k) {
      char label[8];
      // The width of 2 makes each label from 0 to 10 exactly two characters, the length passed
      // below.
      std::snprintf(label, sizeof label, "%2d", k);
      POINTL at{49 + ((w - 60) * k) / 10 - 12, 30};
      GpiCharStringAt(hps, &at, 2, label);
    }
    POINTL caption{w - 90, 10};
    GpiCharStringAt(hps, &caption, 8, "Freq/kHz");
  }
  WinReleasePS(hps);
}

void Painter() {
  bool first = true;
  for (;;) {
    {
      std::unique_lock<std::mutex> g(g_lock);
      // The condition is tested before sleeping, so a request made before the thread gets here is
      // not lost. A stop wins over a pending redraw.
      g_wake.wait(g, [] { return g_redraw || g_stop; });
      if (g_stop) return;
      // Cleared before drawing: a request that comes while Draw runs sets it again and causes
      // another pass. Cleared afterwards, that request would be lost.
      g_redraw = false;
    }
    Draw();
    if (first && !g_readyFile.empty()) {
      if (FILE* f = std::fopen(g_readyFile.c_str(), "w")) std::fclose(f);
    }
    first = false;
  }
}

std::thread g_painter;

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      g_client = hwnd;
      g_painter = std::thread(Painter);
      return 0;
    case WM_PAINT: {
      // Begin and end only mark the window as painted; the picture itself is drawn later by the
      // painter thread.
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      WinEndPaint(hps);
      {
        std::lock_guard<std::mutex> g(g_lock);
        g_redraw = true;
      }
      g_wake.notify_one();
      return 0;
    }
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == 10) WinInvalidateRect(hwnd, nullptr, TRUE);
      if (SHORT1FROMMP(mp1) == 11) WinPostMsg(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      {
        std::lock_guard<std::mutex> g(g_lock);
        g_stop = true;
      }
      g_wake.notify_one();
      // The lock is released by now, since the painter needs it to see g_stop. Without the join
      // the thread could draw into a destroyed window, and destroying a joinable std::thread at
      // exit would end the program.
      g_painter.join();
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_readyFile = argv[1];
  ResSetProgramModule(&kModule);
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "DemoClient", ClientProc, CS_SIZEREDRAW, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON;
  HWND client = 0;
  // WM_CREATE arrives during this call, so g_client is set and the painter is running when it
  // returns.
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "DemoClient", "SPEKO demo", WS_VISIBLE, 0, 1,
                                  &client);
  WinSetWindowPos(frame, HWND_TOP, 20, 20, 640, 480, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ZORDER);
  QMSG msg;
  while (WinGetMsg(hab, &msg, 0, 0, 0)) WinDispatchMsg(hab, &msg);
  // Must come before the queue and the window system go away, because WM_DESTROY stops the
  // painter.
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  std::puts("demo closed");
  return 0;
}
