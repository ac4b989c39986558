// The rasteriser alone, on a plain image: which device pixels each line, box
// and fill sets, at a device-pixel ratio of 1, 2 and 1.5. Pixels are given in
// device coordinates with y counted upwards from the bottom row, so at a
// ratio of 1 they are the logical ones.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <vector>

#include "win/raster.h"

namespace {

using plat::Raster;

// Each table row draws on a fresh gray image through a Raster, and the image is then read back and
// compared with what the row expects. The total of red pixels and the listed positions work
// together: the total catches stray pixels that no list mentions, the positions catch a right
// number in the wrong place. A second test hands Raster an image or a size with nothing in it and
// expects ok() to be false and drawing calls to do no harm. Both tests share the two colours and
// the logical size.
constexpr QRgb kGray = qRgb(204, 204, 204);
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr int kW = 20, kH = 10;  // logical size of every image

struct Px {
  int x, y;
};

// The draw function works in logical coordinates, while count, set and clear are in device pixels,
// so at a ratio other than 1 the numbers differ. A logical line from x 2 to 5 at ratio 1.5 covers
// device columns 3 to 8 in two rows, 6 x 2 = 12 pixels.
struct Case {
  const char* what;
  double ratio;
  std::function<void(Raster&)> draw;
  int count;               // red device pixels in all
  std::vector<Px> set;     // some of them
  std::vector<Px> clear;   // pixels left gray
};

TEST(Raster, SetsExactlyTheDevicePixelsOfLinesBoxesAndFills) {
  const bool solid = false, alt = true;
  // The alternate outline shows how a count is found: a box 5 wide and 4 high has 2 x 5 + 2 x 4 -
  // 4 = 14 outline pixels, and every other one gives 7. The pattern runs on round the corners, so
  // (6, 5), the seventh step from (2, 2), stays gray and (5, 5) is red.
  const Case cases[] = {
      {"horizontal line, both ends", 1, [&](Raster& r) { r.Line(2, 3, 7, 3, solid, kRed); }, 6,
       {{2, 3}, {7, 3}}, {{1, 3}, {8, 3}, {4, 2}, {4, 4}}},
      {"vertical line drawn downwards, both ends", 1, [&](Raster& r) { r.Line(5, 8, 5, 2, solid, kRed); }, 7,
       {{5, 8}, {5, 2}}, {{5, 9}, {5, 1}}},
      {"slanted line: halves rounded away from the start", 1, [&](Raster& r) { r.Line(0, 0, 4, 2, solid, kRed); },
       5, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}, {{1, 0}, {3, 1}}},
      {"slanted line, steep and backwards", 1, [&](Raster& r) { r.Line(10, 8, 8, 0, solid, kRed); }, 9,
       {{10, 8}, {8, 0}, {9, 4}}, {{10, 0}, {8, 8}}},
      {"alternate: every other pixel from the first", 1, [&](Raster& r) { r.Line(1, 4, 9, 4, alt, kRed); }, 5,
       {{1, 4}, {3, 4}, {9, 4}}, {{2, 4}, {8, 4}, {10, 4}}},
      {"alternate, slanted", 1, [&](Raster& r) { r.Line(0, 0, 4, 4, alt, kRed); }, 3,
       {{0, 0}, {2, 2}, {4, 4}}, {{1, 1}, {3, 3}}},
      {"alternate starting off the image keeps its phase", 1, [&](Raster& r) { r.Line(-3, 5, 5, 5, alt, kRed); }, 3,
       {{1, 5}, {3, 5}, {5, 5}}, {{0, 5}, {2, 5}, {4, 5}}},
      {"clipped at the left and right edges", 1,
       [&](Raster& r) { r.Line(-2000000000, 9, 2000000000, 9, solid, kRed); }, kW, {{0, 9}, {kW - 1, 9}}, {}},
      {"clipped at the bottom and top edges", 1, [&](Raster& r) { r.Line(kW - 1, -5, kW - 1, 50, solid, kRed); },
       kH, {{kW - 1, 0}, {kW - 1, kH - 1}}, {}},
      {"wholly outside", 1, [&](Raster& r) { r.Line(-5, -1, 30, -1, solid, kRed); }, 0, {}, {}},
      {"box outline, corners included", 1, [&](Raster& r) { r.Box(2, 2, 6, 5, false, true, solid, kRed); }, 14,
       {{2, 2}, {6, 2}, {6, 5}, {2, 5}, {4, 2}, {6, 3}}, {{3, 3}, {5, 4}, {1, 2}, {7, 5}, {2, 6}}},
      {"alternate box outline: one pattern counter-clockwise from the lower left", 1,
       [&](Raster& r) { r.Box(2, 2, 6, 5, false, true, alt, kRed); }, 7,
       {{2, 2}, {4, 2}, {6, 2}, {6, 4}, {5, 5}, {3, 5}, {2, 4}}, {{3, 2}, {6, 3}, {6, 5}, {2, 5}, {2, 3}}},
      {"flat box is its line", 1, [&](Raster& r) { r.Box(3, 7, 8, 7, false, true, solid, kRed); }, 6,
       {{3, 7}, {8, 7}}, {{3, 6}, {3, 8}}},
      {"filled box, corners included", 1, [&](Raster& r) { r.Box(2, 2, 4, 3, true, false, solid, kRed); }, 6,
       {{2, 2}, {4, 3}}, {{5, 3}, {2, 4}}},
      {"fill excludes its right and top", 1, [&](Raster& r) { r.Fill(3, 1, 6, 4, kRed); }, 9, {{3, 1}, {5, 3}},
       {{6, 3}, {5, 4}, {2, 1}, {3, 0}}},
      {"fill clipped to the image", 1, [&](Raster& r) { r.Fill(-5, -5, 100, 100, kRed); }, kW * kH,
       {{0, 0}, {kW - 1, kH - 1}}, {}},
      {"ratio 2: a pixel is a 2 x 2 block", 2, [&](Raster& r) { r.Line(1, 1, 1, 1, solid, kRed); }, 4,
       {{2, 2}, {3, 3}}, {{1, 2}, {4, 2}, {2, 1}, {2, 4}}},
      {"ratio 2: a line is two device rows thick", 2, [&](Raster& r) { r.Line(1, 0, 3, 0, solid, kRed); }, 12,
       {{2, 0}, {7, 1}}, {{1, 0}, {8, 0}, {2, 2}}},
      {"ratio 2: alternate dots are 2 x 2 blocks", 2, [&](Raster& r) { r.Line(0, 2, 4, 2, alt, kRed); }, 12,
       {{0, 4}, {1, 5}, {4, 4}, {9, 5}}, {{2, 4}, {3, 5}, {10, 4}}},
      {"ratio 2: a fill covers whole blocks", 2, [&](Raster& r) { r.Fill(1, 1, 3, 2, kRed); }, 8,
       {{2, 2}, {5, 3}}, {{6, 2}, {2, 4}}},
      {"ratio 1.5: a line is two device pixels thick", 1.5, [&](Raster& r) { r.Line(2, 3, 5, 3, solid, kRed); },
       12, {{3, 4}, {3, 5}, {8, 4}, {8, 5}}, {{2, 4}, {9, 4}, {3, 3}, {3, 6}}},
      {"ratio 1.5: alternate is 1 on, 2 off", 1.5, [&](Raster& r) { r.Line(0, 3, 6, 3, alt, kRed); }, 8,
       {{0, 4}, {3, 4}, {6, 5}, {9, 5}}, {{1, 4}, {2, 4}, {4, 5}, {5, 5}}},
      {"ratio 1.5: neighbouring fills leave no gap", 1.5,
       [&](Raster& r) {
         // The shared edge at logical 1 falls on device 1.5, so both fills must round it alike.
         // Otherwise a gray column would remain among the three that have to be red.
         r.Fill(0, 0, 1, kH, kRed);
         r.Fill(1, 0, 2, kH, kRed);
       },
       3 * 15, {{0, 0}, {2, 14}}, {{3, 0}}},
      {"ratio 1.5: a fill to the edges covers the image", 1.5, [&](Raster& r) { r.Fill(0, 0, kW, kH, kRed); },
       30 * 15, {{29, 14}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ratio 1.5 gives 30 x 15 device pixels, the size behind the totals of the last cases.
    const int dw = static_cast<int>(std::lround(kW * c.ratio)), dh = static_cast<int>(std::lround(kH * c.ratio));
    QImage image(dw, dh, QImage::Format_RGB32);
    image.fill(kGray);
    image.setDevicePixelRatio(c.ratio);
    Raster r(image, kW, kH);
    // A failure here ends the whole test, not just this case.
    ASSERT_TRUE(r.ok());
    c.draw(r);
    // Image rows count from the top, so y is turned over: with 15 rows, y 4 reads row 10. Alpha is
    // forced to opaque because the qRgb constants carry it.
    auto at = [&](const Px& p) { return image.pixel(p.x, dh - 1 - p.y) | 0xFF000000u; };
    int count = 0;
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        const QRgb px = at({x, y});
        // A blended edge pixel would be neither colour and would slip past the red count.
        EXPECT_TRUE(px == kRed || px == kGray) << "only the two colours, at " << x << "," << y;
        count += px == kRed;
      }
    }
    EXPECT_EQ(count, c.count);
    for (const Px& p : c.set) EXPECT_EQ(at(p), kRed) << "set at " << p.x << "," << p.y;
    for (const Px& p : c.clear) EXPECT_EQ(at(p), kGray) << "clear at " << p.x << "," << p.y;
  }
}

TEST(Raster, AnEmptyImageOrSizeDrawsNothing) {
  QImage empty;
  Raster none(empty, kW, kH);
  EXPECT_FALSE(none.ok());
  // Without pixels to write to, these calls must simply return.
  none.Line(0, 0, 5, 5, false, kRed);
  none.Fill(0, 0, kW, kH, kRed);
  QImage image(kW, kH, QImage::Format_RGB32);
  image.fill(kGray);
  Raster zero(image, 0, kH);
  EXPECT_FALSE(zero.ok());
  // A fill of this size would reach the corner pixel, so reading that one is enough to notice it.
  zero.Fill(0, 0, kW, kH, kRed);
  EXPECT_EQ(image.pixel(0, 0) | 0xFF000000u, kGray);
}

}  // namespace
