// The program on a machine without a sound device: the device error box for
// the open (the device keeps its configuration for later, so that one box is
// all), then the notice, and the test signals still drawn.
#include <filesystem>

#include "core/texts.h"
#include "platform/winuser.h"
#include "program/program_support.h"
#include "resources/ids.h"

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
    EXPECT_EQ(boxes[i].title, std::string(Text(TextRow::DeviceErrorTitle)));
    EXPECT_EQ(boxes[i].style, 0x4000u);
    EXPECT_EQ(boxes[i].idWindow, 0u);
    EXPECT_EQ(boxes[i].parent, HWND_DESKTOP);
    EXPECT_NE(boxes[i].owner, HWND_DESKTOP);  // the main window's client
    EXPECT_FALSE(boxes[i].text.empty());
    EXPECT_LT(boxes[i].text.size(), 128u);
  }
  EXPECT_EQ(boxes[0].text.rfind(SettingsRecord::Language == 0 ? "Das Audiogerät konnte nicht geöffnet werden"
                                                               : "The wave-audio device could not be opened",
                                0),
            0u)
      << boxes[0].text;
  EXPECT_EQ(boxes[1].idWindow, 9902u);
  // The settings are saved all the same.
  EXPECT_EQ(KeysOf(ReadProfile(work / "SPEKO.INI")), kSavedKeys);
}

// The microphone chosen, but no device: every frame is one never recorded.
// The readout says so in place of a tallest line, and Save spectrum refuses
// with a message instead of writing zeros labelled as a recording.
TEST(ProgramWithoutDevice, AFrameNeverRecordedReadsSoAndIsNotSaved) {
  SoundHomeForProcess(false);
  TempDir work("work");
  WriteProfile(work / "SPEKO.INI", DefaultProfile({{"InputFn", 6}, {"DisplayDelay", 100}}));
  Session s(work.path());
  bool dialogAsked = false;
  PlatformSetFileDialogHook([&](const FileDialogRequest&) {
    dialogAsked = true;
    return std::string(work / "never.csv");
  });
  std::string tip;
  const int status = s.Run([&](Session& s) {
    tip = TipOverThePlot(s);
    ASSERT_FALSE(tip.empty());
    ASSERT_TRUE(s.Post(WM_COMMAND, MPFROMSHORT(IDM_SAVE_SPECTRUM), MPFROM2SHORT(CMDSRC_MENU, 0)));
    ASSERT_TRUE(s.WaitBoxes(IDMB_NOTHING_TO_SAVE, 1));
  });
  PlatformSetFileDialogHook({});
  EXPECT_EQ(status, 0);
  const std::string none = Text(TextRow::NoFrameYet);
  EXPECT_EQ(tip.substr(tip.find('\n') + 1), none) << tip;
  EXPECT_FALSE(dialogAsked);
  EXPECT_FALSE(std::filesystem::exists(work / "never.csv"));
  for (const auto& b : s.Boxes()) {
    if (b.idWindow == IDMB_NOTHING_TO_SAVE) {
      EXPECT_NE(b.text.find(none), std::string::npos) << b.text;
    }
  }
}

}  // namespace
}  // namespace progtest
