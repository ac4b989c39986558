// Internal to the window system: the backing images of client windows and the
// hand-over of work to the user-interface thread (its accessors for tests are
// in platform/win_testing.h).
#pragma once
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QRect>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/win_testing.h"
#include "win/raster.h"
#include "win/window_object.h"

class QWidget;

class QDialog;

namespace plat {

// The picture of one client window. The image is in device pixels with its
// device-pixel ratio set; width and height are the client's size in logical
// pixels, readable from any thread. Every access to the image holds `lock`.
struct TextCache;

struct Surface {
  Surface();
  ~Surface();

  HWND hwnd = 0;
  std::mutex lock;
  QImage image;
  std::atomic<LONG> width{0};
  std::atomic<LONG> height{0};
  std::atomic<bool> updateQueued{false};  // a drawing in progress is noted, or its delayed update on its way
  std::atomic<bool> dirty{false};         // drawn into since last shown
  std::atomic<unsigned> screenAsk{0};     // screen updates asked for, not yet served

  // Drawing kept, not yet written into the image: fills, axis-parallel lines
  // and boxes, in the order drawn, as rectangles of device pixels. They are
  // written band by band of rows, each band in one pass from its clearing to
  // the plot's last line while it stays in the cache, instead of one pass
  // over the whole image per operation; texts at a ratio of 1 come as the
  // runs of their pixels (KeepText). Anything else (smoothed text, slanted
  // lines) first brings the bands of the rows it touches up to date and is
  // then drawn at once; every other access to the image writes all of it first
  // (FlushLines, with `lock` held), so what anyone sees is the same.
  // `bandDone[b]` is how many of `kept` band b has had; operations before
  // `sealed` may have reached a band and are not merged into.
  std::vector<DeviceOp> kept;
  std::vector<uint32_t> bandDone;
  uint32_t sealed = 0;
  // The writing of one band, kept for the next (storage only).
  struct Band {
    std::vector<QRgb> row;       // the row that the operations covering the whole band make
    std::vector<int32_t> last;   // per column, the last of them that sets it, or -1
    std::vector<uint32_t> partial;                 // the others, in order
    std::vector<std::pair<int32_t, int32_t>> runs;  // columns from, to that `row` sets
    // Per column, the last solid fill ending or starting in the band,
    // written with the rows (-1: none), and the changes of `row` they make,
    // row by row from the band's top: n pixels from column x.
    std::vector<int32_t> fused;
    std::vector<uint8_t> withRows;  // per partial operation, whether written whole with the rows
    struct Change {
      int32_t x;
      uint16_t row, n;
      QRgb rgb;
    };
    std::vector<Change> changes, sorted;
    std::vector<uint32_t> firstChange;  // per row of the band, where its changes start in `sorted`
  } band;

  // What the screen shows of the image, tile by tile (logical pixels,
  // counted from the top left; tall, since most lines of a plot are vertical): `drawn` is a fingerprint of the
  // drawing operations that made a tile's pixels since it was last filled
  // whole, `shown` the fingerprint it had when it was last copied to the
  // screen (0: unknown). A drawing that repeats the one before pixel for
  // pixel, as a still plot does, leaves every tile as shown, and nothing needs
  // to be copied. Both with `lock` held.
  static constexpr int kTileWidth = 64, kTileHeight = 128;
  struct Tiles {
    int cols = 0, rows = 0;
    int margin = 0;  // logical pixels by which a line may be wider at the image's ratio
    std::vector<uint64_t> drawn, shown;
  } tiles;
  std::vector<QRect> changed;  // the screen update's rectangles, kept for reuse

  // Text drawing's own state: the shaped layout of every text drawn so far
  // and a painter kept open on the image between drawings (both with `lock`
  // held). Only the layout is kept; every text is drawn anew each time.
  // Replacing the image ends the painter first (EndTextPainter).
  std::unique_ptr<TextCache> text;
};

// Ends the painter that text drawing keeps open on the surface's image;
// `lock` is held. Called before the image is replaced.
void EndTextPainter(Surface& surface);

// Writes the surface's kept drawing into its image; `lock` is held.
void FlushLines(Surface& surface);
// Tests compare kept drawing with every operation written at once (false;
// true by default). Takes effect from the next operation.
void KeepDrawing(bool keep);

// The client widget's paint event: copies the part of the image that the
// event asks for to the screen. Where the window system's backing store is an
// image of 32-bit pixels at the image's own integer ratio, that is a plain
// copy of rows, and the tiles copied whole count as shown.
void CopyToScreen(Surface& surface, QWidget& widget, const QRect& eventRect);

// Creates the surface of a client window (filled with pale gray) and makes it
// reachable by handle from every thread.
std::shared_ptr<Surface> CreateSurface(HWND hwnd, int width, int height, qreal dpr);
// Resizes the image to the new logical size, keeping the old picture at the
// lower left and filling the new area with pale gray (user-interface thread).
void ResizeSurface(Surface& surface, int width, int height, qreal dpr);
// Makes the surface unreachable: WinGetPS fails from now on. Presentation
// spaces still open keep the image alive until they are released.
void DropSurface(HWND hwnd);
std::shared_ptr<Surface> FindSurface(HWND hwnd);

// The RGB value of a colour index of the default table; false for an index
// outside it.
bool ColourOf(LONG index, QRgb* rgb);

// The drawing surfaces' one default font: without anti-aliasing for images
// at a device-pixel ratio of 1, smoothed (`smooth`) for finer devices.
QFont DefaultFont(bool smooth = false);

// A text with a mnemonic for Qt, a menu item's or a control's: "~" marks the
// mnemonic, which Qt marks with "&"; a literal "&" becomes "&&".
QString MnemonicText(std::string_view utf8);
// The same for a menu item's text, which may be null (an empty text).
QString MenuText(const char* text);

// From any thread, without allocating: wakes the user-interface thread to
// serve the screen updates that drawings have asked for.
void WakeForScreenUpdates();
// On the user-interface thread: serves them (screen_copy.cpp).
void ServeScreenUpdates();

// Stops every timer of the window and removes its queued timer messages.
void StopTimersOf(HWND hwnd);

// The frame (or dialog) that contains the window: the ancestor whose parent
// is the desktop. The window itself when it is top-level.
HWND TopLevelOf(HWND hwnd);

// The decoration that the window manager puts round a top-level widget, as
// the window system knows it now; null before the window has been framed and
// where nothing is ever framed.
QMargins DecorationOf(const QWidget* w);

// Runs the program's message loop until `dialog` (shown, modal) finishes,
// so that every window goes on being served; then hides it and gives the
// keyboard back to the owner's window. When the program ends meanwhile (its
// close, SIGTERM) the dialog is rejected, as by Escape, the quit message is
// left for the loop after it, and the result is false.
bool RunModalDialog(QDialog& dialog, HWND owner);

// Puts a top-level window that opens wholly on the screen that holds its
// owner (the primary screen without one), its decoration counted (as the
// owner's while the window has none yet): centred over the owner when asked,
// else moved the shortest way from where it is, and made smaller where the
// screen is smaller than the window.
void PlaceOnOwnersScreen(QWidget* window, const QWidget* owner, bool centre);

// F10: chooses the first title of the window's menu bar; false when the
// window has none.
bool ChooseFirstMenuTitle(QWidget* window);

// A modal message box or dialog owned by `owner` has ended: the keyboard goes
// back to the owner's window, else to the main frame, also where no window
// manager hands it out.
void ActivateAfterModal(HWND owner);

// The flags of a dialog's or message box's frame: title and close button,
// no minimise or maximise button (as the window manager is asked; some draw
// them on every dialog all the same).
inline constexpr Qt::WindowFlags kDialogFrameFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowCloseButtonHint;

// A dialog or message box that the window manager has minimised all the same
// comes back, and with it its owner's window (user-interface thread).
void UndoMinimise(QWidget* dialog);

// F1: asks the help manager for the active window and its focused control or
// highlighted menu item.
void HelpForActiveWindow();

// A message box while it is shown, so that F1 in it acts as its Help button.
class MessageBoxWindow : public WindowObject {
 public:
  QWidget* Widget() const override { return widget; }
  QWidget* widget = nullptr;
  bool hasHelp = false;
};

}  // namespace plat
