// What the screen shows of a client window: the window system's backing store,
// read back after drawings made on a worker thread, against the client's
// image; which parts of it a drawing copies; and the clearing's exact pixels.
#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dos.h"
#include "win_fixture.h"

namespace {

using namespace wintest;

// Records the client widget's paint events.
struct PaintLog : QObject {
  std::vector<QRegion> regions;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
    return false;
  }
  QRegion All() const {
    QRegion all;
    for (const QRegion& r : regions) all += r;
    return all;
  }
};

void Text(HPS hps, LONG x, LONG y, const std::string& s) {
  POINTL p{x, y};
  GpiCharStringAt(hps, &p, static_cast<LONG>(s.size()), s.c_str());
}

// A plot-like picture; `shift` moves one line, `colour` recolours it, `label`
// is one of its texts.
struct Picture {
  LONG shift = 0;
  LONG colour = CLR_BLUE;
  std::string label = "10";
  bool patch = false;  // a small filled box over the lines
  LONG background = CLR_PALEGRAY;

  void Draw(HPS hps, LONG w, LONG h) const {
    GpiSetColor(hps, CLR_PINK);
    MoveTo(hps, 49, 49);
    POINTL corner{w - 10, h - 10};
    GpiBox(hps, DRO_OUTLINE, &corner, 0, 0);
    GpiSetLineType(hps, LINETYPE_ALTERNATE);
    for (LONG y = 79; y < h - 10; y += 30) {
      MoveTo(hps, 49, y);
      LineTo(hps, w - 10, y);
    }
    GpiSetLineType(hps, LINETYPE_SOLID);
    GpiSetColor(hps, CLR_DARKBLUE);
    Text(hps, 5, h - 20, label);
    // Across the corner of four tiles: the baseline just under a row of
    // tiles, the text across a column's edge.
    Text(hps, plat::Surface::kTileWidth - 4, h - plat::Surface::kTileHeight - 2, label);
    Text(hps, w - 90, 10, "Freq/kHz");
    GpiSetColor(hps, CLR_BLUE);
    for (LONG x = 50; x < w - 10; x += 3) {
      MoveTo(hps, x, 50);
      LineTo(hps, x, 50 + (x * 7) % (h - 60));
    }
    GpiSetColor(hps, colour);
    MoveTo(hps, 120 + shift, 50);
    LineTo(hps, 120 + shift, h - 11);
    MoveTo(hps, 60, 60);
    LineTo(hps, w - 20, h - 30);  // slanted
    if (patch) {
      RECTL box{150, 70, 171, 91};
      WinFillRect(hps, &box, CLR_GREEN);
    }
  }
};

class Screen : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    CreateMain(true);
    widget = plat::FindWindow(client)->Widget();
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return widget->isVisible() && widget->backingStore() != nullptr; }));
    RECTL r{};
    ASSERT_TRUE(WinQueryWindowRect(client, &r));
    w = r.xRight;
    h = r.yTop;
    ASSERT_GE(w, 220);
    ASSERT_GE(h, plat::Surface::kTileHeight + 20);
    widget->installEventFilter(&log);
  }
  void TearDown() override {
    if (widget != nullptr) widget->removeEventFilter(&log);
    WinTest::TearDown();
  }

  // The clearing, then the picture, on a thread of its own as the paint
  // thread draws; `pauseMs` waits half-way (through the layer, as the
  // program's threads wait), so that the half-drawn picture reaches the
  // screen first.
  void Draw(const Picture& picture, int pauseMs = 0, bool pump = true) {
    std::thread t([&] {
      HPS hps = WinGetPS(client);
      RECTL all{0, 0, w, h};
      WinFillRect(hps, &all, picture.background);
      if (pauseMs > 0) DosSleep(static_cast<ULONG>(pauseMs));
      picture.Draw(hps, w, h);
      WinReleasePS(hps);
    });
    // The user-interface thread goes on meanwhile, as in the program.
    if (pump) PumpUntil([&] { return false; }, pauseMs + 20);
    t.join();
  }

  // The client's part of the backing store, in device pixels.
  QImage OnScreen() const {
    QBackingStore* store = widget->backingStore();
    if (store == nullptr || store->paintDevice()->devType() != QInternal::Image) return {};
    const QImage& all = *static_cast<QImage*>(store->paintDevice());
    const qreal dpr = widget->devicePixelRatioF();
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0)) * dpr;
    return all.copy(QRect(at, QSize(qRound(w * dpr), qRound(h * dpr)))).convertToFormat(QImage::Format_RGB32);
  }

  // The image as the painter would copy it to a device of the ratio.
  QImage PaintedCopy() const {
    const QImage image = plat::GrabClientImage(client);
    QImage out(image.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.fill(Qt::black);
    QPainter p(&out);
    p.drawImage(QPoint(0, 0), image);
    p.end();
    out.setDevicePixelRatio(1.0);
    return out;
  }

  static int Mismatches(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int bad = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        if ((a.pixel(x, y) | 0xFF000000u) != (b.pixel(x, y) | 0xFF000000u)) ++bad;
      }
    }
    return bad;
  }

  // Processes events until the screen shows the image; false after 10 s.
  bool ShowsTheImage() {
    return PumpUntil([&] { return Mismatches(OnScreen(), PaintedCopy()) == 0; }, 10000);
  }

  // Long enough for any screen update that a drawing has asked for.
  void Settle() { PumpUntil([] { return false; }, 200); }

  QWidget* widget = nullptr;
  PaintLog log;
  LONG w = 0, h = 0;
};

// Each drawing, repeated, changed a little or stopped half-way, ends on the
// screen pixel for pixel, as the painter would have copied the whole image.
TEST_F(Screen, EveryDrawingEndsOnTheScreen) {
  struct Step {
    const char* what;
    Picture picture;
    int pauseMs;
  };
  Picture moved, recoloured, relabelled, patched;
  moved.shift = 1;
  recoloured.colour = CLR_RED;
  relabelled.label = "11";
  patched.patch = true;
  const Step steps[] = {
      {"the first drawing", Picture{}, 0},
      {"the same again", Picture{}, 0},
      {"one line one pixel to the right", moved, 0},
      {"back again", Picture{}, 0},
      {"one line in another colour", recoloured, 0},
      {"one text changed", relabelled, 0},
      {"a filled box over the lines", patched, 0},
      {"the first drawing, shown half-drawn first", Picture{}, 150},
      {"the same, half-drawn first again", Picture{}, 150},
      {"the same at once", Picture{}, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Draw(s.picture, s.pauseMs);
    EXPECT_TRUE(ShowsTheImage()) << Mismatches(OnScreen(), PaintedCopy()) << " pixels differ";
  }
}

// A drawing whose thread waits half-way, as the paint thread waits for the
// frame's data, shows its first part while it waits; what it draws after the
// wait reaches the screen once its space is released.
TEST_F(Screen, ADrawingThatWaitsHalfWayShowsItsFirstPart) {
  Draw(Picture{});
  ASSERT_TRUE(ShowsTheImage());
  HEV go = NULLHANDLE;
  ASSERT_EQ(DosCreateEventSem(nullptr, &go, 0, FALSE), NO_ERROR);
  std::atomic<bool> cleared{false};
  std::thread t([&] {
    HPS hps = WinGetPS(client);
    RECTL all{0, 0, w, h};
    WinFillRect(hps, &all, CLR_RED);
    cleared = true;
    DosWaitEventSem(go, 10000);
    Picture{}.Draw(hps, w, h);
    WinReleasePS(hps);
  });
  const bool halfShown = PumpUntil([&] { return cleared && Mismatches(OnScreen(), PaintedCopy()) == 0; }, 5000);
  DosPostEventSem(go);
  t.join();
  DosCloseEventSem(go);
  EXPECT_TRUE(halfShown) << "the cleared client while the drawing waits";
  EXPECT_TRUE(ShowsTheImage()) << Mismatches(OnScreen(), PaintedCopy()) << " pixels differ";
}

// A drawing that repeats the one on the screen copies nothing; a small change
// copies only the tiles around it; a resize shows the whole client again.
TEST_F(Screen, OnlyWhatChangedIsCopied) {
  Draw(Picture{});
  ASSERT_TRUE(ShowsTheImage());
  Settle();

  log.regions.clear();
  Draw(Picture{});
  Settle();
  EXPECT_TRUE(log.regions.empty()) << "the same picture again";
  EXPECT_TRUE(ShowsTheImage());

  log.regions.clear();
  Picture relabelled;
  relabelled.label = "99";
  Draw(relabelled);
  ASSERT_TRUE(ShowsTheImage());
  Settle();
  const QRect copied = log.All().boundingRect();
  EXPECT_TRUE(copied.contains(QPoint(5, 15))) << "the text at the top left";
  EXPECT_LE(copied.right(), 2 * plat::Surface::kTileWidth) << "only the tiles of the two texts";
  EXPECT_LE(copied.bottom(), 2 * plat::Surface::kTileHeight);

  log.regions.clear();
  QWidget* top = widget->window();
  top->resize(top->width() + 30, top->height() + 20);
  ASSERT_TRUE(PumpUntil([&] { return widget->width() == w + 30; }));
  RECTL r{};
  WinQueryWindowRect(client, &r);
  w = r.xRight;
  h = r.yTop;
  Draw(Picture{});
  ASSERT_TRUE(ShowsTheImage());
  Settle();
  EXPECT_TRUE(log.All().contains(QRect(0, 0, w, h))) << "the whole client after the resize";
}

// The window system asks for a part of the client that does not follow the
// tiles (an uncovered strip, a corner) while a new drawing waits to be
// shown: that part shows the new pixels at once, and the rest of every tile
// it touched follows with the drawing's own update.
TEST_F(Screen, AnUpdateAcrossTilesShowsItsPartAndTheRestFollows) {
  constexpr int kw = plat::Surface::kTileWidth, kh = plat::Surface::kTileHeight;
  const struct {
    const char* what;
    QRect rect;
  } cases[] = {
      {"the corner of four tiles", QRect(kw / 2, kh / 2, kw, kh)},
      {"a thin strip across a column's edge", QRect(kw - 3, 0, 7, h)},
      {"one row of pixels inside a row of tiles", QRect(0, kh + 1, w, 1)},
      {"one pixel", QRect(kw + 5, 5, 1, 1)},
      {"all but the edge pixels", QRect(1, 1, w - 2, h - 2)},
  };
  LONG background = CLR_PALEGRAY;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Picture picture;
    picture.background = background;
    Draw(picture);
    ASSERT_TRUE(ShowsTheImage());
    Settle();
    // Every tile changes; none of it is shown yet when the window system
    // asks for the part.
    background = background == CLR_PALEGRAY ? CLR_YELLOW : CLR_PALEGRAY;
    picture.background = background;
    Draw(picture, 0, false);
    widget->repaint(c.rect);
    const QImage part = OnScreen().copy(c.rect), wanted = PaintedCopy().copy(c.rect);
    EXPECT_EQ(Mismatches(part, wanted), 0) << "the part asked for";
    EXPECT_TRUE(ShowsTheImage()) << Mismatches(OnScreen(), PaintedCopy()) << " pixels differ";
  }
}

// The same at a device-pixel ratio of 2: every device pixel of the image, one
// to one, as the painter would copy it.
class ScaledScreen : public Screen {
 protected:
  void SetUp() override {
    const char* old = std::getenv("QT_SCALE_FACTOR");
    had = old != nullptr;
    if (had) saved = old;
    setenv("QT_SCALE_FACTOR", "2", 1);
    Screen::SetUp();
  }
  void TearDown() override {
    Screen::TearDown();
    if (had) {
      setenv("QT_SCALE_FACTOR", saved.c_str(), 1);
    } else {
      unsetenv("QT_SCALE_FACTOR");
    }
  }
  bool had = false;
  std::string saved;
};

TEST_F(ScaledScreen, EveryDevicePixelReachesTheScreen) {
  ASSERT_EQ(widget->devicePixelRatioF(), 2.0);
  Picture moved;
  moved.shift = 2;
  for (const Picture& p : {Picture{}, Picture{}, moved}) {
    Draw(p);
    EXPECT_TRUE(ShowsTheImage()) << Mismatches(OnScreen(), PaintedCopy()) << " pixels differ";
  }
  EXPECT_EQ(OnScreen().size(), QSize(2 * w, 2 * h));
}

// A client image's rows are an odd number of cache lines apart, never a
// multiple of 1024 bytes (where a column's pixels would crowd into a few of
// the cache's sets), at the widths whose plain rows are, and stay so once the
// window is drawn into and resized.
TEST(ImageRows, AreAnOddNumberOfCacheLinesApart) {
  struct Case {
    int width, height;
    qreal ratio;
  };
  const Case cases[] = {{640, 48, 1.0}, {1280, 72, 1.0}, {1920, 108, 1.0}, {2560, 144, 1.0},
                        {3840, 216, 1.0}, {1280, 72, 2.0}, {301, 7, 1.0},   {1, 1, 1.0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.ratio);
    const HWND hwnd = 0x7C000000 + static_cast<HWND>(n++);
    const std::shared_ptr<plat::Surface> s = plat::CreateSurface(hwnd, c.width, c.height, c.ratio);
    auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      std::lock_guard<std::mutex> g(s->lock);
      const qsizetype bpl = s->image.bytesPerLine();
      EXPECT_GE(bpl, static_cast<qsizetype>(s->image.width()) * 4);
      EXPECT_LT(bpl, static_cast<qsizetype>(s->image.width()) * 4 + 128);
      EXPECT_NE(bpl % 1024, 0);
      EXPECT_EQ(bpl % 64, 0);
      EXPECT_EQ((bpl / 64) % 2, 1);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(s->image.constBits()) % 64, 0u);
    };
    check("new");
    const HPS hps = WinGetPS(hwnd);
    RECTL all{0, 0, c.width, c.height};
    WinFillRect(hps, &all, CLR_GREEN);
    GpiSetColor(hps, CLR_BLUE);
    POINTL from{c.width / 2, 0}, to{c.width / 2, c.height - 1};
    GpiMove(hps, &from);
    GpiLine(hps, &to);
    WinReleasePS(hps);
    check("drawn into");
    const QImage grab = plat::GrabClientImage(hwnd);
    EXPECT_EQ(grab.pixel(c.width * static_cast<int>(c.ratio) / 2, 0) | 0xFF000000u, qRgb(0, 0, 255));
    plat::ResizeSurface(*s, c.width * 2, c.height, c.ratio);
    check("resized");
    plat::DropSurface(hwnd);
  }
}

// The clearing and other fills set exactly their pixels, short rows and long
// ones, whole rows end to end and parts of rows, at the edges and inside.
TEST(Fill, SetsExactlyItsPixels) {
  struct Case {
    int width, height;
    qreal ratio;
    RECTL rect;
  };
  const Case cases[] = {
      {300, 200, 1.0, {0, 0, 300, 200}},   // the whole image
      {300, 200, 1.0, {0, 50, 300, 120}},  // whole rows
      {300, 200, 1.0, {10, 10, 40, 20}},   // short rows
      {300, 200, 1.0, {5, 0, 299, 200}},   // long rows, not whole
      {300, 200, 1.0, {-20, -20, 400, 7}},  // clipped
      {301, 77, 1.0, {0, 0, 301, 77}},     // an odd width
      {150, 100, 2.0, {0, 0, 150, 100}},
      {150, 100, 2.0, {3, 4, 100, 60}},
      {150, 100, 1.5, {1, 1, 149, 99}},
  };
  const QRgb grey = qRgb(204, 204, 204), green = qRgb(0, 255, 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.ratio << " fill " << c.rect.xLeft
                                    << "," << c.rect.yBottom << " to " << c.rect.xRight << "," << c.rect.yTop);
    const HWND hwnd = 0x7D000000 + static_cast<HWND>(n++);
    plat::CreateSurface(hwnd, c.width, c.height, c.ratio);
    const HPS hps = WinGetPS(hwnd);
    ASSERT_TRUE(WinFillRect(hps, &c.rect, CLR_GREEN));
    WinReleasePS(hps);
    const QImage img = plat::GrabClientImage(hwnd);
    plat::DropSurface(hwnd);
    // The device pixels of logical x0..x1-1, y0..y1-1 (lower left), as the
    // drawing maps them.
    auto edge = [&](LONG v, int logical, int device) {
      v = std::clamp<LONG>(v, 0, logical);
      return v == logical ? device : std::min(device, static_cast<int>(std::floor(v * c.ratio)));
    };
    const int dx0 = edge(c.rect.xLeft, c.width, img.width()), dx1 = edge(c.rect.xRight, c.width, img.width());
    const int dr0 = edge(c.height - std::clamp<LONG>(c.rect.yTop, 0, c.height), c.height, img.height());
    const int dr1 = edge(c.height - std::clamp<LONG>(c.rect.yBottom, 0, c.height), c.height, img.height());
    int bad = 0;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        const bool inside = x >= dx0 && x < dx1 && y >= dr0 && y < dr1;
        if ((img.pixel(x, y) | 0xFF000000u) != (inside ? green : grey)) ++bad;
      }
    }
    EXPECT_EQ(bad, 0);
  }
}

}  // namespace
