// The five settings dialogs, run with their real templates and driven the
// way a user would (clicks, keys, drags on the controls' widgets) and by
// messages, from inside each dialog's nested message loop.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include "core/settings.h"
#include "core/texts.h"
#include "dialog_driver.h"
#include "platform/mci.h"
#include "platform/mci_testing.h"
#include "platform/win.h"
#include "resources/ids.h"
#include "shell/dialogs.h"
#include "support/test_support.h"
#include "win/win_internal.h"

namespace {

using testsupport::ResetSettings;

using driver::Do;
using driver::Step;

::testing::Environment* const kWindowSystem = ::testing::AddGlobalTestEnvironment(new driver::WindowSystem);


// Settings is one global record shared by the tests and the dialog procedures, so it is put back
// before each test, whatever ran earlier, and again afterwards. Tests that loop over cases call
// ResetSettings themselves for each case, since the fixture acts once per test.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSettings(); }
  void TearDown() override { ResetSettings(); }
};

bool Checked(HWND dlg, ULONG id) { return WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0) != 0; }

// The ids among `ids` whose buttons are checked.
std::vector<ULONG> CheckedOf(HWND dlg, std::initializer_list<ULONG> ids) {
  // The result keeps the order of the list passed in, so an expected vector has to use that order
  // too. Because it holds all checked buttons of the group, an equality check also catches a
  // second button left checked.
  std::vector<ULONG> out;
  for (ULONG id : ids)
    if (Checked(dlg, id)) out.push_back(id);
  return out;
}

const std::initializer_list<ULONG> kLengthButtons = {
    IDB_LENGTH_BASE + 64,   IDB_LENGTH_BASE + 128,  IDB_LENGTH_BASE + 256,  IDB_LENGTH_BASE + 512,
    IDB_LENGTH_BASE + 1024, IDB_LENGTH_BASE + 2048, IDB_LENGTH_BASE + 4096, IDB_LENGTH_BASE + 8192};
const std::initializer_list<ULONG> kWindowButtons = {IDC_WINDOW_RECTANGLE, IDC_WINDOW_HAMMING, IDC_WINDOW_BARTLETT,
                                                     IDC_WINDOW_BLACKMAN};
const std::initializer_list<ULONG> kSourceButtons = {IDC_SOURCE_SQUARE,   IDC_SOURCE_PULSE,  IDC_SOURCE_TRIANGLE,
                                                     IDC_SOURCE_SAWTOOTH, IDC_SOURCE_LINEIN, IDC_SOURCE_MICROPHONE};

// A user's click on a button, near its left edge where the indicator is.
Step ClickButton(ULONG id) {
  // Do turns the body into a step that completes whatever happens in it. A missing button makes
  // ASSERT_NE leave the body early with a failure, and the driver then goes on with the next step.
  return Do([id](HWND dlg) {
    auto* button = driver::ChildOf<QAbstractButton>(dlg, id);
    ASSERT_NE(button, nullptr) << id;
    // The point lies 6 pixels from the left edge at half height; the middle of a wide radio button
    // or check box can lie beyond its label, where Qt does not accept a click.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  });
}

QSlider* SliderOf(HWND dlg, ULONG id) { return driver::ChildOf<QSlider>(dlg, id); }

// Gives -1 when there is no slider, a value outside the positions the tests expect. A wait on a
// position then runs into the driver's deadline instead of crashing.
int SliderValue(HWND dlg, ULONG id) {
  QSlider* s = SliderOf(dlg, id);
  return s ? s->value() : -1;
}

Step Key(ULONG slider, Qt::Key key) {
  return Do([=](HWND dlg) {
    QSlider* s = SliderOf(dlg, slider);
    ASSERT_NE(s, nullptr) << slider;
    QTest::keyClick(s, key);
  });
}

// Runs just as Do does; the other name marks a step that mainly reads state. An expectation that
// fails inside it is recorded and not tried again, unlike a condition in WaitUntil.
Step Check(std::function<void(HWND)> fn) { return Do(std::move(fn)); }

// Waits until `pred` holds (a timer's effect, say).
Step WaitUntil(std::function<bool(HWND)> pred) { return pred; }

// The style decides where the arm is drawn, so the position cannot be worked out from the value
// alone. The option is filled by hand from the slider's present state because QSlider's
// initStyleOption is protected. The result is in the slider's own coordinates.
QPoint ArmCentre(QSlider* s) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = s->sliderPosition();
  opt.sliderValue = s->value();
  opt.subControls = QStyle::SC_All;
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

// Delivers the event synchronously, so its effect on the slider can be tested in the next
// statement. As Qt defines it, button is the one that caused the event and buttons are those still
// down after it: a move passes NoButton and LeftButton, a release LeftButton and NoButton.
void SendMouse(QSlider* s, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(s->mapToGlobal(at)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(s, &e);
}

// Presses the arm and drags it by `dx` pixels without letting go.
Step DragArm(ULONG slider, int dx) {
  return Do([=](HWND dlg) {
    QSlider* s = SliderOf(dlg, slider);
    ASSERT_NE(s, nullptr);
    const QPoint start = ArmCentre(s);
    SendMouse(s, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Moves after a press beside the arm would not drag it, and later checks would then fail for
    // the wrong reason.
    ASSERT_TRUE(s->isSliderDown()) << "the press missed the arm";
    // Four equal moves, as a real drag arrives in parts: with dx = 80 they end at 20, 40, 60 and
    // 80 pixels from the start.
    for (int i = 1; i <= 4; ++i)
      SendMouse(s, QEvent::MouseMove, start + QPoint(dx * i / 4, 0), Qt::NoButton, Qt::LeftButton);
  });
}

Step ReleaseArm(ULONG slider) {
  // DragArm leaves the button down, so a test that wants the arm to come to rest has to add this
  // step. The arm's centre is worked out anew, because the drag has moved it since.
  return Do([=](HWND dlg) {
    QSlider* s = SliderOf(dlg, slider);
    ASSERT_NE(s, nullptr);
    SendMouse(s, QEvent::MouseButtonRelease, ArmCentre(s), Qt::LeftButton, Qt::NoButton);
  });
}

// ================================================================== FFT

TEST_F(DialogTest, FftOpenAndCloseStoresTheSameValuesAgainAndRaisesTheFlag) {
  struct Case {
    uint32_t n, window;
    std::vector<ULONG> lengthChecked, windowChecked;
    uint32_t flagAfter;
    Step end;
  };
  // The flag goes up when at least one of the two values has a button. 100 with window 2 still
  // raises it through the window button, 1024 with window 4 through the length button; 3 with 9
  // finds neither and leaves it at 0.
  const Case cases[] = {
      {512, 1, {IDB_LENGTH_BASE + 512}, {IDC_WINDOW_HAMMING}, 1, driver::Close()},
      {64, 0, {IDB_LENGTH_BASE + 64}, {IDC_WINDOW_RECTANGLE}, 1, driver::Command(IDC_OK)},
      {8192, 3, {IDB_LENGTH_BASE + 8192}, {IDC_WINDOW_BLACKMAN}, 1, ClickButton(IDC_OK)},
      // Values only a profile can bring: nothing is checked for them.
      {100, 2, {}, {IDC_WINDOW_BARTLETT}, 1, driver::Close()},
      {1024, 4, {IDB_LENGTH_BASE + 1024}, {}, 1, driver::Close()},
      {3, 9, {}, {}, 0, driver::Close()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.window));
    ResetSettings();
    Settings.N = c.n;
    Settings.Fenster_Funktion = c.window;
    std::vector<ULONG> lengths, windows;
    // Run returns when the dialog has ended, so the steps may fill local variables by reference.
    // The result has to be 1 for all three ways out: close, OK as a command and OK by a click.
    const ULONG result = driver::Run(IDD_FFT, FftDialogProc,
                                     {Check([&](HWND dlg) {
                                        lengths = CheckedOf(dlg, kLengthButtons);
                                        windows = CheckedOf(dlg, kWindowButtons);
                                      }),
                                      c.end});
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(lengths, c.lengthChecked);
    EXPECT_EQ(windows, c.windowChecked);
    EXPECT_EQ(Settings.N, c.n);
    EXPECT_EQ(Settings.Fenster_Funktion, c.window);
    EXPECT_EQ(Settings.SettingsChanged, c.flagAfter);
  }
}

TEST_F(DialogTest, FftClicksStoreAtOnce) {
  struct Case {
    ULONG button;
    uint32_t n, window;
  };
  // A click may change one value alone: length buttons leave the window at its default 1, window
  // buttons leave the length at 512. The rows for 512 and for Hamming click a button that is
  // already checked and still expect the flag.
  const Case cases[] = {
      {IDB_LENGTH_BASE + 64, 64, 1},     {IDB_LENGTH_BASE + 128, 128, 1},   {IDB_LENGTH_BASE + 256, 256, 1},
      {IDB_LENGTH_BASE + 512, 512, 1},   {IDB_LENGTH_BASE + 1024, 1024, 1}, {IDB_LENGTH_BASE + 2048, 2048, 1},
      {IDB_LENGTH_BASE + 4096, 4096, 1}, {IDB_LENGTH_BASE + 8192, 8192, 1}, {IDC_WINDOW_RECTANGLE, 512, 0},
      {IDC_WINDOW_HAMMING, 512, 1},      {IDC_WINDOW_BARTLETT, 512, 2},     {IDC_WINDOW_BLACKMAN, 512, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ResetSettings();
    uint32_t nWhileOpen = 0, windowWhileOpen = 0, flagWhileOpen = 0;
    // Opening the dialog with the default values already raises the flag, so the first step clears
    // it. A 1 seen afterwards can then come from the click alone.
    driver::Run(IDD_FFT, FftDialogProc,
                {Do([](HWND) { Settings.SettingsChanged = 0; }), ClickButton(c.button), Check([&](HWND dlg) {
                   nWhileOpen = Settings.N;
                   windowWhileOpen = Settings.Fenster_Funktion;
                   flagWhileOpen = Settings.SettingsChanged;
                   EXPECT_TRUE(Checked(dlg, c.button));
                 }),
                 driver::Close()});
    EXPECT_EQ(nWhileOpen, c.n);
    EXPECT_EQ(windowWhileOpen, c.window);
    EXPECT_EQ(flagWhileOpen, 1u);
  }
}

TEST_F(DialogTest, FftWithAnUnusableLengthStoresNothingUntilALengthIsClicked) {
  // 100 has no button. The window click must leave it alone and check no length; the click on 256
  // then replaces it, and the window chosen earlier, 3, is still stored at the end.
  Settings.N = 100;
  uint32_t nBeforeClick = 0;
  driver::Run(IDD_FFT, FftDialogProc,
              {ClickButton(IDC_WINDOW_BLACKMAN), Check([&](HWND dlg) {
                 nBeforeClick = Settings.N;
                 EXPECT_TRUE(CheckedOf(dlg, kLengthButtons).empty());
               }),
               ClickButton(IDB_LENGTH_BASE + 256), driver::Command(IDC_OK)});
  EXPECT_EQ(nBeforeClick, 100u);
  EXPECT_EQ(Settings.N, 256u);
  EXPECT_EQ(Settings.Fenster_Funktion, 3u);
}

TEST_F(DialogTest, FftTextsAndIgnoredCommands) {
  std::string title, samples, window, square, help;
  // Both commands are posted as WM_COMMAND and are handled before the check runs, because the
  // driver posts its own message behind them. IDB_LENGTH_BASE + 64 is the id of a real button, so
  // a procedure could mistake the command for a click.
  const ULONG result =
      driver::Run(IDD_FFT, FftDialogProc,
                  {driver::Command(IDC_HELP), driver::Command(IDB_LENGTH_BASE + 64), Check([&](HWND dlg) {
                     title = driver::WindowText(dlg);
                     samples = driver::ItemText(dlg, IDC_SAMPLES_GROUP);
                     window = driver::ItemText(dlg, IDC_WINDOW_GROUP);
                     square = driver::ItemText(dlg, IDC_WINDOW_RECTANGLE);
                     help = driver::ItemText(dlg, IDC_HELP);
                   }),
                   driver::Close()});
  EXPECT_EQ(result, 1u);
  // next counts completed steps: two commands, the check and the close make 4. Had one of the
  // commands ended the dialog, the later steps would not have run.
  EXPECT_EQ(driver::S().next, 4u) << "a command other than OK ended the dialog";
  EXPECT_EQ(title, "FFT");
  EXPECT_EQ(samples, Text(TextRow::FftSamples));
  EXPECT_EQ(window, Text(TextRow::FftWindow));
  EXPECT_EQ(square, Text(TextRow::FftRectangle));
  EXPECT_EQ(help, Text(TextRow::HelpButton));
  EXPECT_EQ(Settings.N, 512u) << "a command is not a click";
}

// ================================================================== Display

TEST_F(DialogTest, DisplaySliderStoresTheHoldOffWhenTheArmComesToRest) {
  struct Case {
    const char* name;
    uint32_t delay;  // before opening
    int opensAt;
    std::vector<Qt::Key> keys;
    uint32_t stored;
  };
  // Position p stores 1000 * p + 100, and a delay opens at delay / 1000 rounded down: 10100 opens
  // at 10, and one step left stores 9100. The first row has no keys, so the default 1000 stays,
  // though no position would store it.
  const Case cases[] = {
      {"default opens at 1", 1000, 1, {}, 1000},
      {"position 0", 1000, 1, {Qt::Key_Home}, 100},
      {"position 1", 1000, 1, {Qt::Key_Home, Qt::Key_Right}, 1100},
      {"position 10", 1000, 1, {Qt::Key_End}, 10100},
      {"from 10100 down one", 10100, 10, {Qt::Key_Left}, 9100},
      {"100 ms opens at 0", 100, 0, {Qt::Key_Right}, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    Settings.DisplayDelay = c.delay;
    int opened = -1;
    std::vector<Step> steps{Check([&](HWND dlg) { opened = SliderValue(dlg, IDC_HOLDOFF); })};
    for (Qt::Key k : c.keys) steps.push_back(Key(IDC_HOLDOFF, k));
    steps.push_back(driver::Command(IDC_OK));
    EXPECT_EQ(driver::Run(IDD_DISPLAY, DisplayDialogProc, steps), 1u);
    EXPECT_EQ(opened, c.opensAt);
    EXPECT_EQ(Settings.DisplayDelay, c.stored);
    EXPECT_EQ(Settings.SettingsChanged, 0u) << "the Display dialog never raises the flag";
  }
}

TEST_F(DialogTest, DisplayDraggingAloneStoresNothing) {
  uint32_t whileDragging = 0;
  int released = -1;
  // The arm starts at 1, the default. The setting is read while the button is still down, and the
  // position is read again after the release, since how far 80 pixels reach depends on the
  // slider's width.
  driver::Run(
      IDD_DISPLAY, DisplayDialogProc,
      {DragArm(IDC_HOLDOFF, 80), Check([&](HWND dlg) {
         whileDragging = Settings.DisplayDelay;
         EXPECT_GT(SliderValue(dlg, IDC_HOLDOFF), 1) << "the drag did not move the arm";
       }),
       ReleaseArm(IDC_HOLDOFF), Check([&](HWND dlg) { released = SliderValue(dlg, IDC_HOLDOFF); }), driver::Close()});
  // Shows that reports did reach the procedure during the run; without this, a slider that sent
  // nothing would pass the next check too.
  EXPECT_FALSE(driver::SeenOf(WM_CONTROL).empty());
  EXPECT_EQ(whileDragging, 1000u);
  EXPECT_EQ(Settings.DisplayDelay, 1000u * static_cast<uint32_t>(released) + 100u);
  EXPECT_EQ(Settings.SettingsChanged, 0u);
}

TEST_F(DialogTest, DisplayLogBox) {
  struct Case {
    uint32_t log;
    bool opensChecked;
    int clicks;
    uint32_t stored;
  };
  for (const Case& c : {Case{0, false, 0, 0}, Case{1, true, 0, 1}, Case{0, false, 1, 1}, Case{1, true, 1, 0},
                        Case{0, false, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.log) + " clicked " + std::to_string(c.clicks));
    ResetSettings();
    Settings.Log = c.log;
    // Starts as the opposite of what is expected, so a step that did not run makes the comparison
    // fail.
    bool opened = !c.opensChecked;
    std::string title, group, help;
    std::vector<Step> steps{Check([&](HWND dlg) {
      opened = Checked(dlg, IDC_LOG);
      title = driver::WindowText(dlg);
      group = driver::ItemText(dlg, IDC_HOLDOFF_GROUP);
      help = driver::ItemText(dlg, IDC_HELP);
    })};
    for (int i = 0; i < c.clicks; ++i) steps.push_back(ClickButton(IDC_LOG));
    steps.push_back(driver::Close());
    driver::Run(IDD_DISPLAY, DisplayDialogProc, steps);
    EXPECT_EQ(opened, c.opensChecked);
    EXPECT_EQ(Settings.Log, c.stored);
    EXPECT_EQ(Settings.SettingsChanged, 0u);
    EXPECT_EQ(title, Text(TextRow::DisplayTitle));
    EXPECT_EQ(group, Text(TextRow::DisplayHoldOff));
    EXPECT_EQ(help, Text(TextRow::HelpButton));
  }
}

// The frequency range: its ends shown in Hz (the upper one half the rate
// when the range reaches up to it), a typed value taken when the entry is
// finished with Enter (which also ends the dialog, as OK), clamped to the
// rate's half, a range with nothing between its ends the whole range; and
// the log scale's check box.
TEST_F(DialogTest, DisplayFrequencyRangeAndScale) {
  struct Case {
    const char* name;
    uint32_t fa, low, high;
    std::string shownLow, shownHigh;
    const char* typeLow;   // null: left alone
    const char* typeHigh;
    uint32_t storedLow, storedHigh;
  };
  // A stored upper end of 0 means half the rate: with 44100 it is shown as 22050, and typing
  // 22050, or 4000 at a rate of 8000, stores 0 again. In the last row 3000 is typed above the
  // upper end 2000, so both ends are stored as 0.
  const Case cases[] = {
      {"whole", 44100, 0, 0, "0", "22050", nullptr, nullptr, 0, 0},
      {"zoomed", 44100, 300, 3000, "300", "3000", nullptr, nullptr, 300, 3000},
      {"typed low", 44100, 0, 0, "0", "22050", "1000", nullptr, 1000, 0},
      {"typed high", 44100, 1000, 0, "1000", "22050", nullptr, "5000", 1000, 5000},
      {"up to the half", 44100, 100, 200, "100", "200", nullptr, "22050", 100, 0},
      {"the half at another rate", 8000, 0, 2000, "0", "2000", nullptr, "4000", 0, 0},
      {"nothing between", 44100, 1000, 2000, "1000", "2000", "3000", nullptr, 0, 0},
  };
  auto type = [](ULONG id, const char* text) {
    return Do([=](HWND dlg) {
      auto* spin = qobject_cast<QAbstractSpinBox*>(driver::WidgetOf(dlg, id));
      ASSERT_NE(spin, nullptr) << id;
      spin->setFocus();
      // Without this the typed digits would be added to the number already shown instead of
      // replacing it.
      spin->selectAll();
      QTest::keyClicks(spin, text);
      QTest::keyClick(spin, Qt::Key_Return);
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    Settings.Fa = c.fa;
    Settings.FrequencyLow = c.low;
    Settings.FrequencyHigh = c.high;
    std::string low, high, group;
    std::vector<Step> steps{Check([&](HWND dlg) {
      low = driver::ItemText(dlg, IDC_RANGE_LOW);
      high = driver::ItemText(dlg, IDC_RANGE_HIGH);
      group = driver::ItemText(dlg, IDC_RANGE_GROUP);
      // A picture of the dialog to look at.
      if (const char* shots = std::getenv("SPEKO_SHOTS"); shots != nullptr && c.low == 300)
        plat::WidgetOf(dlg)->grab().save(QString::fromUtf8(shots) + "/display-dialog.png");
    })};
    if (c.typeLow != nullptr) steps.push_back(type(IDC_RANGE_LOW, c.typeLow));
    if (c.typeHigh != nullptr) steps.push_back(type(IDC_RANGE_HIGH, c.typeHigh));
    // Return ends the dialog, so a row may type into one entry at most, and a row that types
    // nothing needs a close step. Without one the driver reports that the dialog is still open
    // after its last step.
    if (c.typeLow == nullptr && c.typeHigh == nullptr) steps.push_back(driver::Close());
    EXPECT_EQ(driver::Run(IDD_DISPLAY, DisplayDialogProc, steps), 1u);
    EXPECT_EQ(low, c.shownLow);
    EXPECT_EQ(high, c.shownHigh);
    EXPECT_EQ(group, Text(TextRow::DisplayFrequencyGroup));
    EXPECT_EQ(Settings.FrequencyLow, c.storedLow);
    EXPECT_EQ(Settings.FrequencyHigh, c.storedHigh);
    EXPECT_EQ(Settings.SettingsChanged, 0u);
  }
  for (uint32_t log : {0u, 1u}) {
    ResetSettings();
    Settings.LogFrequency = log;
    bool opened = log == 0;
    driver::Run(IDD_DISPLAY, DisplayDialogProc,
                {Check([&](HWND dlg) { opened = Checked(dlg, IDC_LOG_FREQUENCY); }), ClickButton(IDC_LOG_FREQUENCY),
                 driver::Close()});
    EXPECT_EQ(opened, log == 1);
    EXPECT_EQ(Settings.LogFrequency, 1 - log);
    EXPECT_EQ(Settings.Log, 0u) << "the amplitude axis is another box";
  }
}

// ================================================================== Select Input

TEST_F(DialogTest, InputOpensWithTheSourceAndEnablesMonitorOnlyForTheSoundAdapter) {
  struct Case {
    uint32_t source, monitor;
    std::vector<ULONG> checked;
    bool monitorEnabled, monitorChecked;
    uint32_t flag;
  };
  // Sources 1 to 4 are test signals and leave the box disabled; 5 and 6 enable it, and so does the
  // unknown 7. The second row shows that a disabled box still displays the stored 1. The flag is
  // raised by the preset of the source's button, so 7, which has none, leaves it at 0.
  const Case cases[] = {
      {1, 0, {IDC_SOURCE_SQUARE}, false, false, 1},
      {2, 1, {IDC_SOURCE_PULSE}, false, true, 1},
      {4, 0, {IDC_SOURCE_SAWTOOTH}, false, false, 1},
      {5, 1, {IDC_SOURCE_LINEIN}, true, true, 1},
      {6, 0, {IDC_SOURCE_MICROPHONE}, true, false, 1},
      // A source only a profile can bring: nothing checked, nothing clicked.
      {7, 0, {}, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ResetSettings();
    Settings.InputFn = c.source;
    Settings.Monitor = c.monitor;
    std::vector<ULONG> checked;
    bool enabled = !c.monitorEnabled, monitorChecked = !c.monitorChecked;
    driver::Run(IDD_INPUT, InputDialogProc,
                {Check([&](HWND dlg) {
                   checked = CheckedOf(dlg, kSourceButtons);
                   enabled = WinIsWindowEnabled(WinWindowFromID(dlg, IDC_MONITOR)) != FALSE;
                   monitorChecked = Checked(dlg, IDC_MONITOR);
                 }),
                 driver::Command(IDC_OK)});
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(enabled, c.monitorEnabled);
    EXPECT_EQ(monitorChecked, c.monitorChecked);
    EXPECT_EQ(Settings.InputFn, c.source);
    EXPECT_EQ(Settings.Monitor, c.monitor);
    EXPECT_EQ(Settings.SettingsChanged, c.flag);
  }
}

TEST_F(DialogTest, InputChoosingATestSignalDisablesMonitorAndKeepsIt) {
  struct Observed {
    uint32_t source, monitor;
    bool enabled;
  };
  std::vector<Observed> seen;
  // One step used several times in the run. Its copies share the reference to seen, so the states
  // are added to one list in the order in which they occurred.
  auto observe = Check([&](HWND dlg) {
    seen.push_back(
        {Settings.InputFn, Settings.Monitor, WinIsWindowEnabled(WinWindowFromID(dlg, IDC_MONITOR)) != FALSE});
  });
  Settings.InputFn = 5;
  Settings.Monitor = 1;
  driver::Run(IDD_INPUT, InputDialogProc,
              {observe, ClickButton(IDC_SOURCE_TRIANGLE), observe, ClickButton(IDC_SOURCE_MICROPHONE), observe,
               ClickButton(IDC_MONITOR), observe, ClickButton(IDC_SOURCE_PULSE), observe,
               ClickButton(IDC_SOURCE_LINEIN), observe, ClickButton(IDC_MONITOR), observe, driver::Close()});
  // One state for each observe step. The triangle, 3, disables the box but keeps the stored 1; the
  // microphone, 6, enables it with that 1; a click on the box gives 0, which the pulse, 2, and
  // then Line In, 5, keep until the last click brings back 1.
  const Observed expected[] = {{5, 1, true}, {3, 1, false}, {6, 1, true}, {6, 0, true},
                               {2, 0, false}, {5, 0, true}, {5, 1, true}};
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].source, expected[i].source);
    EXPECT_EQ(seen[i].monitor, expected[i].monitor);
    EXPECT_EQ(seen[i].enabled, expected[i].enabled);
  }
  EXPECT_EQ(Settings.SettingsChanged, 1u);
}

TEST_F(DialogTest, InputTexts) {
  std::vector<std::string> texts;
  driver::Run(IDD_INPUT, InputDialogProc,
              {Check([&](HWND dlg) {
                 texts = {driver::WindowText(dlg),
                          driver::ItemText(dlg, IDC_SOURCE_SQUARE),
                          driver::ItemText(dlg, IDC_SOURCE_TRIANGLE),
                          driver::ItemText(dlg, IDC_SOURCE_SAWTOOTH),
                          driver::ItemText(dlg, IDC_SOURCE_MICROPHONE),
                          driver::ItemText(dlg, IDC_HELP),
                          driver::ItemText(dlg, IDC_SOURCE_PULSE),
                          driver::ItemText(dlg, IDC_SOURCE_LINEIN),
                          driver::ItemText(dlg, IDC_MONITOR)};
               }),
               driver::Close()});
  const std::vector<std::string> expected = {Text(TextRow::InputTitle),
                                             Text(TextRow::InputSquare),
                                             Text(TextRow::InputTriangle),
                                             Text(TextRow::InputSawtooth),
                                             Text(TextRow::InputMicrophone),
                                             Text(TextRow::HelpButton),
                                             "Pulse",
                                             "Line In",
                                             "Monitor"};
  EXPECT_EQ(texts, expected);
}

// The device list: the standard input first, then the server's sources by
// their descriptions, the monitors as the playback of their outputs, then
// the cards' capture devices, whatever order the layer was given them in.
// A choice by the user is stored by its stable name at once and raises the
// flag; the program's own preset stores nothing.
class InputList : public DialogTest {
 protected:
  // The hardware device is handed over first and the plain source third, so a list shown as given
  // would fail the order check. The inputs have to be set before a dialog opens. The last monitor
  // carries no output description, which tests the fallback to its own.
  void SetUp() override {
    DialogTest::SetUp();
    MciSetInputsForTests(std::vector<MciTestInput>{
        {MCI_INPUT_HARDWARE, "plughw:CARD=USB,DEV=0", "USB Audio: Mikrofon", ""},
        {MCI_INPUT_MONITOR, "speko_out.monitor", "Monitor of Speakers", "Speakers"},
        {MCI_INPUT_SOURCE, "speko_mic", "Headset microphone", ""},
        {MCI_INPUT_MONITOR, "speko_null.monitor", "Monitor of Null", ""},
    });
  }
  // nullopt takes the test list away again, so the tests outside this fixture do not see it.
  void TearDown() override {
    MciSetInputsForTests(std::nullopt);
    DialogTest::TearDown();
  }
  // The list's texts and the index selected, as the dialog shows them.
  static Step Observe(std::vector<std::string>* texts, int* selected) {
    // Copies the two pointers, so what they point to must outlive the run; the tests pass locals,
    // which is enough because Run returns after the dialog has ended. The selection is narrowed to
    // a signed SHORT, so an answer of 0xFFFF reads as -1, no selection.
    return Check([=](HWND dlg) {
      auto* box = driver::ChildOf<QComboBox>(dlg, IDC_INPUT_DEVICE);
      ASSERT_NE(box, nullptr);
      texts->clear();
      for (int i = 0; i < box->count(); ++i) texts->push_back(box->itemText(i).toStdString());
      *selected = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(dlg, IDC_INPUT_DEVICE, LM_QUERYSELECTION, 0, 0)));
    });
  }
  // Expected text of a monitor entry; Language 0 is German. The argument is the output's
  // description, or the monitor's own description where the output has none.
  static std::string Playback(const char* output) {
    return std::string(SettingsRecord::Language == 0 ? "Wiedergabe von " : "Playback of ") + output;
  }
  const char* standard_ = SettingsRecord::Language == 0 ? "Standard" : "Standard";
};

TEST_F(InputList, ListsTheInputsInTheirOrderAndSelectsTheChosenOne) {
  struct Case {
    const char* chosen;
    int selected;
  };
  // A monitor whose output has no description left shows its own.
  const std::vector<std::string> expected = {standard_, "Headset microphone", Playback("Speakers"),
                                             Playback("Monitor of Null"), "USB Audio: Mikrofon"};
  for (const Case& c : {Case{"", 0}, Case{"speko_mic", 1}, Case{"speko_out.monitor", 2},
                        Case{"plughw:CARD=USB,DEV=0", 4}}) {
    SCOPED_TRACE(c.chosen);
    ResetSettings();
    Settings.InputDevice = std::string(c.chosen);
    std::vector<std::string> texts;
    int selected = -2;
    driver::Run(IDD_INPUT, InputDialogProc, {Observe(&texts, &selected), driver::Command(IDC_OK)});
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(static_cast<std::string>(Settings.InputDevice), c.chosen);
  }
}

TEST_F(InputList, AChosenInputThatIsNotThereStaysChosenAndIsMarked) {
  Settings.InputDevice = std::string("alsa_input.usb-Gone");
  std::vector<std::string> texts;
  int selected = -2;
  driver::Run(IDD_INPUT, InputDialogProc, {Observe(&texts, &selected), driver::Close()});
  // The standard entry, the four inputs of the fixture and the marked one make 6, so the missing
  // input stands last, at index 5.
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts.back(), SettingsRecord::Language == 0 ? "alsa_input.usb-Gone (nicht vorhanden)"
                                                        : "alsa_input.usb-Gone (not present)");
  EXPECT_EQ(selected, 5);
  EXPECT_EQ(static_cast<std::string>(Settings.InputDevice), "alsa_input.usb-Gone");
}

TEST_F(InputList, TheUsersChoiceIsStoredByItsNameAndRaisesTheFlag) {
  Settings.InputFn = kInputLine;
  std::vector<std::string> chosen;
  std::vector<uint32_t> flags;
  // Clears the flag after reading it, so each recorded 1 tells of a change since the observation
  // before, not of an older one.
  auto observe = Check([&](HWND) {
    chosen.push_back(Settings.InputDevice);
    flags.push_back(Settings.SettingsChanged);
    Settings.SettingsChanged = 0;
  });
  auto key = [](Qt::Key k) {
    return Do([k](HWND dlg) {
      auto* box = driver::ChildOf<QComboBox>(dlg, IDC_INPUT_DEVICE);
      ASSERT_NE(box, nullptr);
      QTest::keyClick(box, k);
    });
  };
  // The preset (the source's click) raises the flag once; the list's own
  // preset does not.
  driver::Run(IDD_INPUT, InputDialogProc,
              {observe, key(Qt::Key_Down), observe, key(Qt::Key_Down), observe, key(Qt::Key_End), observe,
               key(Qt::Key_Home), observe, driver::Command(IDC_OK)});
  // Down goes from the standard entry 0 to 1 and 2, End to the last entry, 4, and Home back to 0,
  // whose stored name is empty.
  const std::vector<std::string> wanted = {"", "speko_mic", "speko_out.monitor", "plughw:CARD=USB,DEV=0", ""};
  EXPECT_EQ(chosen, wanted);
  EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(Settings.InputFn, kInputLine) << "choosing an input leaves the source as it is";
}

TEST_F(InputList, TheLabelIsInTheBuildsLanguage) {
  std::string label;
  driver::Run(IDD_INPUT, InputDialogProc,
              {Check([&](HWND dlg) { label = driver::ItemText(dlg, IDC_INPUT_DEVICE_TEXT); }), driver::Close()});
  EXPECT_EQ(label, SettingsRecord::Language == 0 ? "Gerät:" : "Device:");
}

// ================================================================== Sample Rate

TEST_F(DialogTest, SampleRateMapsTheArmToMultiplesOf100) {
  struct Case {
    const char* name;
    uint32_t fa;
    int opensAt;
    std::vector<Qt::Key> keys;
    uint32_t stored;
    const char* shown;
  };
  // The arm's position is (Fa - 4000) / 100 rounded down, from 0 to 401, and a position p stores
  // 100 * p + 4000. 22050 opens at 180, so Left goes to 179 and stores 21900, not 21950.
  const Case cases[] = {
      {"44100 at the last increment", 44100, 401, {}, 44100, "44100"},
      {"lowest position", 44100, 401, {Qt::Key_Home}, 4000, "4000"},
      {"one step up", 4000, 0, {Qt::Key_Right}, 4100, "4100"},
      {"highest position", 8000, 40, {Qt::Key_End}, 44100, "44100"},
      {"22050 opens at 180", 22050, 180, {Qt::Key_Left}, 21900, "21900"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    Settings.Fa = c.fa;
    int opened = -1;
    std::string shownAtOpen, shown;
    std::vector<Step> steps{Check([&](HWND dlg) {
      opened = SliderValue(dlg, IDC_RATE);
      shownAtOpen = driver::ItemText(dlg, IDC_RATE_SPIN);
    })};
    for (Qt::Key k : c.keys) steps.push_back(Key(IDC_RATE, k));
    steps.push_back(Check([&](HWND dlg) { shown = driver::ItemText(dlg, IDC_RATE_SPIN); }));
    steps.push_back(driver::Command(IDC_OK));
    driver::Run(IDD_SAMPLERATE, SampleRateDialogProc, steps);
    EXPECT_EQ(opened, c.opensAt);
    // The spin button shows the rate itself and not the arm's: 22050 reads 22050 though the arm at
    // 180 stands for 22000.
    EXPECT_EQ(shownAtOpen, std::to_string(c.fa));
    EXPECT_EQ(Settings.Fa, c.stored);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Settings.SettingsChanged, c.keys.empty() ? 0u : 1u);
  }
}

TEST_F(DialogTest, SampleRateFollowsTheArmWhileItIsDraggedAndTheStepButtons) {
  uint32_t whileDragging = 0;
  int armWhileDragging = -1;
  uint32_t afterStep = 0;
  std::string title, help;
  Settings.Fa = 4000;
  // Unlike the hold-off slider, this one stores during the drag, so the setting is compared with
  // the position while the button is still down. The later steps put Fa and the arm back to the
  // lowest rate, so one click on the step button has to give 4100.
  driver::Run(
      IDD_SAMPLERATE, SampleRateDialogProc,
      {DragArm(IDC_RATE, 60), Check([&](HWND dlg) {
         whileDragging = Settings.Fa;
         armWhileDragging = SliderValue(dlg, IDC_RATE);
         EXPECT_EQ(Settings.SettingsChanged, 1u);
       }),
       ReleaseArm(IDC_RATE), Check([](HWND) { Settings.Fa = 4000; }), Key(IDC_RATE, Qt::Key_Home), Do([](HWND dlg) {
         QWidget* w = driver::WidgetOf(dlg, IDC_RATE);
         ASSERT_NE(w, nullptr);
         QToolButton* right = nullptr;
         for (QToolButton* b : w->findChildren<QToolButton*>())
           if (b->arrowType() == Qt::RightArrow) right = b;
         ASSERT_NE(right, nullptr) << "no step buttons";
         QTest::mouseClick(right, Qt::LeftButton);
       }),
       Check([&](HWND dlg) {
         afterStep = Settings.Fa;
         title = driver::WindowText(dlg);
         help = driver::ItemText(dlg, IDC_HELP);
       }),
       driver::Close()});
  EXPECT_GT(armWhileDragging, 0);
  EXPECT_EQ(whileDragging, 100u * static_cast<uint32_t>(armWhileDragging) + 4000u);
  EXPECT_EQ(afterStep, 4100u);
  EXPECT_EQ(title, Text(TextRow::SampleRateTitle));
  EXPECT_EQ(help, Text(TextRow::HelpButton));
}

// The rates above the slider's: a radio button each, and one for the
// slider's own range. Whatever the user does, exactly the button of Fa's
// kind is checked and the spin button shows Fa.
TEST_F(DialogTest, SampleRateTakesTheHighRatesFromTheirButtonsAndTheSliderBack) {
  const ULONG k48 = IDB_HIGH_RATE_BASE, k88 = IDB_HIGH_RATE_BASE + 1, k96 = IDB_HIGH_RATE_BASE + 2;
  const std::initializer_list<ULONG> kRateButtons = {IDC_RATE_SLIDER, k48, k88, k96};
  // An arrow key in a radio group moves both the focus and the check to the neighbouring button,
  // so the choice is made without a click. The button needs the focus first.
  const Step radioRight = Do([](HWND dlg) {
    auto* b = driver::ChildOf<QAbstractButton>(dlg, IDC_RATE_SLIDER);
    ASSERT_NE(b, nullptr);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Right);
  });
  struct Case {
    const char* name;
    uint32_t fa;
    int opensAt;      // the arm
    ULONG checkedAtOpen;
    std::vector<Step> steps;
    uint32_t stored;
    ULONG checked;
    int armAfter;
  };
  // A rate above the slider's range puts the arm at its top, 401, and a high-rate button leaves
  // the arm where it was. Going back to the slider's button from 88200 takes the arm's rate, 100 *
  // 180 + 4000 = 22000, but a Fa already within the range stays, so 22050 is not rounded.
  const Case cases[] = {
      {"96000 opens with its button, the arm at the top", 96000, 401, k96, {}, 96000, k96, 401},
      {"22050 opens with the slider's button", 22050, 180, IDC_RATE_SLIDER, {}, 22050, IDC_RATE_SLIDER, 180},
      {"a click on 48000", 22000, 180, IDC_RATE_SLIDER, {ClickButton(k48)}, 48000, k48, 180},
      {"88200, then the slider's button: the arm's rate again", 22000, 180, IDC_RATE_SLIDER,
       {ClickButton(k88), ClickButton(IDC_RATE_SLIDER)}, 22000, IDC_RATE_SLIDER, 180},
      {"the slider's button keeps a rate of its range", 22050, 180, IDC_RATE_SLIDER,
       {ClickButton(IDC_RATE_SLIDER)}, 22050, IDC_RATE_SLIDER, 180},
      {"the arm moved from 96000", 96000, 401, k96, {Key(IDC_RATE, Qt::Key_Left)}, 44000, IDC_RATE_SLIDER, 400},
      {"96000 to 88200 to 48000", 8000, 40, IDC_RATE_SLIDER, {ClickButton(k96), ClickButton(k88), ClickButton(k48)},
       48000, k48, 40},
      {"the arrow key in the buttons", 44100, 401, IDC_RATE_SLIDER, {radioRight}, 48000, k48, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    Settings.Fa = c.fa;
    int opened = -1, arm = -1;
    std::vector<ULONG> checkedAtOpen, checked;
    std::string shownAtOpen, shown;
    // 2 is a value the flag is not expected to take, so a first step that did not run cannot pass
    // for 0.
    uint32_t changedAtOpen = 2;
    std::vector<Step> steps{Check([&](HWND dlg) {
      opened = SliderValue(dlg, IDC_RATE);
      checkedAtOpen = CheckedOf(dlg, kRateButtons);
      shownAtOpen = driver::ItemText(dlg, IDC_RATE_SPIN);
      changedAtOpen = Settings.SettingsChanged;
    })};
    steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    steps.push_back(Check([&](HWND dlg) {
      arm = SliderValue(dlg, IDC_RATE);
      checked = CheckedOf(dlg, kRateButtons);
      shown = driver::ItemText(dlg, IDC_RATE_SPIN);
    }));
    steps.push_back(driver::Command(IDC_OK));
    driver::Run(IDD_SAMPLERATE, SampleRateDialogProc, steps);
    EXPECT_EQ(opened, c.opensAt);
    EXPECT_EQ(checkedAtOpen, std::vector<ULONG>{c.checkedAtOpen});
    EXPECT_EQ(shownAtOpen, std::to_string(c.fa));
    EXPECT_EQ(changedAtOpen, 0u) << "opening changes nothing";
    EXPECT_EQ(Settings.Fa, c.stored);
    EXPECT_EQ(checked, std::vector<ULONG>{c.checked});
    EXPECT_EQ(shown, std::to_string(c.stored));
    EXPECT_EQ(arm, c.armAfter);
    // Clicking the slider's button at 22050 stores the same rate and still has to raise the flag.
    EXPECT_EQ(Settings.SettingsChanged, c.steps.empty() ? 0u : 1u);
  }
}

// ================================================================== Input Level

TEST_F(DialogTest, LevelArmsFollowTheSettingsOnTheTimer) {
  Settings.Gain = 50;
  Settings.Volume = 80;
  Settings.InputLevel = 37;
  std::vector<std::string> texts;
  // The driver repeats a step that returns false about 20 ms later, so each change of the settings
  // is followed by a wait for the timer to bring it to the arms. No step tells the dialog of a
  // change.
  driver::Run(IDD_LEVEL, LevelDialogProc,
              {WaitUntil([](HWND dlg) { return SliderValue(dlg, IDC_VOLUME) == 80; }), Check([&](HWND dlg) {
                 // Gain positions are 30 apart, 0 to 3 for 0, 30, 60 and 90, so 50 falls to
                 // position 1 by rounding down.
                 EXPECT_EQ(SliderValue(dlg, IDC_GAIN), 1) << "Gain 50 is shown at position 1";
                 EXPECT_EQ(SliderValue(dlg, IDC_LEVEL_METER), 37);
                 texts = {driver::WindowText(dlg), driver::ItemText(dlg, IDC_GAIN_TEXT),
                          driver::ItemText(dlg, IDC_VOLUME_TEXT), driver::ItemText(dlg, IDC_HELP)};
                 // The analysis measures a new level, the meter follows.
                 Settings.InputLevel = 100;
                 Settings.Volume = 12;
               }),
               WaitUntil([](HWND dlg) {
                 return SliderValue(dlg, IDC_LEVEL_METER) == 100 && SliderValue(dlg, IDC_VOLUME) == 12;
               }),
               Do([](HWND) { Settings.InputLevel = 0; }),
               WaitUntil([](HWND dlg) { return SliderValue(dlg, IDC_LEVEL_METER) == 0; }), driver::Command(IDC_OK)});
  EXPECT_FALSE(driver::SeenOf(WM_TIMER).empty());
  for (const driver::Seen& m : driver::SeenOf(WM_TIMER)) EXPECT_EQ(SHORT1FROMMP(m.mp1), 2u);
  // Position 1 stands for 30; a refresh that stored what it shows would have turned 50 into 30.
  EXPECT_EQ(Settings.Gain, 50u) << "showing the gain stores nothing";
  EXPECT_EQ(Settings.Volume, 12u);
  EXPECT_EQ(Settings.SettingsChanged, 0u);
  const std::vector<std::string> expected = {Text(TextRow::LevelTitle), Text(TextRow::LevelGain),
                                             Text(TextRow::LevelVolume), Text(TextRow::HelpButton)};
  EXPECT_EQ(texts, expected);
}

TEST_F(DialogTest, LevelGainAndVolumeArmsStoreAndRaiseTheFlag) {
  struct Case {
    const char* name;
    ULONG slider;
    std::vector<Qt::Key> keys;
    uint32_t gain, volume;
  };
  // The gain starts at 50, position 1, so Right reaches 2 and stores 60, and Home followed by
  // Right stores 30. Each row moves one of the two arms, and the other setting has to keep its
  // default.
  const Case cases[] = {
      {"gain 0", IDC_GAIN, {Qt::Key_Home}, 0, 80},        {"gain 30", IDC_GAIN, {Qt::Key_Home, Qt::Key_Right}, 30, 80},
      {"gain 60", IDC_GAIN, {Qt::Key_Right}, 60, 80},     {"gain 90", IDC_GAIN, {Qt::Key_End}, 90, 80},
      {"volume 100", IDC_VOLUME, {Qt::Key_End}, 50, 100}, {"volume 79", IDC_VOLUME, {Qt::Key_Left}, 50, 79},
      {"volume 0", IDC_VOLUME, {Qt::Key_Home}, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings();
    // The keys act on the arms once the timer has shown the settings.
    std::vector<Step> steps{WaitUntil([](HWND dlg) { return SliderValue(dlg, IDC_VOLUME) == 80; })};
    for (Qt::Key k : c.keys) steps.push_back(Key(c.slider, k));
    steps.push_back(driver::Close());
    driver::Run(IDD_LEVEL, LevelDialogProc, steps);
    EXPECT_EQ(Settings.Gain, c.gain);
    EXPECT_EQ(Settings.Volume, c.volume);
    EXPECT_EQ(Settings.SettingsChanged, 1u);
  }
}

// The arms show the settings from the start: a key pressed at once moves
// from the stored position, not from 0.
TEST_F(DialogTest, LevelArmsShowTheSettingsBeforeAnyInput) {
  Settings.Volume = 100;
  Settings.Gain = 60;
  int volumeAtOpen = -1, gainAtOpen = -1;
  // There is no wait for the timer here: the positions are read in the first step, so they have to
  // come from opening the dialog.
  driver::Run(IDD_LEVEL, LevelDialogProc,
              {Check([&](HWND dlg) {
                 volumeAtOpen = SliderValue(dlg, IDC_VOLUME);
                 gainAtOpen = SliderValue(dlg, IDC_GAIN);
               }),
               Key(IDC_VOLUME, Qt::Key_Right), Key(IDC_GAIN, Qt::Key_Left), driver::Close()});
  // A WM_TIMER before the end would mean that a refresh may have set the arms, and the test would
  // prove nothing about the opening.
  EXPECT_TRUE(driver::SeenOf(WM_TIMER).empty()) << "the test ran too slowly to show the opening state";
  EXPECT_EQ(volumeAtOpen, 100);
  EXPECT_EQ(gainAtOpen, 2);
  EXPECT_EQ(Settings.Volume, 100u) << "Right at the end of the scale keeps 100";
  EXPECT_EQ(Settings.Gain, 30u);
}

// A user who holds an arm keeps it where it is while the refresh ticks; the
// position is stored when the arm is let go. Held by the pointer (pressed,
// moved, held still for several ticks) and by a key whose repeats go on.
TEST_F(DialogTest, LevelRefreshNeverMovesAHeldArm) {
  // Waits until the refresh has ticked `ticks` more times.
  auto ticks = [](size_t* mark, size_t more) {
    // The step is called again and again, so the starting count is kept outside it, in mark, where
    // SIZE_MAX means not started. Calls that share a mark count from the same start: 2 and later 3
    // on mark2 wait for the second and the third tick since that start.
    return WaitUntil([mark, more](HWND) {
      if (*mark == SIZE_MAX) *mark = driver::SeenOf(WM_TIMER).size();
      return driver::SeenOf(WM_TIMER).size() >= *mark + more;
    });
  };
  size_t mark1 = SIZE_MAX, mark2 = SIZE_MAX;
  int heldAt = -1, afterTicks = -1;
  uint32_t volumeWhileHeld = 0;
  // The press and the release are separate steps, so the arm is held across three ticks of the
  // timer. The setting still says 80 in that time, and a refresh that ignored the hold would move
  // the arm back there.
  driver::Run(IDD_LEVEL, LevelDialogProc,
              {WaitUntil([](HWND dlg) { return SliderValue(dlg, IDC_VOLUME) == 80; }), DragArm(IDC_VOLUME, 20),
               Check([&](HWND dlg) { heldAt = SliderValue(dlg, IDC_VOLUME); }), ticks(&mark1, 3), Check([&](HWND dlg) {
                 afterTicks = SliderValue(dlg, IDC_VOLUME);
                 volumeWhileHeld = Settings.Volume;
               }),
               ReleaseArm(IDC_VOLUME), driver::Close()});
  EXPECT_GT(heldAt, 80) << "the drag moved the arm";
  EXPECT_EQ(afterTicks, heldAt) << "the refresh moved the held arm";
  EXPECT_EQ(volumeWhileHeld, 80u) << "nothing is stored while dragging";
  EXPECT_EQ(Settings.Volume, static_cast<uint32_t>(heldAt)) << "the released position is stored";
  EXPECT_EQ(Settings.SettingsChanged, 1u);

  // A key held down: each repeat moves and stores; between the repeats the
  // refresh ticks and must not step the arm back.
  ResetSettings();
  int afterRepeats = -1;
  // A bare press without a release keeps the key down; repeat marks the event as one of the
  // keyboard's own repeats.
  const auto press = [](QSlider* s, bool repeat) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(s, &e);
  };
  driver::Run(IDD_LEVEL, LevelDialogProc,
              {Do([&](HWND dlg) {
                 QSlider* s = SliderOf(dlg, IDC_VOLUME);
                 ASSERT_NE(s, nullptr);
                 s->setFocus();
                 press(s, false);
                 press(s, true);
                 // The setting lags behind: the refresh comes before the
                 // arm's reports are handled.
                 Settings.Volume = 80;
                 // Sent, not posted, so the refresh runs at once, ahead of reports still waiting
                 // in the queue. It finds 80 in the settings and the arm at 82 and has to leave
                 // the arm there.
                 WinSendMsg(dlg, WM_TIMER, MPFROMSHORT(2), 0);
               }),
               ticks(&mark2, 2), Do([&](HWND dlg) {
                 QSlider* s = SliderOf(dlg, IDC_VOLUME);
                 ASSERT_NE(s, nullptr);
                 press(s, true);
                 afterRepeats = SliderValue(dlg, IDC_VOLUME);
                 QKeyEvent up(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
                 QApplication::sendEvent(s, &up);
               }),
               ticks(&mark2, 3), driver::Close()});
  // 80 plus three presses; an arm set back to 80 by the refresh would end lower.
  EXPECT_EQ(afterRepeats, 83);
  EXPECT_EQ(Settings.Volume, 83u);
}

// What the clipped note shows on the screen: whether any of its pixels
// carries text, whether all of them are red (blended with the background at
// the letters' edges, a red text keeps its red channel at least at the
// background's; a black or grey one does not), and how far the most inked
// pixel is from the plot marker's red in its farthest channel (the font's
// smoothing leaves even a stem's core a little short of full cover).
struct NotePaint {
  // The values for a note without any ink: red holds until a pixel contradicts it, and 255 is the
  // greatest distance a channel can have. So red proves something only together with inked.
  bool inked = false;
  bool red = true;
  int offMarker = 255;
};

NotePaint PaintOf(QWidget* note) {
  QRgb marker = 0;
  EXPECT_TRUE(plat::ColourOf(CLR_RED, &marker));
  // grab renders the widget as it would be painted, so the check is on pixels and not on a colour
  // setting. RGB32 has no transparency, and the background comes from the note's own palette.
  const QImage image = note->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb background = note->palette().color(QPalette::Window).rgb();
  NotePaint paint;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (p == background) continue;
      paint.inked = true;
      // With a background of 240, 240, 240 and a marker of 208, 0, 0, say, half cover gives 224,
      // 120, 120 and passes, while a grey of 120, 120, 120 fails, its red being below 208 - 2. The
      // 2 leaves room for rounding in the blend.
      if (qRed(p) < std::min(qRed(background), qRed(marker)) - 2 || qGreen(p) > qGreen(background) ||
          qBlue(p) > qBlue(background))
        paint.red = false;
      const int off = std::max({std::abs(qRed(p) - qRed(marker)), std::abs(qGreen(p) - qGreen(marker)),
                                std::abs(qBlue(p) - qBlue(marker))});
      paint.offMarker = std::min(paint.offMarker, off);
    }
  }
  return paint;
}

// The note stands in red while the frame shown is clipped and is gone as
// soon as a frame is not: refreshed on the timer, as the meter is.
TEST_F(DialogTest, LevelClippedNoteIsRedAndShownExactlyWhileTheFrameIsClipped) {
  Settings.InputClipped = 0;
  NotePaint unclipped, clipped, cleared;
  std::string clippedText = "?", clearedText = "?";
  const auto note = [](HWND dlg) { return driver::WidgetOf(dlg, IDC_CLIPPED_TEXT); };
  // Each state is painted after the timer has had its turn: the first wait is for any WM_TIMER,
  // the later ones for the note's text to appear and to go. InputClipped is changed after the
  // grab, so the picture belongs to the old state.
  driver::Run(IDD_LEVEL, LevelDialogProc,
              {WaitUntil([](HWND) { return !driver::SeenOf(WM_TIMER).empty(); }), Check([&](HWND dlg) {
                 ASSERT_NE(note(dlg), nullptr);
                 unclipped = PaintOf(note(dlg));
                 Settings.InputClipped = 1;
               }),
               WaitUntil([](HWND dlg) { return !driver::ItemText(dlg, IDC_CLIPPED_TEXT).empty(); }),
               Check([&](HWND dlg) {
                 clippedText = driver::ItemText(dlg, IDC_CLIPPED_TEXT);
                 clipped = PaintOf(note(dlg));
                 Settings.InputClipped = 0;
               }),
               WaitUntil([](HWND dlg) { return driver::ItemText(dlg, IDC_CLIPPED_TEXT).empty(); }),
               Check([&](HWND dlg) {
                 clearedText = driver::ItemText(dlg, IDC_CLIPPED_TEXT);
                 cleared = PaintOf(note(dlg));
               }),
               driver::Command(IDC_OK)});
  EXPECT_FALSE(unclipped.inked) << "a frame that is not clipped shows no note";
  EXPECT_EQ(clippedText, Text(TextRow::ClippedMarker));
  EXPECT_TRUE(clipped.inked);
  EXPECT_TRUE(clipped.red) << "the note is drawn in red only";
  EXPECT_LE(clipped.offMarker, 40) << "in the plot's marker red";
  EXPECT_EQ(clearedText, "");
  EXPECT_FALSE(cleared.inked) << "the note goes with the clipped frame";
}

TEST_F(DialogTest, LevelMeterTakesNoInput) {
  Settings.InputLevel = 20;
  // On a slider that takes input, End would go to the top and a click near the right edge would
  // move the arm that way. Had the procedure stored either, InputLevel would differ from 20 or the
  // flag would be up.
  driver::Run(IDD_LEVEL, LevelDialogProc,
              {WaitUntil([](HWND dlg) { return SliderValue(dlg, IDC_LEVEL_METER) == 20; }),
               Key(IDC_LEVEL_METER, Qt::Key_End), Do([](HWND dlg) {
                 QSlider* s = SliderOf(dlg, IDC_LEVEL_METER);
                 ASSERT_NE(s, nullptr);
                 QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() - 2, s->height() / 2));
               }),
               driver::Close()});
  EXPECT_EQ(Settings.InputLevel, 20);
  EXPECT_EQ(Settings.SettingsChanged, 0u);
}

TEST_F(DialogTest, LevelTimerStopsOnOkAndCloseAndNoTimerMessageReachesAClosedDialog) {
  struct Case {
    const char* name;
    Step end;
  };
  const Case cases[] = {
      {"OK command", driver::Command(IDC_OK)}, {"OK clicked", ClickButton(IDC_OK)}, {"close", driver::Close()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool timerRunning = false;
    // Stays -1 if the hook below saw no closing message, so that case fails as well as a timer
    // left running.
    int timerLeftOnEnd = -1;  // 1: the timer was still running when the dialog ended
    // The hook runs after the procedure has handled a message. WinStopTimer then succeeds only if
    // timer 2 was still running, so its answer shows whether the procedure had stopped it. All
    // three endings are caught as WM_CLOSE or as WM_COMMAND with id 1.
    const ULONG result =
        driver::Run(IDD_LEVEL, LevelDialogProc,
                    {WaitUntil([](HWND) { return !driver::SeenOf(WM_TIMER).empty(); }), driver::Command(IDC_HELP),
                     // A command other than OK leaves the dialog open and its timer on.
                     WaitUntil([](HWND) { return driver::SeenOf(WM_TIMER).size() >= 2; }),
                     Check([&](HWND) { timerRunning = true; }), c.end},
                    [&](HWND dlg, ULONG msg, MPARAM mp1, MPARAM) {
                      if (msg == WM_CLOSE || (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 1))
                        timerLeftOnEnd = WinStopTimer(0, dlg, 2) ? 1 : 0;
                    });
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(timerRunning);
    EXPECT_EQ(timerLeftOnEnd, 0) << "the procedure stops its timer before it ends the dialog";
    // Run has returned and marked the dialog closed, so the driver's wrapper counts in afterClose
    // whatever still arrives. The wait keeps the event loop running, which a leftover timer would
    // need in order to deliver anything.
    QTest::qWait(700);
    EXPECT_EQ(driver::S().afterClose, 0u);
  }
}

}  // namespace
