// The plot's readout, hold and saving in the running program, and the
// agreement of the live program with speko-analyse: the samples of a WAV
// file recorded through ALSA's file plugin give the same spectrum, bit for
// bit, as the command computes from the file, and the command's PNG is the
// window's picture of that frame. Runs on the offscreen platform and, as a
// second test, under Xvfb.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "core/waterfall.h"
#include "core/texts.h"
#include "display/frame_view.h"
#include "display/plot_geometry.h"
#include "display/readout.h"
#include "display/spectrogram_axes.h"
#include "platform/resource.h"
#include "platform/winuser.h"
#include "program/program_support.h"
#include "resources/ids.h"
#include "shell/plot_tools.h"
#include "support/wav.h"

namespace progtest {
namespace {

constexpr uint32_t kRate = 22050;
constexpr uint32_t kN = 512;

std::string Held() { return Text(TextRow::HeldSuffix); }

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Waits until the file exists with its final name.
bool WaitFile(const std::string& path) {
  const auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  const QImage x = Rgb(a), y = Rgb(b);
  for (int r = 0; r < x.height(); ++r) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
    for (int c = 0; c < x.width(); ++c) {
      if ((p[c] & 0xFFFFFFu) != (q[c] & 0xFFFFFFu)) return false;
    }
  }
  return true;
}

// The held marker's corner: under the amplitude labels and the kilohertz
// labels (baseline 30), left of the caption (at W - 90). Nothing else of the
// plot ever draws there.
bool InMarkerCorner(const QImage& image, int x, int y) { return y < 27 && x < image.width() - 91; }

// Whether the corner shows the marker (red pixels).
bool Marked(const QImage& image) {
  for (int y = 0; y < 27; ++y) {
    for (int x = 0; x < image.width() - 91; ++x) {
      if (PixelAt(image, x, y) == 0xFF0000) return true;
    }
  }
  return false;
}

// The image with the corner as an unheld drawing leaves it: background.
QImage Unmarked(const QImage& image) {
  QImage out = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) {
      if (InMarkerCorner(out, x, y)) out.setPixel(x, out.height() - 1 - y, 0xFFCCCCCC);
    }
  }
  return out;
}

QWidget* ClientWidget(HWND client) {
  return plat::WidgetOf(client);
}

// Widget point of a client point (origin lower left).
QPoint WidgetPoint(QWidget* w, int x, int y) { return QPoint(x, w->height() - 1 - y); }

class PlotToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = SoundHomeForProcess(true);
    // Three hundred frames of noise with a moving tone: every frame differs.
    samples_ = wavtest::Noise(kN * 300, 5);
    {
      std::ofstream raw(home_ + "/in.raw", std::ios::binary | std::ios::trunc);
      raw.write(reinterpret_cast<const char*>(samples_.data()), static_cast<std::streamsize>(samples_.size() * 2));
    }
    wavtest::WriteWav(Wav(), samples_, kRate);
    // Line input at unity level, so that the recorded samples are the file's.
    WriteProfile(work_ / "SPEKO.INI", DefaultProfile({{"InputFn", 5}, {"Volume", 100}, {"Gain", 0}, {"Fa", kRate},
                                                      {"DisplayDelay", 100}, {"N", kN}}));
    saved_.clear();
    PlatformSetFileDialogHook([this](const FileDialogRequest& r) {
      std::lock_guard<std::mutex> g(lock_);
      requests_.push_back(r);
      return answer_;
    });
  }
  void TearDown() override {
    PlatformSetFileDialogHook({});
    std::ofstream(home_ + "/in.raw", std::ios::binary | std::ios::trunc);
  }

  std::string Wav() const { return work_ / "in.wav"; }
  void Answer(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    answer_ = path;
  }
  std::vector<FileDialogRequest> Requests() {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }
  bool WaitRequests(size_t count) {
    const auto end = Clock::now() + kDeadline;
    while (Requests().size() < count) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  wavtest::Result Analyse(const std::vector<std::string>& args) {
    std::vector<std::string> all{Wav()};
    all.insert(all.end(), args.begin(), args.end());
    return wavtest::RunProgram(SPEKO_ANALYSE_PATH, all, work_.path());
  }
  static void Key(Session& s, char ch, USHORT flags = 0) {
    ASSERT_TRUE(s.Post(WM_CHAR, MPFROMSHORT(static_cast<USHORT>(KC_CHAR | flags)),
                       MPFROM2SHORT(static_cast<USHORT>(ch), ch == ' ' ? VK_SPACE : 0)));
  }
  // Waits until the frame shown is one recorded from the file (the first
  // frames of a start may come before the first recording), with a line
  // unless the file is silence. Only such a frame is saved as a spectrum.
  static bool WaitRecordedFrame(Session& s, bool withLine = true) {
    for (int i = 0; i < 200; ++i) {
      if (s.NextDrawing().isNull()) return false;
      ShownFrame shown;
      if (MainView().QueryShown(&shown) && shown.recorded && (!withLine || FrameWithoutLine(shown) == nullptr)) return true;
    }
    return false;
  }
  // The next drawing whose title ends (or does not end) with the marker.
  static QImage DrawingWhenHeld(Session& s, bool held) {
    for (int i = 0; i < 50; ++i) {
      QImage img = s.NextDrawing();
      if (img.isNull()) return img;
      if (EndsWith(s.Title(), Held()) == held) return s.NextDrawing();
    }
    return {};
  }

  // The first drawing after a change that differs from `old` and that the
  // next drawing repeats: one under way when a setting changes may show
  // both the old and the new setting in parts.
  static QImage SettledDrawingOtherThan(Session& s, const QImage& old) {
    QImage previous;
    for (int i = 0; i < 20; ++i) {
      const QImage drawing = s.NextDrawing();
      if (drawing.isNull()) return {};
      if (!SamePixels(drawing, old) && !previous.isNull() && SamePixels(drawing, previous)) return drawing;
      previous = drawing;
    }
    return {};
  }

  std::string home_;
  TempDir work_{"plot-tools"};
  std::vector<int16_t> samples_;
  std::vector<std::string> saved_;
  std::mutex lock_;
  std::string answer_;
  std::vector<FileDialogRequest> requests_;
};

TEST_F(PlotToolsTest, TheHeldFrameIsTheCommandsFrameBitForBitInItsNumbersAndItsPicture) {
  Session s(work_.path());
  std::string liveCsv;
  QImage held, later, heldLog, heldZoom, released;
  std::string titleWhenHeld;
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(3));
    ASSERT_TRUE(WaitRecordedFrame(s));
    Key(s, ' ');
    held = DrawingWhenHeld(s, true);
    ASSERT_FALSE(held.isNull());
    titleWhenHeld = s.Title();
    // The analysis goes on; the plot keeps the held frame.
    const uint64_t passes = s.passesStarted();
    ASSERT_TRUE(s.WaitPasses(passes + 3));
    later = s.NextDrawing();
    EXPECT_TRUE(SamePixels(held, later)) << "the held frame moved on";

    // Saved without a suffix: it is added.
    Answer(work_ / "live");
    ASSERT_TRUE(s.Post(WM_COMMAND, MPFROMSHORT(IDM_SAVE_SPECTRUM), MPFROM2SHORT(CMDSRC_MENU, 0)));
    ASSERT_TRUE(WaitFile(work_ / "live.csv"));
    Answer(work_ / "live.png");
    Key(s, 's', KC_CTRL);
    ASSERT_TRUE(WaitFile(work_ / "live.png"));

    // The held frame on the logarithmic axis.
    s.OnUi([] {
      Settings.Log = 1;
      return 0;
    });
    // A drawing under way when the axis changed has its labels on one axis
    // and its lines on the other: the one after it is wholly logarithmic.
    s.NextDrawing();
    for (int i = 0; i < 20 && (heldLog.isNull() || SamePixels(heldLog, held)); ++i) heldLog = s.NextDrawing();
    // And on the logarithmic frequency axis, zoomed to 200 to 5000 Hz.
    s.OnUi([] {
      Settings.LogFrequency = 1;
      Settings.FrequencyLow = 200;
      Settings.FrequencyHigh = 5000;
      return 0;
    });
    s.NextDrawing();
    for (int i = 0; i < 20 && (heldZoom.isNull() || SamePixels(heldZoom, heldLog)); ++i) heldZoom = s.NextDrawing();
    s.OnUi([] {
      Settings.LogFrequency = 0;
      Settings.FrequencyLow = 0;
      Settings.FrequencyHigh = 0;
      return 0;
    });

    Key(s, ' ');
    released = DrawingWhenHeld(s, false);
    EXPECT_FALSE(released.isNull());
  });
  EXPECT_EQ(status, 0);
  const std::string title = SettingsRecord::Language == 0 ? "Fast Fourier Transformation von 512 Abtastwerten"
                                                          : "Fast Fourier Transformation of 512 Samples";
  EXPECT_EQ(titleWhenHeld, title + Held());
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].title, Text(TextRow::SaveSpectrumTitle));
  EXPECT_EQ(requests[1].title, Text(TextRow::SaveImageTitle));
  EXPECT_NE(requests[1].filter.find("*.png"), std::string::npos);

  // The live rows are one frame of the command's, exactly.
  const std::vector<wavtest::Block> live = wavtest::Blocks(testsupport::Slurp(work_ / "live.csv"));
  ASSERT_EQ(live.size(), 1u);
  EXPECT_NE(live[0].header.find("# N=512, Fa=22050 Hz, window=hamming, source=line input, time="), std::string::npos)
      << live[0].header;
  const wavtest::Result all = Analyse({"--all", "--n", "512", "--window", "hamming"});
  ASSERT_EQ(all.status, 0) << all.err;
  const std::vector<wavtest::Block> blocks = wavtest::Blocks(all.out);
  ASSERT_EQ(blocks.size(), 300u);
  int frame = -1;
  for (size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k].rows == live[0].rows) {
      frame = static_cast<int>(k);
      break;
    }
  }
  ASSERT_GE(frame, 0) << "no frame of the file agrees with the live frame";
  EXPECT_EQ(std::count(live[0].rows.begin(), live[0].rows.end(), '\n'), 256);

  // The command's picture of that frame at the client's size is the window's.
  const std::string size = std::to_string(held.width()) + "x" + std::to_string(held.height());
  const wavtest::Result png =
      Analyse({"--frame", std::to_string(frame), "--n", "512", "--png", work_ / "cmd.png", "--size", size});
  ASSERT_EQ(png.status, 0) << png.err;
  const QImage command(QString::fromStdString(work_ / "cmd.png"));
  ASSERT_FALSE(command.isNull());
  // The window shows the marker while the frame is held, the pictures
  // saved never do; apart from it they are the same pixels.
  EXPECT_TRUE(Marked(held));
  EXPECT_TRUE(Marked(heldLog));
  EXPECT_FALSE(Marked(command));
  EXPECT_FALSE(Marked(released)) << "a live frame's drawing has no marker";
  EXPECT_TRUE(SamePixels(command, Unmarked(held)));
  EXPECT_TRUE(SamePixels(QImage(QString::fromStdString(work_ / "live.png")), Unmarked(held)));
  if (const char* shots = std::getenv("SPEKO_SHOTS")) {
    std::filesystem::copy_file(work_ / "live.png", std::string(shots) + "/saved-by-speko.png",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(work_ / "cmd.png", std::string(shots) + "/saved-by-speko-analyse.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  const wavtest::Result logPng = Analyse({"--frame", std::to_string(frame), "--n", "512", "--log", "--png",
                                          work_ / "log.png", "--size", size});
  ASSERT_EQ(logPng.status, 0) << logPng.err;
  EXPECT_FALSE(SamePixels(heldLog, held));
  EXPECT_TRUE(SamePixels(QImage(QString::fromStdString(work_ / "log.png")), Unmarked(heldLog)));
  const wavtest::Result zoomPng = Analyse({"--frame", std::to_string(frame), "--n", "512", "--log", "--log-frequency",
                                           "--range-hz", "200:5000", "--png", work_ / "zoom.png", "--size", size});
  ASSERT_EQ(zoomPng.status, 0) << zoomPng.err;
  EXPECT_FALSE(SamePixels(heldZoom, heldLog));
  EXPECT_TRUE(SamePixels(QImage(QString::fromStdString(work_ / "zoom.png")), Unmarked(heldZoom)));
  // And a different frame is not.
  const wavtest::Result other =
      Analyse({"--frame", std::to_string(frame + 1), "--n", "512", "--png", work_ / "other.png", "--size", size});
  ASSERT_EQ(other.status, 0);
  EXPECT_FALSE(SamePixels(QImage(QString::fromStdString(work_ / "other.png")), Unmarked(held)));
}

TEST_F(PlotToolsTest, LogRedrawsTheHeldFrameAndANewLengthEndsTheHold) {
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(WaitRecordedFrame(s));
    Key(s, ' ');
    const QImage linear = DrawingWhenHeld(s, true);
    ASSERT_FALSE(linear.isNull());
    s.OnUi([] {
      Settings.Log = 1;
      return 0;
    });
    const QImage logAxis = SettledDrawingOtherThan(s, linear);
    ASSERT_FALSE(logAxis.isNull());
    ASSERT_FALSE(SamePixels(logAxis, linear));
    const uint64_t passes = s.passesStarted();
    ASSERT_TRUE(s.WaitPasses(passes + 2));
    EXPECT_TRUE(SamePixels(s.NextDrawing(), logAxis)) << "the held frame moved on";
    EXPECT_TRUE(EndsWith(s.Title(), Held()));

    s.OnUi([] {
      Settings.N = 1024;
      Settings.SettingsChanged = 1;
      return 0;
    });
    EXPECT_FALSE(DrawingWhenHeld(s, false).isNull());
    const std::string title = s.Title();
    EXPECT_NE(title.find("1024"), std::string::npos);
    EXPECT_FALSE(EndsWith(title, Held()));
    EXPECT_FALSE(MainView().Held());
  });
  EXPECT_EQ(status, 0);
}

// Dragging across the plot chooses the range between the columns pressed
// and released (on the axis drawn then; the tooltip names it meanwhile), a
// short drag is a click; Z goes back to the whole range, L switches the
// logarithmic axis; each is drawn at once, also for a held frame, and the
// readout reads the zoomed axis.
TEST_F(PlotToolsTest, DraggingZoomsZGoesBackAndLSwitchesTheLogAxis) {
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(WaitRecordedFrame(s));
    Key(s, ' ');
    const QImage whole = DrawingWhenHeld(s, true);
    ASSERT_FALSE(whole.isNull());
    const int w = whole.width(), h = whole.height();
    auto mouse = [&](QEvent::Type type, int x) {
      return s.OnUi([&] {
        QWidget* widget = ClientWidget(s.client());
        const QPoint at = WidgetPoint(widget, x, h / 2);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &e);
        return WinQueryTip();
      });
    };
    // The axis across the client: from 0 Hz at column 50 to Fa/2 at w - 10.
    const FrequencyAxis axis = PlotAxis({}, w, kN, kRate);
    const int x0 = 50 + (w - 60) / 4, x1 = 50 + (w - 60) / 2;
    mouse(QEvent::MouseButtonPress, x0);
    const std::string tip = mouse(QEvent::MouseMove, x1);
    EXPECT_EQ(tip.rfind("Zoom", 0), 0u) << tip;
    if (const char* shots = std::getenv("SPEKO_SHOTS")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      std::system(("/usr/bin/import -window root '" + std::string(shots) + "/zoom-drag.png'").c_str());
    }
    mouse(QEvent::MouseButtonRelease, x1);
    const uint32_t low = static_cast<uint32_t>(std::floor(axis.FrequencyAt(x0 - 50)));
    const uint32_t high = static_cast<uint32_t>(std::ceil(axis.FrequencyAt(x1 - 50)));
    EXPECT_EQ(s.OnUi([] { return static_cast<uint32_t>(Settings.FrequencyLow); }), low);
    EXPECT_EQ(s.OnUi([] { return static_cast<uint32_t>(Settings.FrequencyHigh); }), high);
    const QImage zoomed = SettledDrawingOtherThan(s, whole);
    ASSERT_FALSE(zoomed.isNull());
    ShownFrame shown;
    ASSERT_TRUE(MainView().QueryShown(&shown));
    EXPECT_EQ(shown.freq, (FrequencyView{kScaleLinear, low, high}));
    // The readout at the plot's left edge: the first bin at or above `low`
    // (or the one whose band reaches over it).
    Readout r;
    ASSERT_TRUE(ReadoutAt(50, h / 2, shown, &r));
    EXPECT_EQ(r.first, static_cast<uint32_t>(PlotAxis(shown.freq, w, kN, kRate).BinsOf(0).first));
    EXPECT_LE(static_cast<double>(r.first) * kRate / kN, low + static_cast<double>(kRate) / kN);

    // A click is no drag.
    mouse(QEvent::MouseButtonPress, x0);
    mouse(QEvent::MouseButtonRelease, x0 + 1);
    EXPECT_EQ(s.OnUi([] { return static_cast<uint32_t>(Settings.FrequencyLow); }), low);

    Key(s, 'z');
    EXPECT_FALSE(SettledDrawingOtherThan(s, zoomed).isNull());
    EXPECT_EQ(s.OnUi([] { return Settings.FrequencyLow + Settings.FrequencyHigh; }), 0u);
    // A drag over less than four bins chooses four about its middle.
    mouse(QEvent::MouseButtonPress, x1);
    mouse(QEvent::MouseButtonRelease, x1 + 3);
    const double least = 4.0 * kRate / kN;
    const uint32_t narrowLow = s.OnUi([] { return static_cast<uint32_t>(Settings.FrequencyLow); });
    const uint32_t narrowHigh = s.OnUi([] { return static_cast<uint32_t>(Settings.FrequencyHigh); });
    EXPECT_GE(narrowHigh - narrowLow, least);
    EXPECT_LE(narrowHigh - narrowLow, least + 2);
    EXPECT_NEAR((narrowLow + narrowHigh) / 2.0, (axis.FrequencyAt(x1 - 50) + axis.FrequencyAt(x1 + 3 - 50)) / 2.0, 1.0);
    Key(s, 'z');
    ASSERT_TRUE(s.WaitPasses(s.passesStarted() + 2));
    EXPECT_EQ(s.OnUi([] { return Settings.FrequencyLow + Settings.FrequencyHigh; }), 0u);
    Key(s, 'l');
    const QImage logAxis = SettledDrawingOtherThan(s, whole);
    ASSERT_FALSE(logAxis.isNull());
    ASSERT_TRUE(MainView().QueryShown(&shown));
    EXPECT_EQ(shown.freq.scale, kScaleLog);
    Key(s, 'l');
    EXPECT_TRUE(SamePixels(SettledDrawingOtherThan(s, logAxis), whole));
    EXPECT_EQ(s.OnUi([] { return static_cast<uint32_t>(Settings.LogFrequency); }), 0u);
    EXPECT_TRUE(EndsWith(s.Title(), Held()));
  });
  EXPECT_EQ(status, 0);
}

// A new sample rate ends the hold as a new length does: the held frame
// belongs to neither, and the next frame is drawn at the settings in force.
TEST_F(PlotToolsTest, ANewSampleRateOrLengthEndsTheHold) {
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    const struct {
      const char* what;
      SharedField<uint32_t> SettingsRecord::*field;
      uint32_t value;
    } cases[] = {
        {"a new sample rate", &SettingsRecord::Fa, 11025},
        {"a new length", &SettingsRecord::N, 1024},
        {"the sample rate back", &SettingsRecord::Fa, kRate},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Key(s, ' ');
      ASSERT_FALSE(DrawingWhenHeld(s, true).isNull());
      ASSERT_TRUE(MainView().Held());
      s.OnUi([&] {
        Settings.*c.field = c.value;
        Settings.SettingsChanged = 1;
        return 0;
      });
      EXPECT_FALSE(DrawingWhenHeld(s, false).isNull()) << "still held";
      EXPECT_FALSE(MainView().Held());
      ShownFrame frame;
      ASSERT_TRUE(MainView().QueryShown(&frame));
      EXPECT_EQ(frame.fa, static_cast<uint32_t>(Settings.Fa));
      EXPECT_EQ(frame.n, static_cast<uint32_t>(Settings.N));
    }
  });
  EXPECT_EQ(status, 0);
}

// The recording of the held frame, saved as a WAV file, gives speko-analyse
// the saved spectrum again, row for row and in its level; for a test signal
// there is no recording to save.
TEST_F(PlotToolsTest, TheSavedRecordingGivesTheCommandTheSavedSpectrumAgain) {
  Session s(work_.path());
  size_t requestsBefore = 0;
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(3));
    Key(s, ' ');
    ASSERT_FALSE(DrawingWhenHeld(s, true).isNull());
    Answer(work_ / "held.csv");
    Key(s, 's', KC_CTRL | KC_SHIFT);
    ASSERT_TRUE(WaitFile(work_ / "held.csv"));
    // Saved without a suffix: it is added.
    Answer(work_ / "held");
    Key(s, 'R', KC_CTRL | KC_SHIFT);
    ASSERT_TRUE(WaitFile(work_ / "held.wav"));
    Key(s, ' ');
    ASSERT_FALSE(DrawingWhenHeld(s, false).isNull());

    // The square wave: the command asks nothing, so the next dialog is the
    // spectrum's.
    s.OnUi([] {
      Settings.InputFn = 1;
      return 0;
    });
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(s.NextDrawing().isNull());
    requestsBefore = Requests().size();
    Answer("");
    ASSERT_TRUE(s.Post(WM_COMMAND, MPFROMSHORT(IDM_SAVE_RECORDING), MPFROM2SHORT(CMDSRC_MENU, 0)));
    Key(s, 's', KC_CTRL | KC_SHIFT);
    ASSERT_TRUE(WaitRequests(requestsBefore + 1));
  });
  EXPECT_EQ(status, 0);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), requestsBefore + 1);
  EXPECT_EQ(requests[1].title, Text(TextRow::SaveRecordingTitle));
  EXPECT_NE(requests[1].filter.find("*.wav"), std::string::npos);
  EXPECT_EQ(requests.back().title, Text(TextRow::SaveSpectrumTitle));

  // N recorded samples, a run of the file's, at its rate.
  const std::string wav = testsupport::Slurp(work_ / "held.wav");
  ASSERT_EQ(wav.size(), 44u + 2 * kN);
  std::vector<int16_t> recorded(kN);
  std::memcpy(recorded.data(), wav.data() + 44, 2 * kN);
  EXPECT_NE(std::search(samples_.begin(), samples_.end(), recorded.begin(), recorded.end()), samples_.end());

  const std::vector<wavtest::Block> held = wavtest::Blocks(testsupport::Slurp(work_ / "held.csv"));
  ASSERT_EQ(held.size(), 1u);
  const wavtest::Result again = wavtest::RunProgram(
      SPEKO_ANALYSE_PATH, {work_ / "held.wav", "--all", "--n", "512", "--window", "hamming"}, work_.path());
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<wavtest::Block> blocks = wavtest::Blocks(again.out);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].rows, held[0].rows);
  // Both tell the frame's shape alike, its level and its peak: the saved
  // spectrum in its header, the command's table in the frame's columns.
  auto field = [](const std::string& header, const std::string& name) {
    const size_t at = header.find(name + "=");
    if (at == std::string::npos) return std::string("missing");
    return header.substr(at + name.size() + 1, header.find_first_of(",\n", at) - at - name.size() - 1);
  };
  for (const char* name : {"N", "Fa", "window"})
    EXPECT_EQ(field(blocks[0].header, name), field(held[0].header, name)) << name;
  EXPECT_EQ(blocks[0].level, field(held[0].header, "level_dbfs"));
  EXPECT_EQ(blocks[0].peak, field(held[0].header, "peak_hz") + "," + field(held[0].header, "peak_dbfs"));
}

// A profile's 96000 Hz reaches the device: the held frame is a run of the
// file's samples recorded at that rate, its saved recording says so in its
// header, and speko-analyse gives that recording the saved spectrum again,
// bit for bit.
TEST_F(PlotToolsTest, AtTheHighestRateTheSavedRecordingCarriesItAndGivesTheSavedSpectrum) {
  constexpr uint32_t kHigh = 96000;
  WriteProfile(work_ / "SPEKO.INI", DefaultProfile({{"InputFn", 5}, {"Volume", 100}, {"Gain", 0}, {"Fa", kHigh},
                                                    {"DisplayDelay", 100}, {"N", kN}}));
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(WaitRecordedFrame(s));
    Key(s, ' ');
    ASSERT_FALSE(DrawingWhenHeld(s, true).isNull());
    ShownFrame shown;
    ASSERT_TRUE(MainView().QueryShown(&shown));
    EXPECT_EQ(shown.fa, kHigh);
    Answer(work_ / "high.csv");
    Key(s, 's', KC_CTRL | KC_SHIFT);
    ASSERT_TRUE(WaitFile(work_ / "high.csv"));
    Answer(work_ / "high.wav");
    Key(s, 'R', KC_CTRL | KC_SHIFT);
    ASSERT_TRUE(WaitFile(work_ / "high.wav"));
  });
  EXPECT_EQ(status, 0);

  const std::string wav = testsupport::Slurp(work_ / "high.wav");
  ASSERT_EQ(wav.size(), 44u + 2 * kN);
  uint32_t rate = 0;
  std::memcpy(&rate, wav.data() + 24, 4);  // the format chunk's sample rate, little-endian
  EXPECT_EQ(rate, kHigh);
  std::vector<int16_t> recorded(kN);
  std::memcpy(recorded.data(), wav.data() + 44, 2 * kN);
  EXPECT_NE(std::search(samples_.begin(), samples_.end(), recorded.begin(), recorded.end()), samples_.end());

  const std::vector<wavtest::Block> held = wavtest::Blocks(testsupport::Slurp(work_ / "high.csv"));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_NE(held[0].header.find("Fa=96000 Hz"), std::string::npos) << held[0].header;
  const wavtest::Result again = wavtest::RunProgram(
      SPEKO_ANALYSE_PATH, {work_ / "high.wav", "--all", "--n", "512", "--window", "hamming"}, work_.path());
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<wavtest::Block> blocks = wavtest::Blocks(again.out);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].rows, held[0].rows);
  EXPECT_NE(blocks[0].header.find("Fa=96000 Hz"), std::string::npos) << blocks[0].header;
}

// G opens the spectrogram window beside the plot: the newest frame at the
// right, more columns as frames come; it keeps its history through a new
// size, starts anew on a new N, and its place and being open are stored
// and come back at the next start.
TEST_F(PlotToolsTest, TheSpectrogramWindowShowsTheFramesAndComesBackWhereItWas) {
  const uint32_t dark = ColourOfIndex(0) & 0xFFFFFFu;
  // The columns of the spectrogram's cells (inside its axes) that show a
  // frame.
  auto shownColumns = [&](const QImage& img) {
    int n = 0;
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    const SpectrogramLayout l = LayoutSpectrogram(rgb.width(), rgb.height());
    for (int c = l.x; c < l.x + l.w; ++c) {
      bool lit = false;
      for (int r = rgb.height() - l.y - l.h; r < rgb.height() - l.y && !lit; ++r)
        lit = (rgb.pixel(c, r) & 0xFFFFFFu) != dark;
      n += lit;
    }
    return n;
  };
  auto grab = [](Session& s) { return s.OnUi([] { return plat::GrabClientImage(MainSpectrogram().Client()); }); };
  QImage first, later, resized;
  {
    Session s(work_.path());
    const int status = s.Run([&](Session& s) {
      ASSERT_TRUE(s.WaitFrames(2));
      Key(s, 'g');
      for (int i = 0; i < 200 && MainSpectrogram().Frames() < 3; ++i) s.NextDrawing();
      ASSERT_GE(MainSpectrogram().Frames(), 3u);
      ASSERT_NE(MainSpectrogram().Client(), 0u);
      s.NextDrawing();
      first = grab(s);
      const uint64_t seen = MainSpectrogram().Frames();
      for (int i = 0; i < 200 && MainSpectrogram().Frames() < seen + 4; ++i) s.NextDrawing();
      s.NextDrawing();
      later = grab(s);
      // A new size keeps the history.
      s.OnUi([] {
        return WinSetWindowPos(WinQueryWindow(MainSpectrogram().Client(), QW_PARENT), HWND_TOP, 30, 40, 500, 300,
                               SWP_SIZE | SWP_MOVE);
      });
      const uint64_t before = MainSpectrogram().Frames();
      for (int i = 0; i < 50 && (resized.isNull() || resized.width() == first.width()); ++i) {
        s.NextDrawing();
        resized = grab(s);
      }
      EXPECT_GE(MainSpectrogram().Frames(), before);
      // A new N starts anew.
      s.OnUi([] {
        Settings.N = 1024;
        Settings.SettingsChanged = 1;
        return 0;
      });
      for (int i = 0; i < 100 && MainSpectrogram().Frames() >= before; ++i) s.NextDrawing();
      EXPECT_LT(MainSpectrogram().Frames(), before);
    });
    EXPECT_EQ(status, 0);
  }
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(later.isNull());
  const int a = shownColumns(first), b = shownColumns(later);
  EXPECT_GE(a, 3);
  EXPECT_GE(b, a + 3) << "the frames did not come as columns";
  // Lit from the cells' right edge: the newest frame is the rightmost
  // column.
  const QImage rgb = later.convertToFormat(QImage::Format_RGB32);
  const SpectrogramLayout l = LayoutSpectrogram(rgb.width(), rgb.height());
  bool rightLit = false;
  for (int r = rgb.height() - l.y - l.h; r < rgb.height() - l.y; ++r)
    rightLit = rightLit || (rgb.pixel(l.x + l.w - 1, r) & 0xFFFFFFu) != dark;
  EXPECT_TRUE(rightLit);
  EXPECT_TRUE((rgb.pixel(l.x, rgb.height() / 2) & 0xFFFFFFu) == dark);
  ASSERT_FALSE(resized.isNull());
  EXPECT_NE(resized.size(), first.size());
  EXPECT_GE(shownColumns(resized), b);

  // Stored open, at its place, and opened there at the next start.
  const auto ini = ReadProfile(work_ / "SPEKO.INI");
  ASSERT_NE(Find(ini, "Spectrogram"), nullptr);
  EXPECT_EQ(FromLe32(*Find(ini, "Spectrogram")), 1u);
  ASSERT_NE(Find(ini, "SpectrogramSWP"), nullptr);
  const std::vector<uint8_t> swp = *Find(ini, "SpectrogramSWP");
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 8)), 500);  // cx
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 4)), 300);  // cy
  {
    Session s(work_.path());
    QSize size;
    const int status = s.Run([&](Session& s) {
      ASSERT_TRUE(s.WaitFrames(2));
      size = s.OnUi([] {
        SWP p{};
        WinQueryWindowPos(WinQueryWindow(MainSpectrogram().Client(), QW_PARENT), &p);
        return QSize(p.cx, p.cy);
      });
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(size, QSize(500, 300));
  }
}

// The profile is never written over by a save, under any of its names: the
// user is told and chooses again (here: cancels).
TEST_F(PlotToolsTest, ASaveOverTheProfileUnderAnyNameIsRefusedAndTheUserChoosesAgain) {
  const std::string profile = work_ / "SPEKO.INI";
  std::filesystem::create_symlink(profile, work_ / "plot.png");
  std::filesystem::create_hard_link(profile, work_ / "rec.wav");
  Session s(work_.path());
  s.SetAnswer([&](const MessageBoxRequest& r) -> ULONG {
    if (r.idWindow == IDMB_SAVE_ERROR) Answer("");  // the dialog again: cancelled
    return MBID_ENTER;
  });
  std::string during;
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(WaitRecordedFrame(s));
    const std::string before = testsupport::Slurp(profile);
    const struct {
      std::string answer;
      char key;
      USHORT flags;
    } saves[] = {{profile, 's', KC_CTRL | KC_SHIFT}, {work_ / "plot.png", 's', KC_CTRL},
                 {work_ / "rec.wav", 'R', KC_CTRL | KC_SHIFT}};
    size_t n = 0;
    for (const auto& save : saves) {
      Answer(save.answer);
      Key(s, save.key, save.flags);
      ASSERT_TRUE(s.WaitBoxes(IDMB_SAVE_ERROR, ++n));
      ASSERT_TRUE(WaitRequests(2 * n));  // asked again after the refusal
    }
    during = before == testsupport::Slurp(profile) ? "unchanged" : "written over";
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(during, "unchanged");
  std::vector<std::string> texts;
  for (const auto& b : s.Boxes())
    if (b.idWindow == IDMB_SAVE_ERROR) texts.push_back(b.text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find(profile), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find(work_ / "plot.png"), std::string::npos) << texts[1];
  for (const std::string& t : texts) {
    EXPECT_NE(t.find("SPEKO.INI"), std::string::npos) << t;
    EXPECT_NE(t.find(SettingsRecord::Language == 0 ? "nicht überschrieben" : "not written over"), std::string::npos) << t;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(work_ / "plot.png"));
}

// Every view is in the menu bar's View menu, after Help, with its key in
// its text; its checks follow the keys, and its items do what the keys do.
TEST_F(PlotToolsTest, TheViewMenuHoldsEveryViewWithItsKeyAndItsCheck) {
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    // Title text and items (text, checked) of the menu bar's last title.
    auto viewMenu = [&] {
      return s.OnUi([&] {
        std::pair<std::string, std::vector<std::pair<std::string, bool>>> out;
        QWidget* frame = plat::WidgetOf(WinQueryWindow(s.client(), QW_PARENT));
        auto* bar = frame != nullptr ? frame->findChild<QMenuBar*>() : nullptr;
        if (bar == nullptr || bar->actions().isEmpty()) return out;
        QAction* title = bar->actions().back();
        out.first = title->text().toStdString();
        if (QMenu* menu = title->menu())
          for (QAction* a : menu->actions())
            if (!a->isSeparator()) out.second.emplace_back(a->text().toStdString(), a->isChecked());
        return out;
      });
    };
    auto item = [](TextRow row) { return QString::fromUtf8(Text(row)).replace('~', '&').toStdString(); };
    const auto before = viewMenu();
    EXPECT_EQ(before.first, item(TextRow::MenuView));
    ASSERT_EQ(before.second.size(), 18u);
    const std::vector<std::string> texts = {item(TextRow::MenuHold),         item(TextRow::MenuPeakHold),
                                            item(TextRow::MenuPeakReset),    item(TextRow::MenuPeakReadout),
                                            item(TextRow::MenuSpectrogram),  item(TextRow::MenuLogFrequency),
                                            item(TextRow::MenuWholeRange),   item(TextRow::MenuAverageOff)};
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(before.second[i].first, texts[i]);
      EXPECT_NE(before.second[i].first.find('\t'), std::string::npos) << "no key: " << texts[i];
    }
    EXPECT_NE(before.second[10].first.find('8'), std::string::npos) << before.second[10].first;  // average of 8
    EXPECT_TRUE(before.second[7].second) << "no averaging, checked";
    EXPECT_FALSE(before.second[1].second);
    EXPECT_FALSE(before.second[5].second) << "linear frequency axis";
    // Keys check their items; the averaging's title marker follows.
    Key(s, 'p');
    Key(s, 'm');
    Key(s, 'a');
    Key(s, 'a');  // average of 4
    Key(s, 'l');
    s.NextDrawing();
    const auto after = viewMenu();
    ASSERT_EQ(after.second.size(), 18u);
    EXPECT_TRUE(after.second[1].second) << "peak hold";
    EXPECT_TRUE(after.second[3].second) << "peak readout";
    EXPECT_TRUE(after.second[5].second) << "logarithmic frequency axis";
    EXPECT_EQ(Settings.LogFrequency, 1u);
    EXPECT_FALSE(after.second[7].second);
    EXPECT_TRUE(after.second[9].second) << "average of 4";
    EXPECT_EQ(Settings.Average, 4u);
    char suffix[80];
    std::snprintf(suffix, sizeof suffix, Text(TextRow::AverageSuffix), 4u);
    for (int i = 0; i < 20 && !EndsWith(s.Title(), suffix); ++i) s.NextDrawing();
    EXPECT_TRUE(EndsWith(s.Title(), suffix)) << s.Title();
    // An item does what its key does: the menu's "no averaging".
    ASSERT_TRUE(s.Post(WM_COMMAND, MPFROMSHORT(IDM_AVERAGE_OFF), MPFROM2SHORT(CMDSRC_MENU, 0)));
    for (int i = 0; i < 20 && Settings.Average != 0; ++i) s.NextDrawing();
    EXPECT_EQ(Settings.Average, 0u);
    EXPECT_TRUE(viewMenu().second[7].second);
  });
  EXPECT_EQ(status, 0);
}

// Every menu of the views gives each mnemonic letter to one item only, in
// the build's language: the View menu, the plot's context menu and the
// spectrogram window's. "Save recording" is greyed while the frame shown is
// a test signal's, which has no recording, and enabled again for one
// recorded.
TEST_F(PlotToolsTest, TheViewsMenusGiveEachMnemonicToOneItemAndSaveRecordingWantsARecording) {
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(WaitRecordedFrame(s));
    // The items of a menu as text and whether each is enabled.
    using Items = std::vector<std::pair<QString, bool>>;
    auto itemsOf = [](const QMenu* menu) {
      Items out;
      if (menu != nullptr)
        for (QAction* a : menu->actions())
          if (!a->isSeparator()) out.emplace_back(a->text(), a->isEnabled());
      return out;
    };
    auto viewMenu = [&] {
      return s.OnUi([&] {
        QWidget* frame = plat::WidgetOf(WinQueryWindow(s.client(), QW_PARENT));
        auto* bar = frame != nullptr ? frame->findChild<QMenuBar*>() : nullptr;
        return bar != nullptr && !bar->actions().isEmpty() ? itemsOf(bar->actions().back()->menu()) : Items{};
      });
    };
    auto contextMenu = [&](HWND client) {
      return s.OnUi([&] {
        QWidget* widget = ClientWidget(client);
        const QPoint at = WidgetPoint(widget, widget->width() / 2, widget->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QCoreApplication::sendEvent(widget, &event);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        Items out = itemsOf(popup);
        if (popup != nullptr) popup->close();
        return out;
      });
    };
    auto expectOneItemPerMnemonic = [](const Items& items, const char* menu) {
      SCOPED_TRACE(menu);
      EXPECT_GT(items.size(), 10u);
      std::vector<std::pair<QChar, QString>> seen;
      for (const auto& [text, enabled] : items) {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
          if (text[i] != u'&') continue;
          if (text[i + 1] == u'&') {
            ++i;
            continue;
          }
          const QChar letter = text[i + 1].toLower();
          for (const auto& [other, owner] : seen)
            EXPECT_NE(other, letter) << text.toStdString() << " takes the mnemonic of " << owner.toStdString();
          seen.emplace_back(letter, text);
          break;
        }
      }
    };
    const QString saveRecording = QString::fromUtf8(Text(TextRow::MenuSaveRecording)).replace('~', '&');
    auto saveRecordingEnabled = [&](const Items& items) {
      for (const auto& [text, enabled] : items)
        if (text == saveRecording) return enabled ? 1 : 0;
      return -1;  // missing
    };

    const Items view = viewMenu();
    expectOneItemPerMnemonic(view, "View menu");
    EXPECT_EQ(saveRecordingEnabled(view), 1) << "a recorded frame";
    expectOneItemPerMnemonic(contextMenu(s.client()), "context menu");
    Key(s, 'g');
    for (int i = 0; i < 200 && (MainSpectrogram().Client() == 0 || MainSpectrogram().Frames() < 2); ++i)
      s.NextDrawing();
    ASSERT_NE(MainSpectrogram().Client(), 0u);
    expectOneItemPerMnemonic(contextMenu(MainSpectrogram().Client()), "spectrogram's context menu");
    Key(s, 'g');

    s.OnUi([] {
      Settings.InputFn = 1;
      return 0;
    });
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(s.NextDrawing().isNull());
    EXPECT_EQ(saveRecordingEnabled(viewMenu()), 0) << "the square wave";
    s.OnUi([] {
      Settings.InputFn = 5;
      return 0;
    });
    ASSERT_TRUE(WaitRecordedFrame(s));
    s.NextDrawing();
    EXPECT_EQ(saveRecordingEnabled(viewMenu()), 1) << "recorded again";
  });
  EXPECT_EQ(status, 0);
}

// The spectrogram window is a view of its own: its frame is the one the help
// table names (F1 there shows its panel), the main window's keys work
// there, its own keys move its scale within what a scale may be, Ctrl+S
// saves its picture, and the tooltip tells the cell under the pointer.
TEST_F(PlotToolsTest, TheSpectrogramWindowTakesTheKeysSavesItsPictureAndTellsItsCells) {
  Session s(work_.path());
  const std::string saved = work_ / "spectrogram.png";
  std::string tip;
  QSize clientSize;
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    Key(s, 'g');
    for (int i = 0; i < 200 && MainSpectrogram().Frames() < 3; ++i) s.NextDrawing();
    const HWND client = MainSpectrogram().Client();
    ASSERT_NE(client, 0u);
    const HWND frame = s.OnUi([&] { return WinQueryWindow(client, QW_PARENT); });
    EXPECT_EQ(plat::IdOf(frame), ID_SPECTROGRAM);
    // F1 asks the help table for the active window's id.
    USHORT panel = 0;
    if (const HelpTable* table = ResFindHelpTable(IDH_TABLE))
      for (const HelpTableEntry& e : table->entries)
        if (e.windowId == plat::IdOf(frame)) panel = e.extPanel;
    EXPECT_EQ(panel, IDP_SPECTROGRAM);
    auto send = [&](USHORT flags, USHORT ch, USHORT vk) {
      return s.OnUi([&] { return WinSendMsg(client, WM_CHAR, MPFROMSHORT(flags), MPFROM2SHORT(ch, vk)) != 0; });
    };
    auto range = [] {
      return std::pair<int32_t, int32_t>(static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramTop)),
                                         static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramFloor)));
    };
    // The main window's keys.
    EXPECT_TRUE(send(KC_CHAR, 'p', 0));
    EXPECT_EQ(Settings.PeakHold, 1u);
    EXPECT_TRUE(send(KC_CHAR, 'm', 0));
    EXPECT_EQ(Settings.PeakReadout, 1u);
    EXPECT_TRUE(send(KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE));
    EXPECT_TRUE(MainView().Held());
    EXPECT_TRUE(send(KC_CHAR | KC_VIRTUALKEY, ' ', VK_SPACE));
    EXPECT_FALSE(MainView().Held());
    // The scale's keys, 10 dB a step, never closer than 10 dB nor past its
    // limits.
    const struct {
      USHORT vk;
      std::pair<int32_t, int32_t> after;
    } steps[] = {{VK_UP, {10, -120}},       {VK_PAGEDOWN, {10, -130}}, {VK_HOME, {0, -120}},
                 {VK_DOWN, {-10, -120}},    {VK_PAGEUP, {-10, -110}},  {VK_HOME, {0, -120}}};
    for (const auto& st : steps) {
      EXPECT_TRUE(send(KC_VIRTUALKEY, 0, st.vk));
      EXPECT_EQ(range(), st.after) << st.vk;
    }
    for (int i = 0; i < 8; ++i) send(KC_VIRTUALKEY, 0, VK_UP);
    EXPECT_EQ(range(), std::make_pair(40, -120));
    for (int i = 0; i < 30; ++i) send(KC_VIRTUALKEY, 0, VK_PAGEUP);
    EXPECT_EQ(range(), std::make_pair(40, 30));
    send(KC_VIRTUALKEY, 0, VK_HOME);
    // The cell at the right of the cells, half-way up: the newest frame.
    clientSize = s.OnUi([&] {
      RECTL r{};
      WinQueryWindowRect(client, &r);
      return QSize(r.xRight, r.yTop);
    });
    const SpectrogramLayout l = LayoutSpectrogram(clientSize.width(), clientSize.height());
    tip = s.OnUi([&] {
      WinSendMsg(client, WM_MOUSEMOVE, MPFROM2SHORT(l.x + l.w - 1, l.y + l.h / 2), 0);
      return WinQueryTip();
    });
    // Ctrl+S: the picture as the window shows it.
    Answer(saved);
    EXPECT_TRUE(send(KC_CHAR | KC_CTRL, 's', 0));
    ASSERT_TRUE(WaitRequests(1));
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].title, Text(TextRow::SaveSpectrogramTitle));
  const QImage picture(QString::fromStdString(saved));
  EXPECT_EQ(picture.size(), clientSize);
  // "Time: 12:34:56.7 / Frequency: 5.512 kHz – 5.555 kHz / Level: -71.3 dBFS".
  char want[256];
  std::snprintf(want, sizeof want, Text(TextRow::SpectrogramCellTip), "", "", "");
  const std::string timeWord = std::string(want).substr(0, std::string(want).find(':') + 1);
  EXPECT_EQ(tip.rfind(timeWord, 0), 0u) << tip;
  EXPECT_NE(tip.find(" kHz"), std::string::npos) << tip;
  EXPECT_NE(tip.find(" dBFS"), std::string::npos) << tip;
}

TEST_F(PlotToolsTest, AFailedSaveNamesThePathAndTheReasonAndACancelDoesNothing) {
  Session s(work_.path());
  const std::string bad = work_ / "no-such-dir/plot.png";
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(WaitRecordedFrame(s));
    Answer("");
    Key(s, 's', KC_CTRL | KC_SHIFT);
    Key(s, 's', KC_CTRL);
    // Both dialogs were answered before the next answer is given.
    ASSERT_TRUE(WaitRequests(2));
    Answer(bad);
    Key(s, 's', KC_CTRL);
    ASSERT_TRUE(s.WaitBoxes(IDMB_SAVE_ERROR, 1));
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Requests().size(), 3u);
  std::vector<MessageBoxRequest> boxes;
  for (const auto& b : s.Boxes()) {
    if (b.idWindow == IDMB_SAVE_ERROR) boxes.push_back(b);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].idWindow, IDMB_SAVE_ERROR);
  EXPECT_NE(boxes[0].text.find(bad), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("No such file or directory"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].title, "");
  EXPECT_EQ(boxes[0].style & 0xF0u, MB_ERROR);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(work_.path())) {
    const std::string name = e.path().filename().string();
    files += name != "SPEKO.INI" && name != "in.wav";
  }
  EXPECT_EQ(files, 0u) << "a cancelled or failed save left a file";
}

TEST_F(PlotToolsTest, ThePointerReadsTheTallestBinOfItsColumnAndTheContextMenuOffersTheActions) {
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(WaitRecordedFrame(s));
    Key(s, ' ');
    const QImage img = DrawingWhenHeld(s, true);
    ASSERT_FALSE(img.isNull());
    const int w = img.width(), h = img.height();
    ShownFrame frame;
    ASSERT_TRUE(MainView().QueryShown(&frame));
    // The tallest line of the frame and its column.
    uint32_t top = 0;
    for (uint32_t k = 1; k < kN / 2; ++k) {
      if (frame.magnitudes[k] > frame.magnitudes[top]) top = k;
    }
    const int x = kPlotOrigin + PlotAxis(frame.freq, w, frame.n, frame.fa).LineOf(top).first;

    const std::string tip = s.OnUi([&] {
      QWidget* widget = ClientWidget(s.client());
      QMouseEvent move(QEvent::MouseMove, WidgetPoint(widget, x, h / 2), widget->mapToGlobal(WidgetPoint(widget, x, h / 2)),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(widget, &move);
      return WinQueryTip();
    });
    EXPECT_NE(tip.find(std::to_string(top) + " "), std::string::npos) << tip;
    EXPECT_NE(tip.find(DecimalText(100.0, 2) + " % = " + DecimalText(0.0, 2) + " dB"), std::string::npos) << tip;
    // The tip follows the pointer within the column: it stands below and
    // right of it, never under it, however far the pointer moves.
    for (const int dy : {-120, -80, -2, 60}) {
      SCOPED_TRACE(dy);
      const auto [pointer, box] = s.OnUi([&] {
        QWidget* widget = ClientWidget(s.client());
        const QPoint local = WidgetPoint(widget, x, h / 2 + dy);
        QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
        QRect geometry;
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->inherits("QTipLabel") && w->isVisible()) geometry = w->frameGeometry();
        }
        return std::pair{widget->mapToGlobal(local), geometry};
      });
      ASSERT_FALSE(box.isNull());
      EXPECT_EQ(box.topLeft(), pointer + QPoint(2, 16));
      EXPECT_FALSE(box.contains(pointer));
    }
    if (const char* shots = std::getenv("SPEKO_SHOTS")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      std::system(("/usr/bin/import -window root '" + std::string(shots) + "/tooltip-held.png'").c_str());
    }
    // Outside the frame: no tooltip.
    const std::string outside = s.OnUi([&] {
      WinSendMsg(s.client(), WM_MOUSEMOVE, MPFROM2SHORT(20, static_cast<USHORT>(h / 2)), 0);
      return WinQueryTip();
    });
    EXPECT_EQ(outside, "");

    // The context menu's items; its copy puts the picture on the clipboard.
    const std::vector<std::string> items = s.OnUi([&] {
      QWidget* widget = ClientWidget(s.client());
      QContextMenuEvent menu(QContextMenuEvent::Mouse, WidgetPoint(widget, w / 2, h / 2),
                             widget->mapToGlobal(WidgetPoint(widget, w / 2, h / 2)));
      QCoreApplication::sendEvent(widget, &menu);
      std::vector<std::string> texts;
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (popup == nullptr) return texts;
      for (QAction* a : popup->actions()) {
        if (!a->isSeparator()) texts.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : ""));
      }
      return texts;
    });
    if (const char* shots = std::getenv("SPEKO_SHOTS")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      std::system(("/usr/bin/import -window root '" + std::string(shots) + "/context-menu.png'").c_str());
    }
    auto item = [](TextRow row, const char* mark = "") {
      return QString::fromUtf8(Text(row)).replace('~', '&').toStdString() + mark;
    };
    char of2[64];
    std::snprintf(of2, sizeof of2, Text(TextRow::MenuAverageOf), 2u);
    // Held, the saving, the views off (no averaging checked).
    const std::vector<std::string> menu = {
        item(TextRow::MenuHold, " [x]"), item(TextRow::MenuCopyImage), item(TextRow::MenuSaveImage),
        item(TextRow::MenuSaveSpectrum), item(TextRow::MenuSaveRecording), item(TextRow::MenuPeakHold),
        item(TextRow::MenuPeakReset), item(TextRow::MenuPeakReadout), item(TextRow::MenuSpectrogram),
        item(TextRow::MenuLogFrequency), item(TextRow::MenuWholeRange), item(TextRow::MenuAverageOff, " [x]"), of2};
    ASSERT_EQ(items.size(), menu.size() + 5);
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 13), menu);
    const bool copied = s.OnUi([&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (popup == nullptr) return false;
      QAction* copy = popup->actions().at(2);
      popup->close();
      copy->trigger();
      return true;
    });
    ASSERT_TRUE(copied);
    QImage clip;
    for (const auto end = Clock::now() + kDeadline; clip.isNull() && Clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      clip = s.OnUi([] { return QGuiApplication::clipboard()->image(); });
    }
    EXPECT_TRUE(SamePixels(clip, Unmarked(img)));

    // The tooltip follows the frames and the settings while the pointer
    // rests: after a new length it reads the new frame's bins.
    s.OnUi([&] {
      WinSendMsg(s.client(), WM_MOUSEMOVE, MPFROM2SHORT(static_cast<USHORT>(x), static_cast<USHORT>(h / 2)), 0);
      return 0;
    });
    s.OnUi([] {
      Settings.N = 1024;
      Settings.SettingsChanged = 1;
      return 0;
    });
    ASSERT_FALSE(DrawingWhenHeld(s, false).isNull());
    Key(s, ' ');
    ASSERT_FALSE(DrawingWhenHeld(s, true).isNull());
    // The tip is refreshed on a timer: it reads the held frame's bins
    // within a few refreshes.
    std::string now, expected;
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end;) {
      std::tie(now, expected) = s.OnUi([&] {
        ShownFrame shown;
        Readout r;
        std::string text;
        if (MainView().QueryShown(&shown) && shown.n == 1024 && ReadoutAt(x, h / 2, shown, &r)) text = ReadoutText(r, shown);
        return std::pair{WinQueryTip(), text};
      });
      if (!expected.empty() && now == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(now, expected);
  });
  EXPECT_EQ(status, 0);
}

// The file dialog and the question before a file is replaced speak the
// program's language; No goes back to the dialog, Yes replaces; once the
// dialog and the context menu (opened with Shift+F10) are closed, the main
// window has the keyboard again.
TEST_F(PlotToolsTest, TheFileDialogSpeaksTheProgramsLanguageAsksBeforeReplacingAndGivesTheKeyboardBack) {
  PlatformSetFileDialogHook({});
  const std::string old = work_ / "old.csv";
  std::ofstream(old) << "old\n";
  Session s(work_.path());
  std::atomic<int> questions{0};
  s.SetAnswer([&](const MessageBoxRequest& r) -> ULONG {
    if (r.idWindow != IDMB_REPLACE) return MBID_ENTER;
    return ++questions == 1 ? MBID_NO : MBID_YES;
  });
  const bool german = SettingsRecord::Language == 0;
  struct Seen {
    bool open = false;
    std::vector<std::string> buttons, labels;
    std::string name;
  };
  // The save dialog while it is open, and what it shows.
  auto dialog = [&](const std::function<void(QFileDialog*)>& act = {}) {
    Seen seen;
    const auto end = Clock::now() + kDeadline;
    while (!seen.open && Clock::now() < end) {
      seen = s.OnUi([&] {
        Seen now;
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* d = qobject_cast<QFileDialog*>(w);
          if (d == nullptr || !d->isVisible()) continue;
          now.open = true;
          for (auto* b : d->findChildren<QPushButton*>()) now.buttons.push_back(b->text().remove('&').toStdString());
          for (auto* l : d->findChildren<QLabel*>()) now.labels.push_back(l->text().remove('&').toStdString());
          if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) now.name = edit->text().toStdString();
          if (act) act(d);
        }
        return now;
      });
      if (!seen.open) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return seen;
  };
  auto has = [](const std::vector<std::string>& v, const std::string& t) {
    return std::find(v.begin(), v.end(), t) != v.end();
  };
  auto mainHasKeyboard = [&] {
    const auto end = Clock::now() + kDeadline;
    bool active = false;
    while (!active && Clock::now() < end) {
      active = s.OnUi([&] {
        return QApplication::activePopupWidget() == nullptr && QApplication::activeModalWidget() == nullptr &&
               QApplication::activeWindow() == ClientWidget(s.client())->window();
      });
      if (!active) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return active;
  };
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(WaitRecordedFrame(s));
    Key(s, 's', KC_CTRL | KC_SHIFT);
    const Seen first = dialog([&](QFileDialog* d) {
      d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(work_ / "old"));
      QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    ASSERT_TRUE(first.open);
    EXPECT_EQ(first.name, "speko.csv");
    EXPECT_TRUE(has(first.buttons, german ? "Speichern" : "Save")) << testing::PrintToString(first.buttons);
    EXPECT_TRUE(has(first.buttons, german ? "Abbrechen" : "Cancel")) << testing::PrintToString(first.buttons);
    EXPECT_TRUE(has(first.labels, german ? "Dateiname:" : "File name:")) << testing::PrintToString(first.labels);
    // "old" has become old.csv, which exists: asked, No, back to the dialog.
    ASSERT_TRUE(s.WaitBoxes(IDMB_REPLACE, 1));
    const Seen again = dialog([](QFileDialog* d) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(d, &escape);
    });
    ASSERT_TRUE(again.open);
    EXPECT_EQ(again.name, "old.csv");
    EXPECT_TRUE(mainHasKeyboard()) << "after the file dialog";
    EXPECT_EQ(testsupport::Slurp(old), "old\n");

    // Yes replaces.
    Key(s, 's', KC_CTRL | KC_SHIFT);
    ASSERT_TRUE(dialog([&](QFileDialog* d) {
                  d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(old));
                  QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
                }).open);
    ASSERT_TRUE(s.WaitBoxes(IDMB_REPLACE, 2));
    const auto end = Clock::now() + kDeadline;
    while (testsupport::Slurp(old).rfind("# N=", 0) != 0 && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(testsupport::Slurp(old).rfind("# N=", 0), 0u);
    EXPECT_TRUE(mainHasKeyboard()) << "after the question";

    // Shift+F10 opens the context menu; Escape closes it.
    const size_t items = s.OnUi([&] {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier);
      QCoreApplication::sendEvent(ClientWidget(s.client()), &key);
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      const size_t n = popup != nullptr ? static_cast<size_t>(popup->actions().size()) : 0;
      if (popup != nullptr) popup->close();
      return n;
    });
    EXPECT_EQ(items, 23u) << "eighteen items and five separators";
    EXPECT_TRUE(mainHasKeyboard()) << "after the context menu";
  });
  EXPECT_EQ(status, 0);
  const auto boxes = s.Boxes();
  for (const auto& b : boxes) {
    if (b.idWindow != IDMB_REPLACE) continue;
    EXPECT_NE(b.text.find(old), std::string::npos) << b.text;
    EXPECT_EQ(b.title, "");
    EXPECT_EQ(b.style & 0x0Fu, MB_YESNO);
  }
}

// A recording of silence has no line: the readout says so, and Save
// spectrum refuses.
TEST_F(PlotToolsTest, ASilentFrameReadsSoAndIsNotSaved) {
  {
    std::ofstream raw(home_ + "/in.raw", std::ios::binary | std::ios::trunc);
    const std::vector<char> zeros(kN * 2 * 300, 0);
    raw.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  Answer(work_ / "silent.csv");
  Session s(work_.path());
  std::string tip;
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(WaitRecordedFrame(s, false));
    tip = TipOverThePlot(s);
    ASSERT_FALSE(tip.empty());
    Key(s, 's', KC_CTRL | KC_SHIFT);
    ASSERT_TRUE(s.WaitBoxes(IDMB_NOTHING_TO_SAVE, 1));
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tip.substr(tip.find('\n') + 1), Text(TextRow::SilentFrame)) << tip;
  EXPECT_TRUE(Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(work_ / "silent.csv"));
}

// The reason of a failed save is the system's, in the user's language where
// the system has it: German under a German locale (built privately here).
TEST_F(PlotToolsTest, AFailedSaveGivesTheSystemsReasonInTheUsersLanguage) {
  const std::string locales = work_ / "locales";
  std::filesystem::create_directories(locales);
  if (std::system(("localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' > /dev/null 2>&1").c_str()) != 0 ||
      !std::filesystem::exists("/usr/share/locale/de/LC_MESSAGES/libc.mo")) {
    GTEST_SKIP() << "SKIPPED: no German locale can be built or libc has no German texts (packages locales, libc-l10n)";
  }
  setenv("LOCPATH", locales.c_str(), 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  unsetenv("LANGUAGE");
  const std::string bad = work_ / "no-such-dir/plot.csv";
  Answer(bad);
  Session s(work_.path());
  const int status = s.Run([&](Session& s) {
    ASSERT_TRUE(s.WaitFrames(2));
    ASSERT_TRUE(WaitRecordedFrame(s));
    Key(s, 's', KC_CTRL | KC_SHIFT);
    ASSERT_TRUE(s.WaitBoxes(IDMB_SAVE_ERROR, 1));
  });
  unsetenv("LC_ALL");
  unsetenv("LOCPATH");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(status, 0);
  std::string text;
  for (const auto& b : s.Boxes()) {
    if (b.idWindow == IDMB_SAVE_ERROR) text = b.text;
  }
  EXPECT_NE(text.find(bad), std::string::npos) << text;
  EXPECT_NE(text.find("Datei oder Verzeichnis nicht gefunden"), std::string::npos) << text;
}

}  // namespace
}  // namespace progtest
