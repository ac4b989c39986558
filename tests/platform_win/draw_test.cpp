// Drawing into a client window from a worker thread, read back pixel by pixel
// from the window's backing image (origin at the lower left, y upwards).
#include <QWidget>

#include <array>
#include <set>
#include <thread>

#include "win_fixture.h"

namespace {

using namespace wintest;

QRgb Rgb(LONG index) {
  QRgb c = 0;
  EXPECT_TRUE(plat::ColourOf(index, &c));
  return c;
}

class Drawing : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    CreateMain();
    RECTL r{};
    ASSERT_TRUE(WinQueryWindowRect(client, &r));
    w = r.xRight;
    h = r.yTop;
    ASSERT_GE(w, 220);
    ASSERT_GE(h, 120);
  }

  // Runs the drawing on a thread of its own, as the paint thread does.
  void DrawOnWorker(const std::function<void(HPS)>& draw) {
    std::thread t([&] {
      HPS hps = WinGetPS(client);
      ASSERT_NE(hps, 0u);
      RECTL all{0, 0, w, h};
      WinFillRect(hps, &all, CLR_PALEGRAY);
      draw(hps);
      WinReleasePS(hps);
    });
    t.join();
    image = plat::GrabClientImage(client);
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
  }

  // The pixel at (x, y), origin at the lower left.
  QRgb At(int x, int y) const { return image.pixel(x, h - 1 - y) | 0xFF000000u; }

  LONG w = 0, h = 0;
  QImage image;
};

TEST_F(Drawing, LinesBoxesAndFillsSetExactPixels) {
  DrawOnWorker([](HPS hps) {
    GpiSetColor(hps, CLR_PINK);
    GpiSetLineType(hps, LINETYPE_SOLID);
    MoveTo(hps, 10, 10);
    POINTL corner{40, 30};
    GpiBox(hps, DRO_OUTLINE, &corner, 0, 0);

    GpiSetColor(hps, CLR_BLUE);
    MoveTo(hps, 70, 10);
    LineTo(hps, 70, 20);  // vertical, both ends
    MoveTo(hps, 80, 20);
    LineTo(hps, 90, 15);  // slanted, drawn backwards in y

    GpiSetColor(hps, CLR_RED);
    GpiSetLineType(hps, LINETYPE_ALTERNATE);
    MoveTo(hps, 100, 5);
    LineTo(hps, 110, 5);   // 100, 102 ... 110
    LineTo(hps, 115, 5);   // a new line: starts again with its first pixel
    MoveTo(hps, -3, 7);
    LineTo(hps, 5, 7);     // starts off the image: the pattern keeps its phase
    MoveTo(hps, 120, 30);
    LineTo(hps, 120, 20);  // downwards: 30, 28 ... 20
    MoveTo(hps, -2000000000, 60);
    LineTo(hps, 2000000000, 60);  // far off both sides, clipped

    RECTL fill{200, 100, 210, 110};
    WinFillRect(hps, &fill, CLR_DARKBLUE);
  });
  const QRgb gray = Rgb(CLR_PALEGRAY), pink = Rgb(CLR_PINK), blue = Rgb(CLR_BLUE), red = Rgb(CLR_RED),
             darkblue = Rgb(CLR_DARKBLUE);
  struct Px {
    int x, y;
    QRgb want;
    const char* what;
  };
  const Px cases[] = {
      {10, 10, pink, "box lower-left corner"},   {40, 10, pink, "box lower-right corner"},
      {10, 30, pink, "box upper-left corner"},   {40, 30, pink, "box upper-right corner"},
      {25, 10, pink, "box bottom edge"},         {40, 20, pink, "box right edge"},
      {11, 11, gray, "box inside"},              {9, 10, gray, "left of the box"},
      {41, 30, gray, "right of the box"},        {40, 31, gray, "above the box"},
      {70, 10, blue, "vertical line start"},     {70, 20, blue, "vertical line end"},
      {70, 9, gray, "below the vertical line"},  {70, 21, gray, "above the vertical line"},
      {80, 20, blue, "slanted line start"},      {90, 15, blue, "slanted line end"},
      {85, 17, blue, "slanted line middle"},     {100, 5, red, "alternate first pixel"},
      {101, 5, gray, "alternate second pixel"},  {110, 5, red, "alternate last pixel"},
      {109, 5, gray, "alternate"},               {111, 5, gray, "second line's first pixel is the shared end"},
      {112, 5, red, "second line"},              {113, 5, gray, "second line"},
      {0, 7, gray, "clipped line, odd index"},   {1, 7, red, "clipped line, even index"},
      {5, 7, red, "clipped line end"},           {4, 7, gray, "clipped line"},
      {120, 30, red, "downward line start"},     {120, 29, gray, "downward line"},
      {120, 20, red, "downward line end"},       {0, 60, red, "huge line at the left edge"},
      {1, 60, gray, "huge line"},                {200, 100, darkblue, "fill lower-left"},
      {209, 109, darkblue, "fill upper-right"},  {210, 105, gray, "fill excludes xRight"},
      {205, 110, gray, "fill excludes yTop"},    {199, 105, gray, "left of the fill"},
  };
  for (const Px& c : cases) {
    EXPECT_EQ(At(c.x, c.y), c.want) << c.what << " at " << c.x << "," << c.y;
  }
  // The clipped huge line: every other pixel across the whole width.
  int set = 0;
  for (int x = 0; x < w; ++x) set += At(x, 60) == red;
  EXPECT_EQ(set, (w + 1) / 2);
}

TEST_F(Drawing, ColoursOfTheDefaultTable) {
  struct C {
    LONG index;
    int r, g, b;
  };
  const C table[] = {{CLR_BLUE, 0, 0, 255},       {CLR_PINK, 255, 0, 255},  {CLR_DARKBLUE, 0, 0, 128},
                     {CLR_PALEGRAY, 204, 204, 204}, {CLR_RED, 255, 0, 0},     {CLR_GREEN, 0, 255, 0},
                     {CLR_WHITE, 255, 255, 255},  {CLR_BLACK, 0, 0, 0},      {CLR_BACKGROUND, 255, 255, 255}};
  DrawOnWorker([&](HPS hps) {
    LONG x = 0;
    for (const C& c : table) {
      EXPECT_TRUE(GpiSetColor(hps, c.index));
      MoveTo(hps, x, 0);
      LineTo(hps, x, 3);
      x += 2;
    }
    EXPECT_FALSE(GpiSetColor(hps, 99));
    RECTL r{0, 0, 1, 1};
    EXPECT_FALSE(WinFillRect(hps, &r, -77));
  });
  int x = 0;
  for (const C& c : table) {
    EXPECT_EQ(At(x, 2), qRgb(c.r, c.g, c.b)) << "colour " << c.index;
    x += 2;
  }
}

TEST_F(Drawing, TextStandsOnItsBaseline) {
  DrawOnWorker([](HPS hps) {
    GpiSetColor(hps, CLR_DARKBLUE);
    POINTL at{100, 50};
    EXPECT_EQ(GpiCharStringAt(hps, &at, 2, "88 and more"), 1);
  });
  const QRgb ink = qRgb(0, 0, 128);
  int minX = w, maxX = -1, minY = h, maxY = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (At(x, y) != ink) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  ASSERT_GE(maxX, 0) << "no text drawn";
  EXPECT_EQ(minY, 50) << "the digits' lowest row is the baseline";
  EXPECT_GE(maxY, 55);
  EXPECT_LE(maxY, 62);
  EXPECT_GE(minX, 100);
  EXPECT_LE(maxX, 100 + 14) << "two characters only, about 12 pixels";
  EXPECT_GE(maxX - minX, 6);
}

// A text's layout is made once and reused: drawn again, in other drawings
// and colours, it gives the same pixels, and the position after it moves on.
TEST_F(Drawing, TextDrawnAgainGivesTheSamePixels) {
  // The drawing, and where the current position stood after the text: a
  // red line from there to the right edge, along the baseline, starts there.
  auto drawText = [&](LONG colour, LONG x) {
    DrawOnWorker([&](HPS hps) {
      GpiSetColor(hps, colour);
      POINTL at{x, 40};
      GpiCharStringAt(hps, &at, 8, "Freq/kHz");
      GpiSetColor(hps, CLR_RED);
      LineTo(hps, w - 1, 40);
    });
    LONG after = -1;
    for (int x = 0; x < w && after < 0; ++x)
      if (At(x, 40) == Rgb(CLR_RED)) after = x;
    return std::pair<QImage, LONG>(image, after);
  };
  const auto [first, afterFirst] = drawText(CLR_DARKBLUE, 20);
  const auto [again, afterAgain] = drawText(CLR_DARKBLUE, 20);
  EXPECT_EQ(first, again);
  EXPECT_EQ(afterFirst, afterAgain);
  EXPECT_GT(afterFirst, 20 + 8 * 4) << "eight characters of advance";
  // Moved and in another colour: the same glyphs, shifted and recoloured.
  const auto [moved, afterMoved] = drawText(CLR_PINK, 70);
  EXPECT_EQ(afterMoved, afterFirst + 50);
  const QRgb ink = Rgb(CLR_DARKBLUE), pink = Rgb(CLR_PINK);
  int inked = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < afterFirst; ++x) {
      const bool was = (first.pixel(x, y) | 0xFF000000u) == ink;
      inked += was;
      EXPECT_EQ((moved.pixel(x + 50, y) | 0xFF000000u) == pink, was) << x << ", " << y;
    }
  }
  EXPECT_GT(inked, 20);
}

TEST_F(Drawing, ReleasedOrUnknownSpacesFail) {
  HPS hps = WinGetPS(client);
  ASSERT_NE(hps, 0u);
  EXPECT_TRUE(WinReleasePS(hps));
  POINTL p{1, 1};
  EXPECT_FALSE(GpiMove(hps, &p));
  EXPECT_EQ(GpiLine(hps, &p), 0);
  EXPECT_FALSE(WinReleasePS(hps));
  EXPECT_FALSE(GpiSetColor(0, CLR_BLUE));
  EXPECT_EQ(WinGetPS(0x7FFFFFF0), 0u);
}

TEST_F(Drawing, ResizeKeepsThePictureAtTheLowerLeftAndAsksForPaint) {
  DrawOnWorker([](HPS hps) {
    GpiSetColor(hps, CLR_BLUE);
    MoveTo(hps, 0, 0);
    LineTo(hps, 0, 0);
  });
  while (plat::PaintPending(client)) Next();  // settle
  WinSetWindowPos(frame, HWND_TOP, 0, 0, w + 40, h + 40, SWP_SIZE | SWP_MOVE | SWP_SHOW);
  RECTL r{};
  ASSERT_TRUE(PumpUntil([&] {
    WinQueryWindowRect(client, &r);
    return r.xRight != w || r.yTop != h;
  }));
  EXPECT_TRUE(plat::PaintPending(client));
  QImage grown = plat::GrabClientImage(client);
  ASSERT_EQ(grown.height(), r.yTop);
  EXPECT_EQ(grown.pixel(0, r.yTop - 1) | 0xFF000000u, Rgb(CLR_BLUE)) << "lower-left pixel kept";
  EXPECT_EQ(grown.pixel(r.xRight - 1, 0) | 0xFF000000u, Rgb(CLR_PALEGRAY)) << "new area pale gray";
  EXPECT_EQ(Next().msg, WM_PAINT);
}

}  // namespace

namespace {

// A vertical line or a filled rectangle, as a plot draws them.
struct Op {
  enum Kind { kLine, kFill } kind;
  LONG x0, y0, x1, y1;  // line from (x0, y0) to (x0, y1); fill x0..x1-1, y0..y1-1
  LONG colour;
};

}  // namespace

// Thousands of solid vertical lines side by side, reaching past the edges
// and mixed with fills: every pixel as if each operation were drawn the
// moment it is called, also when the picture is read in the middle of a
// drawing. Two layouts: columns shared by lines of other colours, and one
// line per column with gaps between (as a plot's bins fall on columns).
TEST_F(Drawing, DenseVerticalLinesGiveTheSamePixelsAsOneAtATime) {
  struct Layout {
    const char* name;
    LONG (*column)(int i, LONG w);
  };
  const Layout layouts[] = {
      {"shared columns", [](int i, LONG w) { return (i / 2) % (w + 4) - 2; }},
      {"one line per column", [](int i, LONG w) { return (i + i / 3) % (w + 8) - 4; }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<Op> ops;
    const LONG colours[] = {CLR_BLUE, CLR_RED, CLR_BLUE, CLR_DARKBLUE};
    unsigned seed = 12345;
    auto next = [&seed](unsigned mod) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<LONG>((seed >> 8) % mod);
    };
    for (int i = 0; i < 3000; ++i) {
      if (i % 700 == 699) {
        LONG x = next(static_cast<unsigned>(w)), y = next(static_cast<unsigned>(h));
        ops.push_back({Op::kFill, x, y, x + 15, y + 9, CLR_GREEN});
        continue;
      }
      const LONG x = layout.column(i, w);
      const LONG y0 = next(5) == 0 ? -3 : next(static_cast<unsigned>(h));
      const LONG y1 = next(7) == 0 ? h + 5 : next(static_cast<unsigned>(h));
      ops.push_back({Op::kLine, x, y0, x, y1, colours[next(4)]});
    }

    QImage middle;
    DrawOnWorker([&](HPS hps) {
      for (size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        if (op.kind == Op::kFill) {
          RECTL r{op.x0, op.y0, op.x1, op.y1};
          WinFillRect(hps, &r, op.colour);
        } else {
          GpiSetColor(hps, op.colour);
          MoveTo(hps, op.x0, op.y0);
          LineTo(hps, op.x1, op.y1);
        }
        if (i == ops.size() / 2) middle = plat::GrabClientImage(client);
      }
    });

    // The reference: each operation applied to a plain array at once.
    auto reference = [&](size_t count) {
      std::vector<QRgb> ref(static_cast<size_t>(w * h), Rgb(CLR_PALEGRAY));
      for (size_t i = 0; i < count; ++i) {
        const Op& op = ops[i];
        const QRgb c = Rgb(op.colour);
        if (op.kind == Op::kFill) {
          for (LONG y = std::max(op.y0, 0); y < std::min(op.y1, h); ++y)
            for (LONG x = std::max(op.x0, 0); x < std::min(op.x1, w); ++x) ref[static_cast<size_t>(y * w + x)] = c;
        } else if (op.x0 >= 0 && op.x0 < w) {
          for (LONG y = std::max(std::min(op.y0, op.y1), 0); y <= std::min(std::max(op.y0, op.y1), h - 1); ++y)
            ref[static_cast<size_t>(y * w + op.x0)] = c;
        }
      }
      return ref;
    };
    auto mismatches = [&](const QImage& img, const std::vector<QRgb>& ref) {
      int bad = 0;
      for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
          if ((img.pixel(x, h - 1 - y) | 0xFF000000u) != ref[static_cast<size_t>(y * w + x)]) ++bad;
      return bad;
    };
    ASSERT_EQ(middle.width(), w);
    EXPECT_EQ(mismatches(middle, reference(ops.size() / 2 + 1)), 0) << "read in the middle of the drawing";
    EXPECT_EQ(mismatches(image, reference(ops.size())), 0) << "after the drawing";
  }
}

namespace {

using namespace wintest;

// The device pixels of one colour, found row by row: for each device row that
// holds any, the runs of consecutive pixels as (start, length).
struct Runs {
  std::vector<int> rows;
  std::vector<std::vector<std::pair<int, int>>> runs;  // per row in `rows`
};

Runs RunsOf(const QImage& img, QRgb colour, bool alongRows) {
  Runs out;
  const int lines = alongRows ? img.height() : img.width();
  const int length = alongRows ? img.width() : img.height();
  for (int l = 0; l < lines; ++l) {
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < length; ++i) {
      const QRgb px = (alongRows ? img.pixel(i, l) : img.pixel(l, i)) | 0xFF000000u;
      if (px != colour) continue;
      if (!runs.empty() && runs.back().first + runs.back().second == i) {
        ++runs.back().second;
      } else {
        runs.emplace_back(i, 1);
      }
    }
    if (runs.empty()) continue;
    out.rows.push_back(l);
    out.runs.push_back(std::move(runs));
  }
  return out;
}

class ScaledDrawing : public WinTest {};

// At a fractional device-pixel ratio every line is one even width along its
// whole length wherever it lies, and a dotted line is one regular pattern:
// equal dots, spaced by the ratio's share of two logical pixels.
TEST_F(ScaledDrawing, FractionalRatiosKeepOneWidthAndARegularPattern) {
  struct Case {
    qreal ratio;
    int thick, dot;  // device pixels across a line, along one dot
    std::set<int> spacing;  // device pixels from one dot's start to the next
  };
  const Case cases[] = {{1.25, 1, 1, {2, 3}}, {1.5, 2, 1, {3}}, {1.75, 2, 1, {3, 4}}};
  const QRgb red = qRgb(255, 0, 0);
  for (const Case& c : cases) {
    for (bool horizontal : {true, false}) {
      for (bool alternate : {true, false}) {
        for (LONG at : {40, 41, 42, 43}) {
          SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << (horizontal ? " horizontal" : " vertical")
                                          << (alternate ? " dotted" : " solid") << " at " << at);
          const HWND hwnd = 0x7E000000 + static_cast<HWND>(at);
          plat::CreateSurface(hwnd, 160, 120, c.ratio);
          const HPS hps = WinGetPS(hwnd);
          RECTL all{0, 0, 160, 120};
          WinFillRect(hps, &all, CLR_PALEGRAY);
          GpiSetColor(hps, CLR_RED);
          GpiSetLineType(hps, alternate ? LINETYPE_ALTERNATE : LINETYPE_SOLID);
          POINTL from = horizontal ? POINTL{11, at} : POINTL{at, 11};
          POINTL to = horizontal ? POINTL{101, at} : POINTL{at, 101};
          GpiMove(hps, &from);
          GpiLine(hps, &to);
          WinReleasePS(hps);
          const QImage img = plat::GrabClientImage(hwnd);
          plat::DropSurface(hwnd);

          const Runs r = RunsOf(img, red, horizontal);
          ASSERT_EQ(static_cast<int>(r.rows.size()), c.thick) << "the line's width";
          EXPECT_EQ(r.rows.back() - r.rows.front() + 1, c.thick) << "one band of device pixels";
          for (size_t i = 1; i < r.runs.size(); ++i) EXPECT_EQ(r.runs[i], r.runs[0]) << "the same on every row";
          const std::vector<std::pair<int, int>>& runs = r.runs[0];
          if (!alternate) {
            ASSERT_EQ(runs.size(), 1u);
            continue;
          }
          ASSERT_EQ(runs.size(), 46u) << "pixels 0, 2 ... 90 of the line";
          std::set<int> lengths, spacing;
          for (size_t i = 0; i < runs.size(); ++i) {
            lengths.insert(runs[i].second);
            if (i > 0) spacing.insert(runs[i].first - runs[i - 1].first);
          }
          EXPECT_EQ(lengths, std::set<int>{c.dot});
          EXPECT_EQ(spacing, c.spacing);
        }
      }
    }
  }
}


class KeptDrawing : public WinTest {
 protected:
  void TearDown() override {
    plat::KeepDrawing(true);
    WinTest::TearDown();
  }
};

// Drawing kept and written band by band of rows gives every device pixel that
// drawing each operation at once gives, read in the middle of a drawing and
// after it: a plot's clearing, grid, labels, dense bins' lines, runs of
// columns filled as one over and under lines, dotted lines and texts, more
// lines than are kept at a time and a slanted overlay, and random fills, boxes,
// lines, texts and pixel blocks over them,
// at odd sizes, across band boundaries and the image's edges, at ratios 1, 2
// and 3 (and 1.5, where nothing is kept).
TEST_F(KeptDrawing, GivesThePixelsOfEveryOperationDrawnAtOnce) {
  struct Case {
    int width, height;
    qreal ratio;
  };
  const Case cases[] = {{301, 203, 1.0}, {2560, 90, 1.0}, {1280, 50, 2.0}, {151, 97, 2.0},
                        {77, 45, 3.0},   {160, 99, 1.5},  {1, 1, 1.0}};
  const uint32_t block[4 * 3] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u, 0xFF111111u, 0xFF222222u,
                                 0xFF333333u, 0xFF444444u, 0xFF555555u, 0xFF666666u, 0xFF777777u, 0xFF888888u};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.ratio);
    const LONG w = c.width, h = c.height;
    // One drawing, the same operations for either way of writing them.
    auto draw = [&](HWND hwnd, QImage* middle) {
      unsigned seed = 2024;
      auto next = [&seed](LONG mod) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<LONG>((seed >> 8) % static_cast<unsigned>(std::max<LONG>(1, mod)));
      };
      const HPS hps = WinGetPS(hwnd);
      RECTL all{0, 0, w, h};
      WinFillRect(hps, &all, CLR_PALEGRAY);
      GpiSetColor(hps, CLR_PINK);
      MoveTo(hps, 2, 2);
      GpiBox(hps, DRO_OUTLINE, std::array<POINTL, 1>{POINTL{w - 3, h - 3}}.data(), 0, 0);
      GpiSetLineType(hps, LINETYPE_ALTERNATE);
      for (LONG y = 3; y < h; y += 17) {
        MoveTo(hps, 2, y);
        LineTo(hps, w - 3, y);
      }
      GpiSetLineType(hps, LINETYPE_SOLID);
      for (LONG x = 0; x < w; x += 40) {
        // A line, a label across it, and the line on over the label.
        const POINTL at{x - 6, next(h)};
        GpiSetColor(hps, CLR_PINK);
        MoveTo(hps, x, 2);
        LineTo(hps, x, at.y);
        GpiSetColor(hps, CLR_DARKBLUE);
        GpiCharStringAt(hps, &at, 2, "17");
        GpiSetColor(hps, CLR_PINK);
        MoveTo(hps, x, at.y);
        LineTo(hps, x, h - 3);
      }
      // Bins' lines, several to a column, from the bottom to random heights
      // and past the top; then the overlay through their tops.
      GpiSetColor(hps, CLR_BLUE);
      std::vector<POINTL> tops;
      for (LONG i = 0; i < 3 * w; ++i) {
        const LONG x = i / 3, top = next(8) == 0 ? h + 4 : next(h);
        MoveTo(hps, x, i % 5 == 0 ? -2 : 0);
        LineTo(hps, x, top);
        if (i % 7 == 0) tops.push_back(POINTL{x, top});
      }
      // Neighbouring columns of one height as one fill, as the logarithmic
      // axis draws them, over those lines, some from the bottom and some
      // not, of random heights (across bands); under dotted lines, texts and
      // lines, and then fills over those and partly over each other.
      for (LONG x = 0; x < w;) {
        const LONG cols = 1 + next(12), from = next(4) == 0 ? next(h / 2 + 1) : 0;
        RECTL r{x, from, x + cols, next(h + 4)};
        WinFillRect(hps, &r, next(3) == 0 ? CLR_RED : CLR_BLUE);
        x += cols + next(3);
      }
      GpiSetColor(hps, CLR_PINK);
      GpiSetLineType(hps, LINETYPE_ALTERNATE);
      for (LONG x = 5; x < w; x += 23) {
        MoveTo(hps, x, 0);
        LineTo(hps, x, h - 1);
      }
      GpiSetLineType(hps, LINETYPE_SOLID);
      for (LONG x = 11; x < w; x += 29) {
        MoveTo(hps, x, next(h));
        LineTo(hps, x, next(h));
      }
      GpiSetColor(hps, CLR_DARKBLUE);
      for (LONG x = 0; x < w; x += 37) {
        const POINTL at{x, next(h)};
        GpiCharStringAt(hps, &at, 3, "1.5");
      }
      for (LONG x = 0; x < w; x += 1 + next(30)) {
        const LONG y = next(h);
        RECTL r{x, y, x + 1 + next(20), y + next(h)};
        WinFillRect(hps, &r, next(2) == 0 ? CLR_GREEN : CLR_BLUE);
      }
      // More short lines than are kept at a time, of two colours by turns
      // so that none merge with the one before.
      for (int i = 0; i < 17000; ++i) {
        GpiSetColor(hps, i % 2 == 0 ? CLR_RED : CLR_BLUE);
        const LONG x = next(w), y = next(h);
        MoveTo(hps, x, y);
        LineTo(hps, x, y + next(3));
      }
      if (middle != nullptr) *middle = plat::GrabClientImage(hwnd);
      GpiSetColor(hps, CLR_DARKGREEN);
      if (!tops.empty()) GpiMove(hps, &tops[0]);
      for (const POINTL& p : tops) GpiLine(hps, &p);
      // Anything over it, each kind in turn.
      const LONG colours[] = {CLR_RED, CLR_GREEN, CLR_BLUE, CLR_DARKBLUE, CLR_PINK};
      for (int k = 0; k < 60; ++k) {
        GpiSetColor(hps, colours[next(5)]);
        GpiSetLineType(hps, next(2) == 0 ? LINETYPE_SOLID : LINETYPE_ALTERNATE);
        const POINTL a{next(w + 20) - 10, next(h + 20) - 10}, b{next(w + 20) - 10, next(h + 20) - 10};
        switch (k % 6) {
          case 0: {
            RECTL r{a.x, a.y, b.x, b.y};
            WinFillRect(hps, &r, colours[next(5)]);
            break;
          }
          case 1:
            GpiMove(hps, &a);
            GpiBox(hps, next(2) == 0 ? DRO_OUTLINE : DRO_OUTLINE | 1, &b, 0, 0);
            break;
          case 2:
            MoveTo(hps, a.x, a.y);
            LineTo(hps, next(2) == 0 ? a.x : b.x, next(2) == 0 ? a.y : b.y);
            break;
          case 3:
            GpiMove(hps, &a);
            GpiLine(hps, &b);
            break;
          case 4:
            GpiCharStringAt(hps, &a, 8, "Freq/kHz");
            break;
          default:
            GpiDrawPixels(hps, a.x, a.y, 4, 3, block, 4);
            break;
        }
      }
      WinReleasePS(hps);
    };
    QImage kept[2], middle[2];
    for (int keep = 0; keep < 2; ++keep) {
      plat::KeepDrawing(keep == 1);
      const HWND hwnd = 0x7B000000 + static_cast<HWND>(n++);
      plat::CreateSurface(hwnd, c.width, c.height, c.ratio);
      draw(hwnd, &middle[keep]);
      kept[keep] = plat::GrabClientImage(hwnd);
      plat::DropSurface(hwnd);
    }
    ASSERT_FALSE(kept[1].isNull());
    ASSERT_EQ(kept[1].size(), kept[0].size());
    auto differ = [](const QImage& a, const QImage& b) {
      int bad = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) bad += (a.pixel(x, y) | 0xFF000000u) != (b.pixel(x, y) | 0xFF000000u);
      return bad;
    };
    EXPECT_EQ(differ(middle[1], middle[0]), 0) << "pixels differ in the middle of the drawing";
    EXPECT_EQ(differ(kept[1], kept[0]), 0) << "pixels differ after the drawing";
  }
}

}  // namespace
