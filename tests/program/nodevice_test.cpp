// The program on a machine without a sound device: the device error box for
// the open (the device keeps its configuration for later, so that one box is
// all), then the notice, and the test signals still drawn.
#include "program/program_support.h"

namespace progtest {
namespace {

TEST(ProgramWithoutDevice, ShowsTheDeviceErrorOfTheOpenOnceAndRunsTheTestSignals) {
  SoundHomeForProcess(false);
  TempDir work("work");
  Session s(work.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitHoldOff());
    const QImage img = s.NextDrawing();
    ASSERT_FALSE(img.isNull());
    const int w = img.width(), h = img.height();
    EXPECT_EQ(PixelAt(img, w - 10, h - 10), kPink);
    // The square wave's fundamental, the largest line, reaches the top.
    const int k = 3000 * 512 / 44100;
    EXPECT_TRUE(PixelAt(img, 50 + ((w - 60) * k) / 256, h - 10) == kBlue ||
                PixelAt(img, 50 + ((w - 60) * (k + 1)) / 256, h - 10) == kBlue);
  });
  EXPECT_EQ(status, 0);

  const auto boxes = s.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (size_t i : {0u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i].title, "Multimediasystem error:");
    EXPECT_EQ(boxes[i].style, 0x4000u);
    EXPECT_EQ(boxes[i].idWindow, 0u);
    EXPECT_EQ(boxes[i].parent, HWND_DESKTOP);
    EXPECT_NE(boxes[i].owner, HWND_DESKTOP);  // the main window's client
    EXPECT_FALSE(boxes[i].text.empty());
    EXPECT_LT(boxes[i].text.size(), 128u);
  }
  EXPECT_EQ(boxes[0].text.rfind("The wave-audio device could not be opened", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[1].idWindow, 9902u);
  // The settings are saved all the same.
  EXPECT_EQ(KeysOf(ReadProfile(work / "SPEKO.INI")), kSavedKeys);
}

}  // namespace
}  // namespace progtest
