// Off-screen windows, the client's picture as PNG and on the clipboard.
#include <QIODevice>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>

#include "platform/file.h"
#include "platform/winuser.h"
#include "win/win_internal.h"

namespace plat {
namespace {

class MemoryWindow : public WindowObject {
 public:
  std::shared_ptr<Surface> surface;
};

// The PNG encoder's output going straight into an AtomicFile, so that a
// large picture is never held a second time as its file's bytes.
class AtomicFileDevice : public QIODevice {
 public:
  explicit AtomicFileDevice(AtomicFile& file) : file_(file) { open(QIODevice::WriteOnly); }
  const std::string& reason() const { return reason_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // A failed write is taken as done and what follows dropped: the encoder's
  // own way out of a failure (libpng's longjmp) loses memory.
  qint64 writeData(const char* data, qint64 size) override {
    if (reason_.empty()) file_.Write(data, static_cast<size_t>(size), &reason_);
    return size;
  }

 private:
  AtomicFile& file_;
  std::string reason_;
};

// A command's standard error is for its own messages: Qt's notes about the
// session (no runtime directory, no screen) or its plugins (that cannot be
// opened when handles are short) are not shown. Not for the live program.
void QuietQtNotes() {
  if (QCoreApplication::instance() != nullptr) return;
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  });
}

// The image as a PNG file, written atomically.
BOOL SavePng(const QImage& image, const char* path, std::string* reason) {
  QuietQtNotes();  // a command's picture, without an application
  std::string ignored;
  std::string& why = reason != nullptr ? *reason : ignored;
  AtomicFile file;
  if (!file.Open(path != nullptr ? path : "", &why)) return FALSE;
  AtomicFileDevice device(file);
  QImageWriter writer(&device, "png");
  if (!writer.write(image) || !device.reason().empty()) {
    why = !device.reason().empty() ? device.reason() : writer.errorString().toStdString();
    return FALSE;  // the temporary file goes with `file`
  }
  return file.Commit(&why) ? TRUE : FALSE;
}

int g_argc = 1;
char g_arg0[] = "speko";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace
}  // namespace plat

HAB WinInitializeOffscreen() {
  if (QGuiApplication::instance() == nullptr) {
    plat::QuietQtNotes();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(plat::g_argc, plat::g_argv);
  }
  plat::MarkUiThread();
  return 1;
}

HWND WinCreateMemoryWindow(LONG cx, LONG cy) {
  if (cx <= 0 || cy <= 0 || cx > 32767 || cy > 32767) return 0;
  auto* w = new plat::MemoryWindow;
  const HWND hwnd = plat::RegisterWindow(w, HWND_DESKTOP, 0, 0);
  w->surface = plat::CreateSurface(hwnd, cx, cy, 1.0);
  if (w->surface->image.isNull()) {
    WinDestroyMemoryWindow(hwnd);
    return 0;
  }
  return hwnd;
}

BOOL WinDestroyMemoryWindow(HWND hwnd) {
  auto* w = dynamic_cast<plat::MemoryWindow*>(plat::FindWindow(hwnd));
  if (w == nullptr) return FALSE;
  plat::DropSurface(hwnd);
  delete w;  // unregisters the handle
  return TRUE;
}

BOOL WinSaveWindowImage(HWND hwnd, const char* path, std::string* reason) {
  const QImage image = plat::GrabClientImage(hwnd);
  if (image.isNull()) {
    if (reason != nullptr) *reason = "the window has no picture";
    return FALSE;
  }
  return plat::SavePng(image, path, reason);
}

BOOL WinSavePixelsImage(const uint32_t* pixels, LONG cx, LONG cy, const char* path, std::string* reason) {
  if (pixels == nullptr || cx <= 0 || cy <= 0 || cx > 32767 || cy > 32767) {
    if (reason != nullptr) *reason = "no picture of " + std::to_string(cx) + "x" + std::to_string(cy) + " pixels";
    return FALSE;
  }
  // A view of the caller's pixels; the writer reads them as they stand.
  const QImage image(reinterpret_cast<const uchar*>(pixels), cx, cy, static_cast<qsizetype>(cx) * 4,
                     QImage::Format_RGB32);
  return plat::SavePng(image, path, reason);
}

BOOL WinCopyWindowImage(HWND hwnd) {
  const QImage image = plat::GrabClientImage(hwnd);
  if (image.isNull() || QGuiApplication::clipboard() == nullptr) return FALSE;
  QGuiApplication::clipboard()->setImage(image);
  return TRUE;
}
