// The window record read from the profile, whatever it holds, is made safe
// before the frame takes it: the whole program runs once for every record of
// the table on two screens of different size, and the window it shows and the
// record it writes back are checked.
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <climits>

#include "platform/winuser.h"
#include "program/program_support.h"
#include "resources/ids.h"

namespace progtest {
namespace {

// A primary screen of 1024 x 768 at the left and a larger one of 1280 x 1024
// at its right, in Qt's coordinates (top left, y down). The platform's y
// counts up from the desktop's lower edge, 1024.
constexpr int kDesktopBottom = 1024;
const QRect kScreens[] = {QRect(0, 0, 1024, 768), QRect(1024, 0, 1280, 1024)};
constexpr int kTitle = 24;  // the strip at the frame's top that must be on a screen

// Whether the top kTitle rows of the outer rectangle lie on the screens.
bool TitleOnScreens(const QRect& outer) {
  const QRect bar(outer.x(), outer.y(), outer.width(), std::min(kTitle, outer.height()));
  int64_t covered = 0;
  for (const QRect& s : kScreens) {
    const QRect i = s.intersected(bar);
    covered += int64_t{i.width()} * i.height();
  }
  return covered == int64_t{bar.width()} * bar.height();
}

QRect OuterOf(const SWP& s) { return QRect(s.x, kDesktopBottom - s.y - s.cy, s.cx, s.cy); }

struct Row {
  const char* what;
  int32_t x, y, cx, cy;
  uint32_t fl;
  // The outer rectangle expected in the platform's terms (x, y, cx, cy);
  // cx 0: only the rules are checked; kLeast: the frame's least width.
  int32_t ex, ey, ecx, ecy;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.what << ": fl " << r.fl << " at " << r.x << "," << r.y << " " << r.cx << "x" << r.cy;
}

constexpr int32_t kLeast = -1;
constexpr uint32_t kFlags = SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW;

const Row kRows[] = {
    {"a sound record", 100, 100, 640, 480, kFlags, 100, 100, 640, 480},
    {"hide flag 0x1F", 100, 100, 640, 480, 0x1F, 100, 100, 640, 480},
    {"minimised", 120, 90, 600, 400, kFlags | SWP_MINIMIZE, 120, 90, 600, 400},
    {"hidden and minimised, nothing else", 100, 100, 640, 480, SWP_HIDE | SWP_MINIMIZE, 0, 0, 0, 0},
    {"on the second screen", 1500, 200, 600, 400, kFlags, 1500, 200, 600, 400},
    {"across both screens", 900, 300, 400, 300, kFlags, 900, 300, 400, 300},
    {"cx and cy 100000", 0, 0, 100000, 100000, kFlags, 0, 0, 1280, 1024},
    {"cx and cy 32767", 10, 10, 32767, 32767, kFlags, 0, 0, 1280, 1024},
    {"cx and cy 0x7FFFFFFF", 10, 10, 0x7FFFFFFF, 0x7FFFFFFF, kFlags, 0, 0, 1280, 1024},
    {"cx and cy and x and y INT_MAX", INT_MAX, INT_MAX, INT_MAX, INT_MAX, kFlags, 0, 0, 1280, 1024},
    {"negative width", 100, 100, -500, 480, kFlags, 100, 100, kLeast, 480},
    {"negative height", 100, 100, 640, -480, kFlags, 0, 0, 0, 0},
    {"y INT_MIN", 100, INT_MIN, 640, 480, kFlags, 0, 0, 640, 480},
    {"x INT_MAX", INT_MAX, 100, 640, 480, kFlags, 0, 0, 640, 480},
    {"x INT_MIN and y INT_MAX", INT_MIN, INT_MAX, 640, 480, kFlags, 0, 0, 640, 480},
    // The title bar above the primary screen's top: moved down onto it.
    {"title bar above the screen", 100, 1000, 640, 480, kFlags, 100, kDesktopBottom - 480, 640, 480},
    // Below the bottom with only the frame's top row on the primary screen:
    // moved up until the whole title bar is.
    {"title bar below the screen", 100, 1024 - 768 - 479, 640, 480, kFlags, 100, 1024 - 768 + kTitle - 480, 640, 480},
};

class RestoreTest : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    SoundHomeForProcess(true);
    // The offscreen platform with the two screens (read when the program
    // creates its application).
    std::ofstream(config_ / "screens.json")
        << R"({"screens": [)"
        << R"({"name": "left", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
        << R"({"name": "right", "x": 1024, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})"
        << "]}\n";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + (config_ / "screens.json")).c_str(), 1);
  }

  TempDir config_{"screens"};
  TempDir work_{"work"};
};

TEST_P(RestoreTest, TheWindowComesBackShownWithinTheScreensAndIsSavedSo) {
  const Row& row = GetParam();
  WriteProfile(work_ / "SPEKO.INI", DefaultProfile({{"DisplayDelay", 100}},
                                                   SwpBytes(row.x, row.y, row.cx, row.cy, row.fl)));
  Session s(work_.path());
  SWP shown{};
  QSize minimum;
  const int status = s.Run([&](Session& s) {
    s.OnUi([&] {
      ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's screens";
      const HWND frame = WinQueryWindow(s.client(), QW_PARENT);
      QWidget* w = plat::WidgetOf(frame);
      EXPECT_TRUE(w->isVisible());
      EXPECT_FALSE(w->isMinimized());
      // The frame's least outer size: its inside's least and the decoration.
      minimum = w->minimumSize().expandedTo(w->minimumSizeHint()) + (w->frameGeometry().size() - w->size());
      // The picture the client draws into is the client's size, not the
      // record's.
      const QImage image = plat::GrabClientImage(s.client());
      EXPECT_LE(image.width(), 1280);
      EXPECT_LE(image.height(), 1024);
    });
    shown = s.FramePos();
  });
  EXPECT_EQ(status, 0);

  const auto ini = ReadProfile(work_ / "SPEKO.INI");
  const std::vector<uint8_t>* saved = Find(ini, "SWP");
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->size(), 36u);
  const SWP stored{FromLe32(*saved, 0),
                   static_cast<int32_t>(FromLe32(*saved, 4)),
                   static_cast<int32_t>(FromLe32(*saved, 8)),
                   static_cast<int32_t>(FromLe32(*saved, 12)),
                   static_cast<int32_t>(FromLe32(*saved, 16)),
                   0, 0, 0, 0};
  for (const SWP& swp : std::vector<SWP>{shown, stored}) {
    SCOPED_TRACE(testing::Message() << "fl " << swp.fl << " at " << swp.x << "," << swp.y << " " << swp.cx << "x" << swp.cy);
    EXPECT_EQ(swp.fl & (SWP_HIDE | SWP_MINIMIZE), 0u);
    EXPECT_NE(swp.fl & SWP_SHOW, 0u);
    EXPECT_GE(swp.cx, std::max(1, minimum.width()));
    EXPECT_GE(swp.cy, std::max(1, minimum.height()));
    EXPECT_LE(swp.cx, 1280);
    EXPECT_LE(swp.cy, 1024);
    EXPECT_TRUE(TitleOnScreens(OuterOf(swp))) << swp.x << "," << swp.y << " " << swp.cx << "x" << swp.cy;
  }
  EXPECT_EQ(std::memcmp(&shown, &stored, 20), 0) << "what was shown is what is saved";
  if (row.ecx != 0) {
    EXPECT_EQ(stored.cx, row.ecx == kLeast ? minimum.width() : row.ecx);
    EXPECT_EQ(stored.cy, row.ecy);
    if (row.ex != 0 || row.ey != 0) {
      EXPECT_EQ(stored.x, row.ex);
      EXPECT_EQ(stored.y, row.ey);
    }
  }
}

// Every window the program opens, over a main window in a lower right
// corner, lies wholly on the screen that holds the main window: the help
// window, a dialog, a message box and the file dialog, decoration included.
struct Corner {
  const char* what;
  int32_t x, y;  // the main window's place, from the desktop's lower left
  QRect screen;
};
class OpenedWindowsTest : public RestoreTest {};
const Corner kCorners[] = {
    {"right screen", 1024 + 1280 - 500, 0, kScreens[1]},
    // The left screen ends 256 pixels above the desktop's bottom.
    {"left screen", 1024 - 500, 1024 - 768, kScreens[0]},
};

TEST_F(OpenedWindowsTest, EveryWindowOpensWhollyOnItsOwnersScreen) {
  for (const Corner& c : kCorners) {
    SCOPED_TRACE(c.what);
    WriteProfile(work_ / "SPEKO.INI", DefaultProfile({{"DisplayDelay", 100}}, SwpBytes(c.x, c.y, 500, 300)));
    PlatformSetFileDialogHook({});
    Session s(work_.path());
    std::vector<std::pair<std::string, QRect>> opened;
    const int status = s.Run([&](Session& s) {
      s.OnUi([] {
        PlatformSetMessageBoxHook({});  // the real box
        return 0;
      });
      // Opens a window, waits until it shows, notes its outer rectangle and
      // closes it.
      auto open = [&](const std::string& name, ULONG msg, USHORT id, const std::function<bool(QWidget*)>& is) {
        ASSERT_TRUE(s.Post(msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0)));
        QRect outer;
        const auto end = Clock::now() + kDeadline;
        while (outer.isNull() && Clock::now() < end) {
          outer = s.OnUi([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
              if (!w->isVisible() || !is(w)) continue;
              const QRect r = w->frameGeometry();
              if (w->objectName() == "helpWindow") {
                w->hide();  // its Escape is a shortcut of the active window
              } else {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(w, &escape);
              }
              return r;
            }
            return QRect();
          });
          if (outer.isNull()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        opened.emplace_back(name, outer);
        // Closed before the next one opens.
        while (s.OnUi([&] {
          for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && is(w)) return true;
          return false;
        }) && Clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      };
      open("help window", WM_HELP, IDM_HELP_INDEX, [](QWidget* w) { return w->objectName() == "helpWindow"; });
      open("FFT dialog", WM_COMMAND, IDM_FFT, [](QWidget* w) { return w->windowTitle() == "FFT"; });
      open("exit question", WM_COMMAND, IDM_EXIT, [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; });
      open("file dialog", WM_COMMAND, IDM_SAVE_SPECTRUM, [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; });
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(opened.size(), 4u);
    for (const auto& [name, outer] : opened) {
      EXPECT_FALSE(outer.isNull()) << name << " did not open";
      EXPECT_TRUE(c.screen.contains(outer)) << name << " at " << outer.x() << "," << outer.y() << " " << outer.width()
                                            << "x" << outer.height();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Records, RestoreTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace progtest
