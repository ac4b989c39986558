// A small X11 tool for the tests that run the program under a virtual X
// server, with or without a window manager: it finds windows by title,
// reports their outer geometry and state, asks the window manager to
// maximise, restore or iconify them, types keys through the XTEST extension
// (so that they go where the keyboard focus is), and tells which window has
// the focus.
//
//   speko_xtool find TITLE [SECONDS]       the id of the first window whose title contains TITLE
//   speko_xtool outer ID                   x y width height (outer, decoration included) and state
//   speko_xtool settled ID                 the same, once it has not changed for a second
//   speko_xtool state ID WORD              the same, settled, once it contains WORD (at most 30 s)
//   speko_xtool wm                         waits until a window manager runs (at most 30 s)
//   speko_xtool maximise|restore|iconify ID [WORD]
//                                          with WORD: asked again every 2 s until the outer
//                                          state contains WORD (at most 30 s), then printed
//                                          settled (a loaded window manager may drop a request)
//   speko_xtool focus [TITLE [SECONDS]]    the title of the top-level window with the keyboard focus;
//                                          with TITLE, once it contains TITLE (at most SECONDS, 30
//                                          by default): what a key typed next reaches
//   speko_xtool blur                       gives the keyboard focus to the root window
//   speko_xtool pointer X Y                moves the pointer to X Y of the screen
//   speko_xtool keys KEY...                presses and releases each KEY, e.g. alt+a F10 Return
//   speko_xtool props ID                   transient-for, window type, allowed actions
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* dpy = nullptr;

Atom A(const char* name) { return XInternAtom(dpy, name, False); }

std::string Title(Window w) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(dpy, w, A("_NET_WM_NAME"), 0, 1024, False, A("UTF8_STRING"), &type, &format, &n, &after,
                         &data) == Success &&
      data != nullptr) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  if (out.empty()) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name != nullptr) {
      out = name;
      XFree(name);
    }
  }
  return out;
}

std::vector<long> Longs(Window w, const char* prop, Atom want = AnyPropertyType) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy, w, A(prop), 0, 64, False, want, &type, &format, &n, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
    XFree(data);
  }
  return out;
}

bool Viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// Client windows (those with WM_STATE, or any mapped named window without a
// window manager), depth first.
Window FindTitle(Window w, const std::string& part) {
  if (Title(w).find(part) != std::string::npos && Viewable(w)) return w;
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && found == 0; ++i) found = FindTitle(kids[i], part);
  if (kids != nullptr) XFree(kids);
  return found;
}

void SendToWm(Window w, const char* type, long a0, long a1 = 0, long a2 = 0) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = A(type);
  e.xclient.format = 32;
  e.xclient.data.l[0] = a0;
  e.xclient.data.l[1] = a1;
  e.xclient.data.l[2] = a2;
  e.xclient.data.l[3] = 1;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(dpy);
}

std::string AtomNames(const std::vector<long>& atoms) {
  std::string out;
  for (long a : atoms) {
    char* n = XGetAtomName(dpy, static_cast<Atom>(a));
    if (n != nullptr) {
      out += std::string(out.empty() ? "" : ",") + n;
      XFree(n);
    }
  }
  return out.empty() ? "-" : out;
}

// "x y width height normal|iconic NET_WM_STATES" of a client window, its
// decoration included; empty when the window is gone.
std::string Outer(Window id) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, id, &a)) return {};
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, id, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  std::vector<long> ext = Longs(id, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (ext.size() != 4) ext = {0, 0, 0, 0};
  const std::vector<long> wmState = Longs(id, "WM_STATE");
  char line[512];
  std::snprintf(line, sizeof line, "%ld %ld %ld %ld %s %s", x - ext[0], y - ext[2], a.width + ext[0] + ext[1],
                a.height + ext[2] + ext[3], !wmState.empty() && wmState[0] == IconicState ? "iconic" : "normal",
                AtomNames(Longs(id, "_NET_WM_STATE")).c_str());
  return line;
}

using FakeKey = int (*)(Display*, unsigned int, Bool, unsigned long);

int Keys(int argc, char** argv) {
  void* lib = dlopen("libXtst.so.6", RTLD_NOW);
  auto fake = lib != nullptr ? reinterpret_cast<FakeKey>(dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
  if (fake == nullptr) {
    std::fprintf(stderr, "speko_xtool: the XTEST library libXtst.so.6 is missing (package libxtst6)\n");
    return 2;
  }
  for (int i = 0; i < argc; ++i) {
    std::string combo = argv[i];
    std::vector<KeyCode> mods;
    for (size_t plus; (plus = combo.find('+')) != std::string::npos; combo = combo.substr(plus + 1)) {
      const std::string m = combo.substr(0, plus);
      mods.push_back(XKeysymToKeycode(dpy, m == "alt" ? XK_Alt_L : m == "shift" ? XK_Shift_L : XK_Control_L));
    }
    const KeySym sym = XStringToKeysym(combo.c_str());
    if (sym == NoSymbol) {
      std::fprintf(stderr, "speko_xtool: no key %s\n", combo.c_str());
      return 2;
    }
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    for (KeyCode m : mods) fake(dpy, m, True, CurrentTime);
    fake(dpy, code, True, CurrentTime);
    fake(dpy, code, False, CurrentTime);
    for (auto m = mods.rbegin(); m != mods.rend(); ++m) fake(dpy, *m, False, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return 0;
}

// The title of the top-level window with the keyboard focus, "-" for none.
std::string Focus() {
  Window w = 0;
  int revert;
  XGetInputFocus(dpy, &w, &revert);
  // Up to the window that carries a title.
  while (w != 0 && w != PointerRoot && w != DefaultRootWindow(dpy) && Title(w).empty()) {
    Window root, parent, *kids = nullptr;
    unsigned int n;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n)) break;
    if (kids != nullptr) XFree(kids);
    w = parent;
  }
  return w == 0 || w == PointerRoot || w == DefaultRootWindow(dpy) ? "-" : Title(w);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "speko_xtool: no display\n");
    return 2;
  }
  const std::string cmd = argv[1];
  const Window id = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 0;
  if (cmd == "find" && argc > 2) {
    const double seconds = argc > 3 ? std::atof(argv[3]) : 30;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      if (Window w = FindTitle(DefaultRootWindow(dpy), argv[2])) {
        std::printf("0x%lx\n", w);
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return 1;
  }
  if (cmd == "wm") {
    for (int polls = 0; polls < 300; ++polls) {
      if (!Longs(DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK").empty()) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 1;
  }
  if ((cmd == "outer" || cmd == "settled" || cmd == "state") && id != 0) {
    if (cmd == "state" && argc > 3) {
      for (int polls = 0; polls < 300 && Outer(id).find(argv[3]) == std::string::npos; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    std::string last = Outer(id);
    if (cmd != "outer") {
      // Generous: a loaded machine may take its time to frame and place.
      for (int same = 0, polls = 0; same < 10 && polls < 300; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string now = Outer(id);
        same = now == last ? same + 1 : 0;
        last = now;
      }
    }
    if (last.empty()) return 1;
    std::printf("%s\n", last.c_str());
    return 0;
  }
  if ((cmd == "maximise" || cmd == "restore" || cmd == "iconify") && id != 0) {
    auto ask = [&] {
      if (cmd == "iconify") {
        SendToWm(id, "WM_CHANGE_STATE", IconicState);
      } else {
        SendToWm(id, "_NET_WM_STATE", cmd == "maximise" ? 1 : 0, static_cast<long>(A("_NET_WM_STATE_MAXIMIZED_VERT")),
                 static_cast<long>(A("_NET_WM_STATE_MAXIMIZED_HORZ")));
      }
    };
    ask();
    if (argc < 4) return 0;
    for (int polls = 1; polls < 300 && Outer(id).find(argv[3]) == std::string::npos; ++polls) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (polls % 20 == 0) ask();
    }
    std::string last = Outer(id);
    for (int same = 0, polls = 0; same < 10 && polls < 300; ++polls) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::string now = Outer(id);
      same = now == last ? same + 1 : 0;
      last = now;
    }
    std::printf("%s\n", last.c_str());
    return 0;
  }
  if (cmd == "focus") {
    const double seconds = argc > 3 ? std::atof(argv[3]) : 30;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string focus = Focus();
    while (argc > 2 && focus.find(argv[2]) == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      focus = Focus();
    }
    std::printf("%s\n", focus.c_str());
    return 0;
  }
  if (cmd == "pointer" && argc > 3) {
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    void* lib = dlopen("libXtst.so.6", RTLD_NOW);
    auto move = lib != nullptr ? reinterpret_cast<FakeMotion>(dlsym(lib, "XTestFakeMotionEvent")) : nullptr;
    if (move == nullptr) return 2;
    move(dpy, -1, std::atoi(argv[2]), std::atoi(argv[3]), CurrentTime);
    XSync(dpy, False);
    return 0;
  }
  if (cmd == "blur") {
    // The keyboard to the root window: no window of a program has it.
    XSetInputFocus(dpy, DefaultRootWindow(dpy), RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    return 0;
  }
  if (cmd == "keys") return Keys(argc - 2, argv + 2);
  if (cmd == "props" && id != 0) {
    Window owner = 0;
    XGetTransientForHint(dpy, id, &owner);
    std::printf("transient-for %s\ntype %s\nallowed %s\n", owner != 0 ? Title(owner).c_str() : "-",
                AtomNames(Longs(id, "_NET_WM_WINDOW_TYPE")).c_str(),
                AtomNames(Longs(id, "_NET_WM_ALLOWED_ACTIONS")).c_str());
    return 0;
  }
  std::fprintf(stderr, "speko_xtool: unknown command\n");
  return 2;
}
