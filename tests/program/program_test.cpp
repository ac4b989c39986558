// The whole program in the test's process: start-up with and without a
// profile, the frames it draws, the exit confirmation, the frame's close,
// resizing, shutdown during a recording and during the hold-off, and a failed
// buffer allocation. The sound device is ALSA's file plugin.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "core/texts.h"
#include "platform/dos.h"
#include "platform/mci.h"
#include "platform/mci_testing.h"
#include "platform/win_testing.h"
#include "program/program_support.h"
#include "resources/ids.h"

namespace progtest {
namespace {

constexpr const char kNotice[] =
    "SPEKO.INI\n\nDatei konnte nicht gefunden werden, benutze Voreinstellungen!\n"
    "File not found, will be created with default values!\n";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = SoundHomeForProcess(true);
    signal(SIGPIPE, SIG_IGN);  // the recording test's feeder writes into a pipe
  }
  std::string Ini() const { return work_ / "SPEKO.INI"; }

  std::string home_;
  TempDir work_{"work"};
};

// Column of bin k in a client W pixels wide at N = 512.
int BinColumn(int w, int k) { return 50 + ((w - 60) * k) / 256; }

TEST_F(ProgramTest, FirstStartShowsTheNoticeAndDrawsTheSquareWaveAndSavesTheDefaults) {
  Session s(work_.path());
  SWP shown{};
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitHoldOff());  // a computed frame has been drawn
    const QImage img = s.NextDrawing();
    ASSERT_FALSE(img.isNull());
    const int w = img.width(), h = img.height();
    ASSERT_GT(w, 300);
    ASSERT_GT(h, 200);
    EXPECT_EQ(PixelAt(img, w - 3, h - 3), kPaleGray);
    EXPECT_EQ(PixelAt(img, 20, h - 40), kPaleGray);
    for (auto [x, y] : {std::pair{49, 49}, {w - 10, 49}, {49, h - 10}, {w - 10, h - 10}, {49, h / 2}, {w / 2, 49}}) {
      EXPECT_EQ(PixelAt(img, x, y), kPink) << "frame at " << x << "," << y;
    }
    // The harmonics stand in the column of bin f*N/Fa, truncated, or the
    // next one; the fundamental, the largest line, reaches the frame's top.
    const int upper = 50 + (h - 60) / 10;  // above the leakage of the window
    for (int f : {3000, 9000, 15000, 21000}) {
      const int k = f * 512 / 44100;
      EXPECT_TRUE(BlueInColumn(img, BinColumn(w, k), upper, h - 10) ||
                  BlueInColumn(img, BinColumn(w, k + 1), upper, h - 10))
          << "no line at " << f << " Hz";
    }
    const int k3 = 3000 * 512 / 44100;
    EXPECT_TRUE(PixelAt(img, BinColumn(w, k3), h - 10) == kBlue || PixelAt(img, BinColumn(w, k3 + 1), h - 10) == kBlue);
    // The even harmonics are not in a square wave.
    for (int f : {6000, 12000, 18000}) {
      const int k = f * 512 / 44100;
      for (int kk : {k, k + 1}) EXPECT_FALSE(BlueInColumn(img, BinColumn(w, kk), upper, h - 11)) << f << " Hz";
    }
    const std::string expected = SettingsRecord::Language == 0 ? "Fast Fourier Transformation von 512 Abtastwerten"
                                                               : "Fast Fourier Transformation of 512 Samples";
    EXPECT_EQ(s.Title(), expected);
    shown = s.FramePos();
  });
  EXPECT_EQ(status, 0);

  const auto boxes = s.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].idWindow, 9902u);
  EXPECT_EQ(boxes[0].text, kNotice);
  EXPECT_EQ(boxes[0].title, "");
  EXPECT_EQ(boxes[0].style, 0x37u);
  EXPECT_EQ(boxes[0].parent, HWND_DESKTOP);
  EXPECT_EQ(boxes[0].owner, HWND_DESKTOP);

  const auto ini = ReadProfile(Ini());
  EXPECT_EQ(KeysOf(ini), kSavedKeys);
  const auto defaults = DefaultProfile();
  for (size_t i = 0; i + 1 < defaults.size() && i < ini.size(); ++i) {
    EXPECT_EQ(ini[i].second, defaults[i].second) << ini[i].first;
  }
  const auto* swp = Find(ini, "SWP");
  ASSERT_NE(swp, nullptr);
  ASSERT_EQ(swp->size(), 36u);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(*swp, 4)), shown.cy);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(*swp, 8)), shown.cx);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(*swp, 12)), shown.y);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(*swp, 16)), shown.x);
}

TEST_F(ProgramTest, ExitAnsweredNoGoesOnYesEndsAndTheNextStartRestoresThePosition) {
  int exitAnswers = 0;
  Session first(work_.path());
  first.SetAnswer([&](const MessageBoxRequest& r) -> ULONG {
    if (r.idWindow != IDMB_EXIT) return MBID_ENTER;
    return ++exitAnswers == 1 ? MBID_NO : MBID_YES;
  });
  SWP placed{};
  const int status = first.Run([&](Session& s) {
    ASSERT_TRUE(s.SetFramePos(130, 90, 700, 450, SWP_MOVE | SWP_SIZE));
    placed = s.FramePos();
    EXPECT_EQ(placed.cx, 700);
    EXPECT_EQ(placed.cy, 450);

    ASSERT_TRUE(s.Post(WM_COMMAND, MPFROMSHORT(IDM_EXIT), MPFROM2SHORT(CMDSRC_MENU, FALSE)));
    ASSERT_TRUE(s.WaitBoxes(IDMB_EXIT, 1));
    // Answered No: the program draws on and has saved nothing.
    EXPECT_TRUE(s.WaitFrames(s.frames() + 2));
    EXPECT_TRUE(s.running());
    EXPECT_FALSE(std::filesystem::exists(Ini()));

    ASSERT_TRUE(s.Post(WM_COMMAND, MPFROMSHORT(IDM_EXIT), MPFROM2SHORT(CMDSRC_MENU, FALSE)));
    EXPECT_TRUE(s.WaitEnded()) << "Yes did not end the program";
  });
  EXPECT_EQ(status, 0);
  const auto boxes = first.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(boxes[i].idWindow, IDMB_EXIT);
    EXPECT_EQ(boxes[i].text, Text(TextRow::ExitQuestion));
    EXPECT_EQ(boxes[i].title, "");
    EXPECT_EQ(boxes[i].style, 0x2014u);
    EXPECT_EQ(boxes[i].parent, HWND_DESKTOP);
    EXPECT_NE(boxes[i].owner, HWND_DESKTOP);
  }

  const auto ini = ReadProfile(Ini());
  ASSERT_EQ(KeysOf(ini), kSavedKeys);
  const auto& swp = *Find(ini, "SWP");
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 4)), 450);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 8)), 700);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 12)), placed.y);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 16)), placed.x);

  // The next start reads the profile: no notice, the window where it was.
  Session second(work_.path());
  const int status2 = second.Run([&](Session& s) {
    const SWP now = s.FramePos();
    EXPECT_EQ(now.x, placed.x);
    EXPECT_EQ(now.y, placed.y);
    EXPECT_EQ(now.cx, 700);
    EXPECT_EQ(now.cy, 450);
  });
  EXPECT_EQ(status2, 0);
  EXPECT_TRUE(second.Boxes().empty());
}

TEST_F(ProgramTest, FramesCloseEndsWithoutConfirmationAndSavesTheSettingsInForce) {
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 100}, {"N", 2048}, {"Log", 1}, {"Fenster_Funktion", 3}}));
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    EXPECT_TRUE(s.WaitFrames(2));
    const std::string digits = s.Title();
    EXPECT_NE(digits.find(" 2048 "), std::string::npos) << digits;
    Settings.Gain = 90;  // as the level dialog would
    ASSERT_TRUE(s.Post(WM_CLOSE));
    EXPECT_TRUE(s.WaitEnded());
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(s.Boxes().empty());
  const auto ini = ReadProfile(Ini());
  ASSERT_EQ(KeysOf(ini), kSavedKeys);
  EXPECT_EQ(FromLe32(*Find(ini, "DisplayDelay")), 100u);
  EXPECT_EQ(FromLe32(*Find(ini, "N")), 2048u);
  EXPECT_EQ(FromLe32(*Find(ini, "Log")), 1u);
  EXPECT_EQ(FromLe32(*Find(ini, "Fenster_Funktion")), 3u);
  EXPECT_EQ(FromLe32(*Find(ini, "Gain")), 90u);
}

TEST_F(ProgramTest, ExitFromAnySourceButTheMenuOpensNothing) {
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 100}}));
  Session s(work_.path());
  s.SetAnswer([](const MessageBoxRequest& r) { return r.idWindow == IDMB_EXIT ? MBID_YES : MBID_ENTER; });
  const int status = s.Run([&](Session& s) {
    for (USHORT source : {CMDSRC_OTHER, CMDSRC_PUSHBUTTON, CMDSRC_ACCELERATOR, USHORT{7}}) {
      ASSERT_TRUE(s.Post(WM_COMMAND, MPFROMSHORT(IDM_EXIT), MPFROM2SHORT(source, FALSE)));
    }
    // Posted messages are handled in order: when the menu's Exit has asked,
    // the four before it have been handled.
    ASSERT_TRUE(s.Post(WM_COMMAND, MPFROMSHORT(IDM_EXIT), MPFROM2SHORT(CMDSRC_MENU, FALSE)));
    EXPECT_TRUE(s.WaitEnded());
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(s.CountBoxes(IDMB_EXIT), 1u);
  EXPECT_EQ(s.Boxes().size(), 1u);
}

TEST_F(ProgramTest, ResizingRedrawsThePlotAtTheNewSize) {
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 100}}));
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitHoldOff());
    for (auto [cx, cy] : {std::pair{520, 330}, {780, 580}}) {  // within the 800 x 600 screen
      ASSERT_TRUE(s.SetFramePos(0, 0, cx, cy, SWP_SIZE));
      const RECTL r = s.OnUi([&] {
        RECTL rc{};
        WinQueryWindowRect(s.client(), &rc);
        return rc;
      });
      const int w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
      EXPECT_LE(w, cx);
      EXPECT_GT(w, cx - 20);
      EXPECT_LT(h, cy - 10);  // the menu bar takes its share
      // A drawing under way when the client changed size ends in the new
      // image with the old geometry; the size change asks for the next one.
      QImage img;
      for (int i = 0; i < 10 && (img.isNull() || PixelAt(img, w - 10, h - 10) != kPink); ++i) {
        img = s.NextDrawing(w, h);
      }
      ASSERT_FALSE(img.isNull()) << "no drawing at " << w << "x" << h;
      EXPECT_EQ(PixelAt(img, w - 10, h - 10), kPink);
      EXPECT_EQ(PixelAt(img, w - 10, 49), kPink);
      EXPECT_EQ(PixelAt(img, 49, h - 10), kPink);
      EXPECT_EQ(PixelAt(img, w - 9, h - 9), kPaleGray);
      EXPECT_EQ(PixelAt(img, w - 1, h - 1), kPaleGray);
      const int k = 3000 * 512 / 44100;
      EXPECT_TRUE(BlueInColumn(img, BinColumn(w, k), h / 2, h - 10) ||
                  BlueInColumn(img, BinColumn(w, k + 1), h / 2, h - 10));
    }
  });
  EXPECT_EQ(status, 0);
}

// The top-level window with the id (a dialog), or 0; user-interface thread.
HWND TopLevelWithId(ULONG id, HWND* owner) {
  for (HWND h : plat::TopLevelWindows()) {
    if (plat::IdOf(h) == id) {
      *owner = WinQueryWindow(h, QW_OWNER);
      return h;
    }
  }
  return 0;
}

// Opens a dialog from the menu and returns it once it shows (0 if it never
// does).
HWND OpenFromMenu(Session& s, ULONG msg, USHORT item, ULONG dialog) {
  if (!s.Post(msg, MPFROMSHORT(item), MPFROM2SHORT(CMDSRC_MENU, FALSE))) return 0;
  HWND dlg = 0, owner = 0;
  const auto end = Clock::now() + kDeadline;
  while (dlg == 0 && Clock::now() < end) {
    dlg = s.OnUi([&] { return TopLevelWithId(dialog, &owner); });
    if (dlg == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return dlg;
}

bool CloseDialog(Session& s, HWND dlg, ULONG dialog) {
  if (!WinPostMsg(dlg, WM_CLOSE, 0, 0)) return false;
  HWND owner = 0;
  const auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    if (s.OnUi([&] { return TopLevelWithId(dialog, &owner); }) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(ProgramTest, MenuItemsOpenTheirDialogsOwnedByTheClient) {
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 100}}));
  struct Case {
    ULONG msg;
    USHORT item;
    ULONG dialog;
  };
  const Case cases[] = {{WM_COMMAND, IDM_FFT, IDD_FFT},         {WM_COMMAND, IDM_SAMPLERATE, IDD_SAMPLERATE},
                        {WM_COMMAND, IDM_DISPLAY, IDD_DISPLAY}, {WM_COMMAND, IDM_INPUT, IDD_INPUT},
                        {WM_COMMAND, IDM_LEVEL, IDD_LEVEL},     {WM_HELP, IDM_PRODUCTINFO, IDD_PRODUCTINFO}};
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.dialog);
      const HWND dlg = OpenFromMenu(s, c.msg, c.item, c.dialog);
      ASSERT_NE(dlg, 0u) << "the dialog did not open";
      HWND owner = 0;
      s.OnUi([&] { return TopLevelWithId(c.dialog, &owner); });
      EXPECT_EQ(owner, s.client());
      // The dialog's nested loop serves the program: frames go on meanwhile.
      EXPECT_TRUE(s.WaitFrames(s.frames() + 1));
      ASSERT_TRUE(CloseDialog(s, dlg, c.dialog)) << "the dialog did not close";
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(s.Boxes().empty());
}

// Waits until a setting reads `value` (the click's notification comes back
// through the queue).
bool WaitSetting(const SharedField<uint32_t>& field, uint32_t value) {
  const auto end = Clock::now() + kDeadline;
  while (static_cast<uint32_t>(field) != value) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The next drawing for which `ok` holds, or a null image.
QImage DrawingWhere(Session& s, const std::function<bool(const QImage&)>& ok) {
  const auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    QImage img = s.NextDrawing();
    if (img.isNull() || ok(img)) return img;
  }
  return {};
}

// Settings changed in the dialogs while the analysis runs: a new length shows
// in the title and the plot's bins, a new rate moves the kilohertz scale, and
// a change of source configures the device before its next recording.
TEST_F(ProgramTest, DialogChangesShowAtTheNextFramesAndReachTheDevice) {
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 100}}));
  std::mutex lock;
  std::vector<std::pair<USHORT, ULONG>> commands;  // message, and the rate of a wave format
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    const RECTL r = s.OnUi([&] {
      RECTL rc{};
      WinQueryWindowRect(s.client(), &rc);
      return rc;
    });
    const int w = r.xRight, h = r.yTop;

    // Length 1024 from the FFT dialog, clicked as by the user.
    HWND dlg = OpenFromMenu(s, WM_COMMAND, IDM_FFT, IDD_FFT);
    ASSERT_NE(dlg, 0u);
    ASSERT_TRUE(WinPostMsg(WinWindowFromID(dlg, IDB_LENGTH_BASE + 1024), BM_CLICK, 1, 0));
    EXPECT_TRUE(WaitSetting(Settings.N, 1024));
    ASSERT_TRUE(CloseDialog(s, dlg, IDD_FFT));
    char title[80];
    std::snprintf(title, sizeof title, Text(TextRow::MainTitle), 1024);
    const int k = 3000 * 1024 / 44100;  // the fundamental's bin, 69.7
    auto binColumn = [&](int bin) { return 50 + ((w - 60) * bin) / 512; };
    const QImage n1024 = DrawingWhere(s, [&](const QImage& img) {
      return BlueInColumn(img, binColumn(k), h / 2, h - 10) || BlueInColumn(img, binColumn(k + 1), h / 2, h - 10);
    });
    ASSERT_FALSE(n1024.isNull()) << "no drawing with the fundamental at its N = 1024 column";
    EXPECT_EQ(s.Title(), title);

    // Sample rate 8000 Hz: the arm at 40, as the slider reports a move.
    dlg = OpenFromMenu(s, WM_COMMAND, IDM_SAMPLERATE, IDD_SAMPLERATE);
    ASSERT_NE(dlg, 0u);
    const MPARAM arm = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
    s.OnUi([&] { return WinSendDlgItemMsg(dlg, IDC_RATE, SLM_SETSLIDERINFO, arm, 40); });
    ASSERT_TRUE(WinPostMsg(dlg, WM_CONTROL, MPFROM2SHORT(IDC_RATE, SLN_CHANGE), WinWindowFromID(dlg, IDC_RATE)));
    EXPECT_TRUE(WaitSetting(Settings.Fa, 8000));
    ASSERT_TRUE(CloseDialog(s, dlg, IDD_SAMPLERATE));
    // Four kilohertz lines, 100 pixels apart for a 460-pixel wide client,
    // each starting with a set pixel on the frame's bottom edge.
    auto khzLine = [&](int khz) { return static_cast<int>((w - 60) * khz / (8000 * 0.0005) + 49.0); };
    const QImage fa8000 = DrawingWhere(s, [&](const QImage& img) {
      for (int khz = 1; khz <= 4; ++khz) {
        if (PixelAt(img, khzLine(khz), 49) != kPink || PixelAt(img, khzLine(khz), 50) != kPaleGray) return false;
      }
      return true;
    });
    EXPECT_FALSE(fa8000.isNull()) << "the kilohertz scale did not follow the rate";

    // The line input first, until it has been recorded from twice: the
    // configuration that start-up asked for is done by then.
    std::atomic<int> recordings{0};
    std::atomic<bool> watching{false};
    std::atomic<int> channelSent{-1};  // by the last format command
    MciSetObserver([&](USHORT, USHORT message, ULONG flags, const void* params, size_t) -> ULONG {
      if (message == MCI_RECORD) ++recordings;
      if (!watching) return 0;
      ULONG value = 0;
      if (message == MCI_SET && flags == 0x91100002u) {
        value = static_cast<const MCI_WAVE_SET_PARMS*>(params)->ulSamplesPerSec;
        channelSent = static_cast<const MCI_WAVE_SET_PARMS*>(params)->usSourceChannel;
      }
      if (message == MCI_CONNECTOR) value = static_cast<const MCI_CONNECTOR_PARMS*>(params)->ulConnectorType;
      std::lock_guard<std::mutex> g(lock);
      commands.emplace_back(message, value);
      return 0;
    });
    dlg = OpenFromMenu(s, WM_COMMAND, IDM_INPUT, IDD_INPUT);
    ASSERT_NE(dlg, 0u);
    ASSERT_TRUE(WinPostMsg(WinWindowFromID(dlg, IDC_SOURCE_LINEIN), BM_CLICK, 1, 0));
    EXPECT_TRUE(WaitSetting(Settings.InputFn, 5));
    ASSERT_TRUE(CloseDialog(s, dlg, IDD_INPUT));
    const auto end = Clock::now() + kDeadline;
    while (recordings < 2 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(recordings.load(), 2) << "the line input was not recorded from";
    EXPECT_EQ(static_cast<uint32_t>(Settings.SettingsChanged), 0u);

    // Then the microphone: configured before its first recording.
    watching = true;
    dlg = OpenFromMenu(s, WM_COMMAND, IDM_INPUT, IDD_INPUT);
    ASSERT_NE(dlg, 0u);
    ASSERT_TRUE(WinPostMsg(WinWindowFromID(dlg, IDC_SOURCE_MICROPHONE), BM_CLICK, 1, 0));
    EXPECT_TRUE(WaitSetting(Settings.InputFn, 6));
    // And its right channel.
    ASSERT_TRUE(WinPostMsg(WinWindowFromID(dlg, IDC_CHANNEL_RIGHT), BM_CLICK, 1, 0));
    EXPECT_TRUE(WaitSetting(Settings.Channel, 2));
    ASSERT_TRUE(CloseDialog(s, dlg, IDD_INPUT));
    const int seen = recordings;
    while (recordings < seen + 2 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(channelSent, 2) << "the right channel reached the device";
  });
  MciSetObserver({});
  EXPECT_EQ(status, 0);
  std::lock_guard<std::mutex> g(lock);
  auto record = std::find_if(commands.begin(), commands.end(), [](auto& c) { return c.first == MCI_RECORD; });
  ASSERT_NE(record, commands.end()) << "nothing was recorded from the microphone";
  auto format = std::find_if(commands.begin(), record, [](auto& c) { return c.first == MCI_SET && c.second != 0; });
  ASSERT_NE(format, record) << "the first recording came before a configuration";
  EXPECT_EQ(format->second, 8000u);
  auto connector = std::find_if(commands.begin(), record, [](auto& c) { return c.first == MCI_CONNECTOR; });
  ASSERT_NE(connector, record);
  EXPECT_EQ(connector->second, 8u) << "the microphone connector";
}

// The logarithmic axis's labels start at x = 1 ("100dB" at y = 49), the
// linear axis's at x = 5: ink left of x = 5 near the bottom label is the
// decibel scale.
bool DecibelLabelsShown(const QImage& img) {
  for (int x = 0; x < 5; ++x) {
    for (int y = 45; y <= 60; ++y) {
      if (PixelAt(img, x, y) == 0x000080u) return true;
    }
  }
  return false;
}

// Ticking Log during a long hold-off: the frame on show is drawn again with
// the decibel axis at once, not with the next frame 10 s later.
TEST_F(ProgramTest, ALogChangeRedrawsTheLastFrameAtOnce) {
  WriteProfile(Ini(), DefaultProfile({{"DisplayDelay", 10100}}));
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    // The second pass's hold-off is the profile's: a frame is on show for 10 s.
    ASSERT_TRUE(s.WaitPasses(2));
    const auto secondPass = Clock::now();
    const auto end = secondPass + kDeadline;
    while (s.lastHoldOff() < secondPass && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(s.lastHoldOff(), secondPass);
    const uint64_t passes = s.passesStarted();
    const RECTL r = s.OnUi([&] {
      RECTL rc{};
      WinQueryWindowRect(s.client(), &rc);
      return rc;
    });
    const int w = r.xRight, h = r.yTop;

    const HWND dlg = OpenFromMenu(s, WM_COMMAND, IDM_DISPLAY, IDD_DISPLAY);
    ASSERT_NE(dlg, 0u);
    const uint64_t drawings = s.frames();
    ASSERT_TRUE(WinPostMsg(WinWindowFromID(dlg, IDC_LOG), BM_CLICK, 1, 0));
    EXPECT_TRUE(WaitSetting(Settings.Log, 1));
    ASSERT_TRUE(s.WaitFrames(drawings + 1));
    const QImage img = s.OnUi([] { return plat::GrabClientImage(MainView().Client()); });
    EXPECT_EQ(s.passesStarted(), passes) << "the new axis came only with the next frame";
    EXPECT_TRUE(DecibelLabelsShown(img));
    // The same magnitudes, now on the decibel scale: the fundamental reaches
    // the top, and weaker harmonics stand far higher than on the linear axis.
    const int k = 3000 * 512 / 44100;
    EXPECT_TRUE(BlueInColumn(img, BinColumn(w, k), h - 12, h - 10) ||
                BlueInColumn(img, BinColumn(w, k + 1), h - 12, h - 10));
    ASSERT_TRUE(CloseDialog(s, dlg, IDD_DISPLAY));
  });
  EXPECT_EQ(status, 0);
}

// Writes silence into a pipe at 4000 samples a second, so that the file
// plugin's recordings take as long as with a real sound card.
class PacedFeeder {
 public:
  explicit PacedFeeder(std::string fifo) : fifo_(std::move(fifo)), thread_([this] { Feed(); }) {}
  ~PacedFeeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Feed() {
    int fd = -1;
    const std::vector<char> chunk(2 * 200, 0);  // 50 ms at 4000 Hz
    while (!stop_) {
      if (fd < 0) fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // fails until the device is open
      if (fd >= 0) [[maybe_unused]] ssize_t n = write(fd, chunk.data(), chunk.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd >= 0) close(fd);
  }
  std::string fifo_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ProgramTest, ShutdownDuringARecordingEndsAndSavesTheProfile) {
  const std::string in = home_ + "/in.raw";
  std::filesystem::remove(in);
  ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
  WriteProfile(Ini(), DefaultProfile({{"InputFn", 5}, {"N", 8192}, {"Fa", 4000}, {"DisplayDelay", 0}}));
  Session s(work_.path());
  Clock::duration pass{};
  {
    PacedFeeder feeder(in);
    const int status = s.Run([&](Session& s) {
      // A recording (of about two seconds, fed at the real rate) is under
      // way when the close is asked for.
      const uint64_t passes = s.passesStarted();
      ASSERT_TRUE(s.WaitPasses(passes + 1));
      const auto begun = Clock::now();
      ASSERT_TRUE(s.Post(WM_CLOSE));
      EXPECT_TRUE(s.WaitEnded());
      pass = Clock::now() - begun;
    });
    EXPECT_EQ(status, 0);
  }
  std::filesystem::remove(in);
  std::ofstream(in, std::ios::binary);
  RecordProperty("shutdown_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(pass).count()));
  const auto ini = ReadProfile(Ini());
  ASSERT_EQ(KeysOf(ini), kSavedKeys);
  EXPECT_EQ(FromLe32(*Find(ini, "InputFn")), 5u);
  EXPECT_EQ(FromLe32(*Find(ini, "N")), 8192u);
  EXPECT_EQ(FromLe32(*Find(ini, "Fa")), 4000u);
}

TEST_F(ProgramTest, ShutdownDuringTheHoldOffDoesNotWaitForItsEnd) {
  constexpr auto kHoldOff = std::chrono::milliseconds(10100);
  WriteProfile(Ini(), DefaultProfile({{"InputFn", 5}, {"N", 8192}, {"Fa", 4000}, {"DisplayDelay", 10100}}));
  Session s(work_.path());
  Clock::time_point holdOff{};
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitHoldOff());
    holdOff = s.lastHoldOff();
    ASSERT_TRUE(s.Post(WM_CLOSE));
    EXPECT_TRUE(s.WaitEnded());
  });
  const auto ended = Clock::now();
  EXPECT_EQ(status, 0);
  EXPECT_LT(ended, holdOff + kHoldOff) << "shutdown waited for the hold-off";
  const auto ini = ReadProfile(Ini());
  ASSERT_EQ(KeysOf(ini), kSavedKeys);
  EXPECT_EQ(FromLe32(*Find(ini, "DisplayDelay")), 10100u);
}

// The three buffers are allocated in turn; whichever fails, the program
// shows the error box and ends with status 0 from inside the window's
// creation.
class AllocationFailure : public ::testing::TestWithParam<int> {};

TEST_P(AllocationFailure, ShowsTheErrorBoxAndEndsWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir work("work");
  TempDir runtime("runtime");
  chmod(runtime.path().c_str(), 0700);
  SoundHomeForProcess(true);
  EXPECT_EXIT(
      {
        if (chdir(work.path().c_str()) != 0) std::_Exit(97);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        PlatformSetMessageBoxHook([](const MessageBoxRequest& r) -> ULONG {
          std::string text;
          for (char c : r.text) text += c == '\n' ? std::string("|") : std::string(1, c);
          std::fprintf(stderr, "BOX id=%lu style=0x%lx parent=%lu owner=%lu title=[%s] text=[%s]\n",
                       static_cast<unsigned long>(r.idWindow), static_cast<unsigned long>(r.style),
                       static_cast<unsigned long>(r.parent), static_cast<unsigned long>(r.owner), r.title.c_str(),
                       text.c_str());
          if (r.style != 0x47) std::_Exit(98);  // any other box: the program went on
          return MBID_ENTER;
        });
        PlatformFailAllocations(GetParam(), 1);
        SpekoMain();
        std::_Exit(99);
      },
      ::testing::ExitedWithCode(0),
      "BOX id=0 style=0x47 parent=1 owner=1 title=\\[\\] text=\\[SPEKO:\\|\\|ERROR: Cannot allocate memory for "
      "arrays!\\]");
  EXPECT_FALSE(std::filesystem::exists(work / "SPEKO.INI"));
}

INSTANTIATE_TEST_SUITE_P(EachBuffer, AllocationFailure, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace progtest
