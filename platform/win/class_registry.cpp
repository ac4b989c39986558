// The window classes and the standard frame with its menu, icon and client.
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <string>

#include "win/frames.h"
#include "win/screen_geometry.h"

namespace plat {
namespace {

struct ClassInfo {
  PFNWP proc = nullptr;
  ULONG style = 0;
};

std::map<std::string, ClassInfo>& Classes() {
  static std::map<std::string, ClassInfo> classes;
  return classes;
}

}  // namespace
}  // namespace plat

BOOL WinRegisterClass(HAB, const char* className, PFNWP proc, ULONG classStyle, ULONG) {
  if (className == nullptr || proc == nullptr) return FALSE;
  plat::Classes()[className] = plat::ClassInfo{proc, classStyle};
  return TRUE;
}

HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* pflCreateFlags, const char* clientClass,
                        const char* title, ULONG clientStyle, HMODULE, ULONG idResources, HWND* phwndClient) {
  using namespace plat;
  if (phwndClient != nullptr) *phwndClient = 0;
  const ClassInfo* cls = nullptr;
  if (clientClass != nullptr && *clientClass != '\0') {
    auto it = Classes().find(clientClass);
    if (it == Classes().end()) return 0;
    cls = &it->second;
  }
  const ULONG fcf = pflCreateFlags != nullptr ? *pflCreateFlags : 0;

  auto* frame = new FrameWindow;
  frame->widget = new FrameWidget(frame);
  RegisterWindow(frame, parent == 0 ? HWND_DESKTOP : parent, 0, idResources);
  QWidget* fw = frame->widget;
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (fcf & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint;
  if (fcf & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
  if (fcf & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
  fw->setWindowFlags(flags);
  fw->setWindowTitle(QString::fromUtf8(title != nullptr ? title : ""));
  auto* layout = new QVBoxLayout(fw);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  if (fcf & FCF_ICON) {
    if (const PictureDef* pic = ResFindPicture(idResources); pic != nullptr && pic->xpm != nullptr) {
      fw->setWindowIcon(QIcon(QPixmap(pic->xpm)));
    }
  }
  if (fcf & FCF_MENU) {
    if (const MenuTemplate* tmpl = ResFindMenu(idResources)) {
      frame->menu = new MenuWindow;
      frame->menu->bar = NewFrameMenuBar(fw);
      RegisterWindow(frame->menu, frame->hwnd, frame->hwnd, FID_MENU);
      BuildMenu(frame->menu->bar, frame->menu, frame->hwnd, tmpl->items);
      layout->setMenuBar(frame->menu->bar);
    }
  }

  // Shell position: a sensible share of the screen, placed by the window
  // manager.
  QSize size(640, 480);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QSize avail = screen->availableGeometry().size();
    size = QSize(std::max(320, avail.width() * 5 / 8), std::max(240, avail.height() * 5 / 8));
  }
  fw->resize(size);
  // The smallest frame that still shows its title, its menu and some of its
  // client; also the least a damaged position record can give.
  fw->setMinimumSize(kMinimumFrame);

  if (cls != nullptr) {
    auto* client = new ClientWindow;
    client->proc = cls->proc;
    client->classStyle = cls->style;
    client->widget = new ClientWidget(client);
    layout->addWidget(client->widget);
    frame->client = client;
    RegisterWindow(client, frame->hwnd, frame->hwnd, FID_CLIENT);
    layout->activate();
    client->surface = CreateSurface(client->hwnd, client->widget->width(), client->widget->height(),
                                    client->widget->devicePixelRatioF());
    if ((clientStyle & WS_DISABLED) != 0) client->widget->setEnabled(false);
    // The client's handle is known to the program before its creation
    // message runs: the program starts threads there that use it.
    if (phwndClient != nullptr) *phwndClient = client->hwnd;
    const HWND clientHwnd = client->hwnd;
    const HWND frameHwnd = frame->hwnd;
    if (WinSendMsg(clientHwnd, WM_CREATE, 0, 0) != 0) {
      // The client refused its creation.
      if (FindWindow(frameHwnd) == frame) WinDestroyWindow(frameHwnd);
      if (phwndClient != nullptr) *phwndClient = 0;
      return 0;
    }
    if (FindWindow(frameHwnd) != frame) return 0;  // destroyed during its creation
  }
  if (frameStyle & WS_VISIBLE) fw->show();
  return frame->hwnd;
}
