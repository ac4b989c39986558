/*
 * Checks the picture table against a fixed list: the entries present, icon or bitmap, size, number
 * of colours, transparency and colours that must appear. Each picture is read twice, first the XPM
 * header by sscanf and then the whole picture through QImage, so the stated and the decoded size
 * have to agree. The fixture starts a QGuiApplication, offscreen unless the environment names a
 * platform, before the test runs.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <map>
#include <set>

#include "resources/ids.h"
#include "resources/module.h"

namespace {

// Qt keeps a reference to argc and uses argv as long as the application lives, so both have static
// storage.
int argc = 1;
char arg0[] = "pictures_test";
char* argv[] = {arg0, nullptr};

class Pictures : public ::testing::Test {
 protected:
  // The platform has to be chosen before the application object is made, because Qt reads the
  // variable while constructing it.
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QGuiApplication::instance() == nullptr) app_ = new QGuiApplication(argc, argv);
  }
  static QGuiApplication* app_;
};
QGuiApplication* Pictures::app_ = nullptr;

const PictureDef* Find(ULONG id) {
  for (const PictureDef& p : speko_res::kPictures)
    if (p.id == id) return &p;
  return nullptr;
}

QRgb Rgb(unsigned rgb) { return qRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }
constexpr unsigned kRed = 0xD00000, kGreen = 0x00C000, kBlue = 0x0040E0, kBlack = 0x000000;

TEST_F(Pictures, EveryPictureIsThereAndReadable) {
  struct Case {
    ULONG id;
    bool bitmap;
    std::set<unsigned> colours;  // colours the picture must show
  };
  const Case cases[] = {
      {ID_MAINWINDOW, false, {kBlue, kRed, kGreen}},
      {ID_SPECTROGRAM, false, {0xFFF0A0, 0x2A1040}},
      {IDI_WINDOW_RECTANGLE, false, {kBlue, kRed}},
      {IDI_WINDOW_HAMMING, false, {kBlue, kRed}},
      {IDI_WINDOW_BARTLETT, false, {kBlue, kRed}},
      {IDI_WINDOW_BLACKMAN, false, {kBlue, kRed}},
      {IDI_SQUARE, false, {kGreen, kRed, kBlack}},
      {IDI_PULSE, false, {kGreen, kRed, kBlack}},
      {IDI_TRIANGLE, false, {kGreen, kRed, kBlack}},
      {IDI_SAWTOOTH, false, {kGreen, kRed, kBlack}},
      {IDI_LINEIN, false, {}},
      {IDI_MICROPHONE, false, {}},
      {IDI_MONITOR, false, {}},
      {IDBM_PRODUCT, true, {}},
  };
  // A picture added to the table makes this fail until it has a row above.
  EXPECT_EQ(speko_res::kPictures.size(), std::size(cases));
  for (const Case& c : cases) {
    const PictureDef* p = Find(c.id);
    ASSERT_NE(p, nullptr) << "picture " << c.id;
    EXPECT_EQ(p->bitmap, c.bitmap) << "picture " << c.id;
    ASSERT_NE(p->xpm, nullptr) << "picture " << c.id;

    int w = 0, h = 0, colours = 0, perPixel = 0;
    // sscanf returns how many numbers it read, so a header with fewer than four stops the test.
    ASSERT_EQ(std::sscanf(p->xpm[0], "%d %d %d %d", &w, &h, &colours, &perPixel), 4) << "picture " << c.id;
    const int size = c.bitmap ? 80 : 32;
    EXPECT_EQ(w, size) << "picture " << c.id;
    EXPECT_EQ(h, size) << "picture " << c.id;
    EXPECT_LE(colours, 16) << "picture " << c.id;
    EXPECT_EQ(perPixel, 1) << "picture " << c.id;

    const QImage image(p->xpm);
    ASSERT_FALSE(image.isNull()) << "picture " << c.id;
    ASSERT_EQ(image.size(), QSize(size, size)) << "picture " << c.id;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::set<QRgb> seen;
    int transparent = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const QRgb px = argb.pixel(x, y);
        if (qAlpha(px) == 0) {
          ++transparent;
        } else {
          // Transparent pixels are counted apart, so the limit of 16 applies to visible colours;
          // forcing alpha to 255 makes the values comparable with those of Rgb.
          seen.insert(px | 0xff000000u);
        }
      }
    EXPECT_LE(seen.size(), 16u) << "picture " << c.id;
    if (c.bitmap) {
      EXPECT_EQ(transparent, 0) << "the bitmap has no transparent pixels";
    } else {
      EXPECT_GT(transparent, 0) << "icon " << c.id << " has no transparent pixels";
      // At least an eighth must be visible: 128 of an icon's 1024 pixels.
      EXPECT_GE(size * size - transparent, size * size / 8) << "icon " << c.id << " is nearly empty";
    }
    for (unsigned colour : c.colours)
      EXPECT_TRUE(seen.count(Rgb(colour))) << "picture " << c.id << " lacks colour " << std::hex << colour;
  }
}

}  // namespace
