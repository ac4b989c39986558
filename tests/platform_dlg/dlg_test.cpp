// Modal dialogs and their controls, driven through the message loop: every
// test opens a dialog with WinDlgBox and acts on it from steps that run one
// after the other inside the dialog's nested loop (each step is a posted
// message, so whatever a step posts is handled before the next step runs).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/resource.h"
#include "platform/win.h"
#include "resources/ids.h"
#include "resources/module.h"
#include "win/window_object.h"

namespace {

// One-letter names keep the item tables below to one line per control: visible, start of a group,
// and tab stop.
constexpr ULONG V = WS_VISIBLE;
constexpr ULONG G = WS_GROUP;
constexpr ULONG T = WS_TABSTOP;
constexpr ULONG kSliderFlags = DIF_RIBBONSTRIP | DIF_SNAPTOINCREMENT | DIF_SHAFTBOTTOM;
using K = DlgItemKind;

// WS_GROUP opens a group that runs until the next item carrying it, so 11 to 13 form one radio
// group and 21 and 22 another, closed off by check box 31. Only 1 and 31 are tab stops, which the
// Tab test relies on. Positions are in dialog units with y growing upwards, so y 70 stands above y
// 58.
constexpr DlgItemDef kButtonsItems[] = {
    {K::PushButton, 1, 10, 5, 40, 14, V | T, 0, "~OK", 0, 0, 0},
    {K::PushButton, 2, 60, 5, 40, 14, V, DIF_HELP | DIF_NOPOINTERFOCUS, "Help", 0, 0, 0},
    {K::GroupBox, 60, 5, 25, 90, 70, V, 0, "Group", 0, 0, 0},
    {K::RadioButton, 11, 10, 70, 40, 10, V | G, 0, "A", 0, 0, 0},
    {K::RadioButton, 12, 10, 58, 40, 10, V, 0, "B", 0, 0, 0},
    {K::RadioButton, 13, 10, 46, 40, 10, V, 0, "C", 0, 0, 0},
    {K::RadioButton, 21, 100, 70, 40, 10, V | G, 0, "X", 0, 0, 0},
    {K::RadioButton, 22, 100, 58, 40, 10, V, 0, "Y", 0, 0, 0},
    {K::CheckBox, 31, 100, 40, 50, 10, V | G | T, 0, "Check", 0, 0, 0},
    {K::StaticText, 41, 100, 28, 60, 8, V | G, 0, "Left", 0, 0, 0},
    {K::StaticText, 42, 100, 18, 60, 8, V, DIF_CENTER, "Centre", 0, 0, 0},
};

// The next to last number is the count of increments, so slider 51 runs from 0 to 10, meter 52
// from 0 to 100 and slider 53 from 0 to 20. Each differs in one respect: 51 is plain, 52 is
// read-only and 53 has step buttons.
constexpr DlgItemDef kSliderItems[] = {
    {K::PushButton, 1, 160, 40, 30, 14, V | T, 0, "OK", 0, 0, 0},
    {K::Slider, 51, 5, 40, 150, 24, V | G | T, kSliderFlags, nullptr, 0, 11, 22},
    {K::Slider, 52, 5, 10, 150, 24, V, kSliderFlags | DIF_READONLY, nullptr, 0, 101, 0},
    {K::Slider, 53, 5, 70, 150, 24, V | T, kSliderFlags | DIF_BUTTONSRIGHT, nullptr, 0, 21, 0},
    {K::SpinButton, 61, 160, 10, 31, 12, V | G | T, DIF_READONLY | DIF_JUSTRIGHT | DIF_SERVANT, nullptr, 0, 0, 0},
};

// Picture 9001 is smaller than its item, 9002 is larger, and 9999 is registered nowhere, which
// gives the missing-picture case. Items 74 and 75 carry texts too wide for them, the first with
// room to grow and the second close to the right edge.
constexpr DlgItemDef kPictureItems[] = {
    {K::Icon, 71, 10, 10, 20, 16, V, 0, nullptr, 9001, 0, 0},
    {K::Bitmap, 72, 50, 10, 20, 16, V, 0, nullptr, 9002, 0, 0},
    {K::Icon, 73, 90, 10, 20, 16, V, 0, nullptr, 9999, 0, 0},
    {K::Bitmap, 76, 180, 95, 20, 5, V, 0, nullptr, 9002, 0, 0},  // would stick out at the top right
    {K::RadioButton, 74, 10, 50, 30, 10, V | G, 0, "A text far wider than its item", 0, 0, 0},
    {K::CheckBox, 75, 150, 50, 20, 10, V | G, 0, "Another text far wider than its item", 0, 0, 0},
};

constexpr DlgItemDef kListItems[] = {
    {K::PushButton, 1, 160, 10, 30, 14, V | T, 0, "OK", 0, 0, 0},
    {K::DropDownList, 81, 5, 60, 80, 12, V | G | T, 0, nullptr, 0, 0, 0},
};
// The XPM header reads 4 wide, 3 high, 2 colours and 1 character per pixel; the test expects the
// icon to keep exactly that 4 x 3 size.
const char* const kIconXpm[] = {"4 3 2 1", ". c #FF0000", "# c #0000FF", "....", ".##.", "...."};

// These ids share one table with the program's own templates, so they have to stay different from
// the IDD_ values.
constexpr ULONG kButtonsId = 900;
constexpr ULONG kSliderId = 901;
constexpr ULONG kPictureId = 902;
constexpr ULONG kListId = 903;
constexpr DlgTemplate kTestDialogs[] = {
    {kButtonsId, "Buttons", 10, 10, 200, 100, V | WS_CLIPSIBLINGS | WS_SAVEBITS, kButtonsItems},
    {kSliderId, "Sliders", 10, 10, 200, 100, V | WS_CLIPSIBLINGS | WS_SAVEBITS, kSliderItems},
    {kPictureId, "Pictures", 10, 10, 200, 100, V | WS_CLIPSIBLINGS | WS_SAVEBITS, kPictureItems},
    {kListId, "List", 10, 10, 200, 100, V | WS_CLIPSIBLINGS | WS_SAVEBITS, kListItems},
};

// The test templates and the program's own, in one module.
void RegisterModule() {
  // Everything handed to the resource module is a function-level static, because the module is
  // registered by address and is consulted each time a dialog is built, long after this function
  // has returned.
  static std::vector<DlgTemplate> all = [] {
    std::vector<DlgTemplate> v(std::begin(kTestDialogs), std::end(kTestDialogs));
    v.insert(v.end(), speko_res::kDialogs.begin(), speko_res::kDialogs.end());
    return v;
  }();
  // A 40 x 30 bitmap, larger than its item.
  static std::vector<std::string> rows = [] {
    // The header announces 40 columns, 30 rows, 1 colour and 1 character per pixel, and 30 strings
    // of 40 dots follow. Header and rows have to agree, or the picture does not load.
    std::vector<std::string> r = {"40 30 1 1", ". c #00FF00"};
    r.insert(r.end(), 30, std::string(40, '.'));
    return r;
  }();
  // These pointers refer to the characters inside `rows`, so `rows` has to be built first and must
  // not be changed afterwards; adding a string later could move the others and leave the pointers
  // dangling.
  static std::vector<const char*> bitmapXpm = [] {
    std::vector<const char*> v;
    for (const std::string& row : rows) v.push_back(row.c_str());
    return v;
  }();
  static std::vector<PictureDef> pictures = [] {
    std::vector<PictureDef> v = {{9001, false, kIconXpm}, {9002, true, bitmapXpm.data()}};
    v.insert(v.end(), speko_res::kPictures.begin(), speko_res::kPictures.end());
    return v;
  }();
  static const ResourceModule module{speko_res::kMenus, all, pictures, speko_res::kHelpTables,
                                     speko_res::kHelpSubtables};
  ResSetProgramModule(&module);
}

// Sets up the resource module, the window system and the message queue once, before the first
// test, since each test opens a dialog that needs all three. The anchor block handle is kept for
// tests that register a class or read the queue themselves.
class WindowSystem : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterModule();
    hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
  }
  HAB hab = 0;
};
WindowSystem* g_ws = nullptr;
// A window procedure is a plain function pointer, so a lambda used as one cannot capture; the
// placement test passes the address of its result through this global instead.
void* g_placeOut = nullptr;  // where a test's dialog procedure reports

// One message as the dialog procedure received it, kept so that it can be compared after the
// dialog has gone.
struct Seen {
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

// Steps occupy WM_USER up to WM_USER + 499, so a run can have at most 500 of them before a step
// number would collide with kFinish.
constexpr ULONG kStep = WM_USER;           // WM_USER + i runs step i
constexpr ULONG kFinish = WM_USER + 500;   // after the last step
// Differs from the results the tests expect (0, 1, 3, 5, 7, 9 and 0xFFFF), so a dialog that hangs
// shows up as a failed comparison.
constexpr ULONG kTimedOut = 0xDEAD;

// One run of a dialog: the steps to take inside its loop, what its procedure
// received, and how it answers WM_CLOSE.
struct DlgRun {
  // Each step gets the dialog's handle. An ASSERT_ macro that fails inside a step returns from
  // that step only; the next one is still posted and the dialog still ends.
  std::vector<std::function<void(HWND)>> steps;
  std::vector<Seen> seen;  // everything but WM_INITDLG and the steps
  // Used only while dismissOnClose is true. It differs from the 1 of a normal finish, so the
  // result tells which way the dialog ended.
  ULONG closeResult = 7;
  bool dismissOnClose = true;
  // When false, nothing is posted after the last step, and the dialog stays open until something
  // else dismisses it or the watchdog fires.
  bool finish = true;  // dismiss with 1 after the last step
  // Zero until WM_INITDLG arrives; the watchdog checks it before it tries to dismiss anything.
  HWND dlg = 0;
  // Looked up while the dialog exists, because the reports are compared with them only after it
  // has closed.
  std::vector<HWND> handles;  // control handles noted by a step
};
// The run that TestProc works on. It is set only for the duration of RunDialog, so there can be
// one such dialog at a time, and TestProc must not be used as a procedure outside it.
DlgRun* g_run = nullptr;

// Drives a run from inside the dialog's own loop. WM_INITDLG posts the first step, each step posts
// its successor when it has returned, and the last one posts kFinish, which dismisses with 1.
// Whatever else arrives is recorded in `seen`.
MRESULT TestProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  DlgRun& r = *g_run;
  if (msg == WM_INITDLG) {
    r.dlg = hwnd;
    // Posted rather than run here, so that the first step finds the dialog past its
    // initialisation. A run without steps goes straight to kFinish.
    WinPostMsg(hwnd, r.steps.empty() ? kFinish : kStep, 0, 0);
    return 0;
  }
  // The upper bound depends on the run: with two steps WM_USER and WM_USER + 1 are steps, while
  // WM_USER + 2 would be recorded like any other message.
  if (msg >= kStep && msg < kStep + r.steps.size()) {
    const size_t i = msg - kStep;
    r.steps[i](hwnd);
    // The next message is posted only after the step has returned, so it queues behind everything
    // the step itself posted. With three steps, step 0 posts WM_USER + 1, step 1 posts WM_USER + 2
    // and step 2 posts kFinish.
    if (i + 1 < r.steps.size() || r.finish) {
      WinPostMsg(hwnd, i + 1 < r.steps.size() ? static_cast<ULONG>(msg + 1) : kFinish, 0, 0);
    }
    return 0;
  }
  if (msg == kFinish) {
    WinDismissDlg(hwnd, 1);
    return 0;
  }
  // Recorded before the dismissal below, so a WM_CLOSE that ends the dialog still appears in
  // `seen`.
  r.seen.push_back({msg, mp1, mp2});
  if (msg == WM_CLOSE && r.dismissOnClose) WinDismissDlg(hwnd, r.closeResult);
  return 0;
}

// Opens the dialog and runs the steps; a dialog that does not end within a
// generous time is dismissed with kTimedOut.
ULONG RunDialog(ULONG id, DlgRun& run) {
  // Has to be in place before WinDlgBox, since WM_INITDLG reaches TestProc during that call.
  g_run = &run;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // The timer fires in the dialog's nested loop, on the same thread as the steps, so `run` needs
  // no lock. The timer is a local and goes away with this function, so it cannot touch `run`
  // later.
  QObject::connect(&watchdog, &QTimer::timeout, [&run] {
    if (run.dlg != 0) WinDismissDlg(run.dlg, kTimedOut);
  });
  watchdog.start(60000);
  const ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, TestProc, 0, id, nullptr);
  g_run = nullptr;
  return result;
}

// Gives the Qt widget behind a control, or null if the id is unknown or the widget is of another
// class. A slider item has to be asked for as QWidget, because the QSlider is a child of the
// control's widget and not that widget itself.
template <typename W>
W* Item(HWND dlg, ULONG id) {
  plat::WindowObject* o = plat::FindWindow(WinWindowFromID(dlg, id));
  return o != nullptr ? qobject_cast<W*>(o->Widget()) : nullptr;
}

// The handle must belong to a live dialog; an unknown one would be a null dereference.
QWidget* DialogWidget(HWND dlg) { return plat::FindWindow(dlg)->Widget(); }

// Picks the control reports out of a run, in order of arrival. The low half of mp1 is the
// control's id, the high half its notification code and mp2 the control's handle.
std::vector<Seen> Controls(const DlgRun& r) {
  std::vector<Seen> out;
  for (const Seen& s : r.seen) {
    if (s.msg == WM_CONTROL) out.push_back(s);
  }
  return out;
}

// The arm's centre at `value`, as the style places it.
QPoint ArmAt(QSlider* s, int value) {
  // QSlider's own function for filling this option is protected, so the fields are copied by hand.
  // The point returned is in the slider's coordinates, ready for QTest's mouse functions.
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  // The asked-for value goes in place of the slider's current one, so the position can be computed
  // without moving the arm.
  opt.sliderPosition = value;
  opt.sliderValue = value;
  opt.singleStep = s->singleStep();
  opt.pageStep = s->pageStep();
  // Holds for a slider whose smallest value is at the left; a reversed one would need true here.
  opt.upsideDown = false;
  opt.subControls = QStyle::SC_All;
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

TEST(Dialog, ControlsStandWhereTheTemplatePutsThemWithTheirTexts) {
  DlgRun run;
  // Set on the last line of the step, so the test also fails if the step never ran, which the
  // checks inside it could not show.
  bool checked = false;
  run.steps.push_back([&](HWND d) {
    QWidget* dw = DialogWidget(d);
    const QFontMetrics fm(dw->font());
    const int cw = fm.averageCharWidth();
    const int ch = fm.height();
    // A horizontal dialog unit is a quarter of the average character width, a vertical one an
    // eighth of the font height, both rounded down. Widths are therefore taken between rounded
    // edges: with cw 7 the group box at 5, 90 wide, spans X(95) - X(5) = 166 - 8 = 158, while
    // X(90) alone would give 157.
    auto X = [cw](int du) { return du * cw / 4; };
    auto Y = [ch](int du) { return du * ch / 8; };
    EXPECT_EQ(dw->size(), QSize(X(200), Y(100)));
    EXPECT_EQ(dw->minimumSize(), dw->maximumSize()) << "the frame has no sizing border";
    EXPECT_FALSE(dw->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(dw->windowTitle(), "Buttons");
    const int h = Y(100);
    for (const DlgItemDef& def : kButtonsItems) {
      SCOPED_TRACE(def.id);
      plat::WindowObject* o = plat::FindWindow(WinWindowFromID(d, def.id));
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->parent, d);
      QWidget* w = o->Widget();
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->parentWidget(), dw);
      // Lower-left origin: the item's top edge is (y + cy) units above the
      // client's bottom.
      EXPECT_EQ(w->geometry(), QRect(X(def.x), h - Y(def.y + def.cy), X(def.x + def.cx) - X(def.x),
                                     Y(def.y + def.cy) - Y(def.y)));
      EXPECT_TRUE(w->isVisible());
      // The window object keeps the text with its "~", while the Qt widget shows the converted
      // form with "&" that is checked further down.
      EXPECT_EQ(o->Text(), def.text);
    }
    // The OK button sits near the bottom, the first radio button above the
    // second.
    EXPECT_EQ(h - Item<QPushButton>(d, 1)->geometry().bottom() - 1, Y(5));
    EXPECT_LT(Item<QRadioButton>(d, 11)->y(), Item<QRadioButton>(d, 12)->y());

    EXPECT_EQ(Item<QPushButton>(d, 1)->text(), "&OK");
    EXPECT_TRUE(Item<QPushButton>(d, 1)->isDefault());
    EXPECT_FALSE(Item<QPushButton>(d, 2)->isDefault());
    EXPECT_EQ(Item<QGroupBox>(d, 60)->title(), "Group");
    EXPECT_EQ(Item<QLabel>(d, 41)->text(), "Left");
    EXPECT_TRUE(Item<QLabel>(d, 41)->alignment() & Qt::AlignLeft);
    EXPECT_TRUE(Item<QLabel>(d, 42)->alignment() & Qt::AlignHCenter);

    // Texts set at run time: "~" marks the mnemonic, "&" stays a literal.
    EXPECT_TRUE(WinSetDlgItemText(d, 31, "~Fine & dandy"));
    EXPECT_EQ(Item<QCheckBox>(d, 31)->text(), "&Fine && dandy");
    char buf[64] = {};
    WinQueryWindowText(WinWindowFromID(d, 31), sizeof buf, buf);
    // Reading the text back gives what was set, not the form converted for Qt.
    EXPECT_STREQ(buf, "~Fine & dandy");
    EXPECT_TRUE(WinSetWindowText(d, "Renamed"));
    EXPECT_EQ(dw->windowTitle(), "Renamed");
    EXPECT_FALSE(WinSetDlgItemText(d, 9999, "x"));
    checked = true;
  });
  EXPECT_EQ(RunDialog(kButtonsId, run), 1u);
  EXPECT_TRUE(checked);
}

TEST(Dialog, PicturesKeepTheirSizeOnTheItemsLowerLeftAndLongTextsFit) {
  DlgRun run;
  bool checked = false;
  run.steps.push_back([&](HWND d) {
    QWidget* dw = DialogWidget(d);
    const QFontMetrics fm(dw->font());
    auto X = [&fm](int du) { return du * fm.averageCharWidth() / 4; };
    auto Y = [&fm](int du) { return du * fm.height() / 8; };
    const int h = Y(100);
    struct Case {
      ULONG id;
      int x, y;       // dialog units of the item's lower-left corner
      QSize size;     // the picture's own size; empty: none
    };
    // Sizes come from the XPM headers: 4 x 3 for the icon and 40 x 30 for the bitmap, although
    // both items are 20 x 16 units. An empty size marks the picture that does not exist.
    const Case cases[] = {{71, 10, 10, QSize(4, 3)}, {72, 50, 10, QSize(40, 30)}, {73, 90, 10, QSize()}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      QLabel* l = Item<QLabel>(d, c.id);
      ASSERT_NE(l, nullptr);
      if (c.size.isEmpty()) {
        EXPECT_TRUE(l->pixmap().isNull()) << "a missing picture shows nothing";
        continue;
      }
      EXPECT_EQ(l->pixmap().size(), c.size);
      // The picture's lower-left corner stands on the item's lower-left corner, so the top edge
      // follows from the picture's own height and not from the item's; a larger picture grows
      // upwards and to the right.
      EXPECT_EQ(l->geometry(), QRect(QPoint(X(c.x), h - Y(c.y) - c.size.height()), c.size));
    }
    // Placed by its corner, this one would leave the dialog at the top right, so it is expected to
    // be pushed back until it touches both edges.
    EXPECT_EQ(Item<QLabel>(d, 76)->geometry(), QRect(dw->width() - 40, 0, 40, 30));
    QRadioButton* r = Item<QRadioButton>(d, 74);
    EXPECT_GE(r->width(), r->sizeHint().width()) << "the whole text shows";
    QCheckBox* b = Item<QCheckBox>(d, 75);
    // QRect::right() is the last column inside the rectangle, hence the width minus one.
    EXPECT_EQ(b->geometry().right(), dw->width() - 1) << "but no further than the dialog's edge";
    WinSetDlgItemText(d, 74, "A");
    // Item 74 starts at 10 and is 30 units wide, so its right edge is at 40. This shows that the
    // widening is worked out anew for each text and does not stick.
    EXPECT_EQ(r->width(), X(40) - X(10)) << "a short text gives the item's own width back";
    checked = true;
  });
  EXPECT_EQ(RunDialog(kPictureId, run), 1u);
  EXPECT_TRUE(checked);
}

TEST(Dialog, RadioButtonsOfAGroupExcludeEachOtherAndReportClicks) {
  DlgRun run;
  // Compares all five radio buttons with the list of those that should be on, once through the Qt
  // widget and once through BM_QUERYCHECK, so the two views cannot drift apart unnoticed.
  auto check = [](HWND d, std::vector<ULONG> on) {
    for (ULONG id : {11u, 12u, 13u, 21u, 22u}) {
      const bool want = std::find(on.begin(), on.end(), id) != on.end();
      EXPECT_EQ(Item<QRadioButton>(d, id)->isChecked(), want) << id;
      EXPECT_EQ(WinSendDlgItemMsg(d, id, BM_QUERYCHECK, 0, 0) != 0, want) << id;
    }
  };
  run.steps = {
      [&](HWND d) {
        // The order matters: handleOf below finds a handle by the same order of ids.
        for (ULONG id : {11u, 12u, 13u, 21u}) run.handles.push_back(WinWindowFromID(d, id));
        check(d, {});  // nothing is checked until the procedure says so
        WinSendDlgItemMsg(d, 12, BM_CLICK, 1, 0);
        check(d, {12});
        // Stays in the queue until this step has returned, so button 11 reports after 21 although
        // its click was issued first.
        WinPostMsg(WinWindowFromID(d, 11), BM_CLICK, 1, 0);  // handled later, through the queue
        WinSendDlgItemMsg(d, 21, BM_CLICK, 1, 0);
      },
      [](HWND) {},
      [&](HWND d) {
        check(d, {11, 21});  // the other group keeps its own button
        // Changes nothing on the screen but still reports a click, which accounts for the second
        // 11 in a row in the expected list.
        WinSendDlgItemMsg(d, 11, BM_CLICK, 1, 0);  // a checked button stays checked
        check(d, {11, 21});
      },
      [&](HWND d) {
        // The user's keys: arrows move within the group (wrapping) and click.
        QRadioButton* a = Item<QRadioButton>(d, 11);
        // Button 11 is the first of its group, so Up wraps to the last one, 13; Down from there
        // wraps back to 11.
        QTest::keyClick(a, Qt::Key_Up);
        check(d, {13, 21});
        QTest::keyClick(Item<QRadioButton>(d, 13), Qt::Key_Down);
        check(d, {11, 21});
        QTest::keyClick(Item<QRadioButton>(d, 11), Qt::Key_Space);  // stays checked
        check(d, {11, 21});
      },
  };
  ASSERT_EQ(RunDialog(kButtonsId, run), 1u);
  const std::vector<Seen> got = Controls(run);
  // In order: 12 sent, 21 sent, 11 posted in the first step, 11 clicked again while checked, 13 by
  // Up, 11 by Down and 11 by Space.
  const std::vector<USHORT> ids = {12, 21, 11, 11, 13, 11, 11};
  auto handleOf = [&run](USHORT id) {
    const ULONG order[] = {11, 12, 13, 21};
    for (size_t i = 0; i < 4; ++i) {
      if (order[i] == id) return run.handles[i];
    }
    return HWND(0);
  };
  ASSERT_EQ(got.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(SHORT1FROMMP(got[i].mp1), ids[i]) << i;
    EXPECT_EQ(SHORT2FROMMP(got[i].mp1), BN_CLICKED) << i;
    EXPECT_EQ(got[i].mp2, handleOf(ids[i])) << "the control's handle, " << i;
  }
}

TEST(Dialog, SetCheckReportsNothingAndCheckBoxesToggle) {
  DlgRun run;
  run.steps = {
      [](HWND d) {
        // The return value is the state before the change, here 0.
        EXPECT_EQ(WinSendDlgItemMsg(d, 31, BM_SETCHECK, 1, 0), 0u);  // was unchecked
        EXPECT_NE(WinSendDlgItemMsg(d, 31, BM_QUERYCHECK, 0, 0), 0u);
        // Handled after the step, so 13 is set once 11 is already on. If a set check excluded the
        // others as a click does, 11 would be off in the next step.
        WinPostMsg(WinWindowFromID(d, 13), BM_SETCHECK, 1, 0);
        WinSendDlgItemMsg(d, 11, BM_SETCHECK, 1, 0);
      },
      [](HWND d) {
        // Setting a check is not a click: the group is left as set.
        EXPECT_TRUE(Item<QRadioButton>(d, 13)->isChecked());
        EXPECT_TRUE(Item<QRadioButton>(d, 11)->isChecked());
        WinSendDlgItemMsg(d, 11, BM_SETCHECK, 0, 0);
        EXPECT_FALSE(Item<QRadioButton>(d, 11)->isChecked());
      },
      [](HWND d) {
        // The box has been on since the first step, so this click turns it off and the mouse click
        // below turns it on again; these two make up the reports counted at the end.
        WinSendDlgItemMsg(d, 31, BM_CLICK, 1, 0);  // a click unchecks the box
        EXPECT_EQ(WinSendDlgItemMsg(d, 31, BM_QUERYCHECK, 0, 0), 0u);
        QTest::mouseClick(Item<QCheckBox>(d, 31), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_NE(WinSendDlgItemMsg(d, 31, BM_QUERYCHECK, 0, 0), 0u);
      },
  };
  ASSERT_EQ(RunDialog(kButtonsId, run), 1u);
  const std::vector<Seen> got = Controls(run);
  ASSERT_EQ(got.size(), 2u) << "only the two clicks report";
  for (const Seen& s : got) EXPECT_EQ(s.mp1, MPFROM2SHORT(31, BN_CLICKED));
}

TEST(Dialog, PushButtonsPostCommandsAndHelpButtonsHelpRequests) {
  DlgRun run;
  run.steps = {
      [](HWND d) {
        QPushButton* help = Item<QPushButton>(d, 2);
        EXPECT_EQ(help->focusPolicy(), Qt::NoFocus) << "no focus from the pointer";
        QTest::mouseClick(help, Qt::LeftButton);
        EXPECT_NE(QApplication::focusWidget(), help);
        // A click by message has to take the same path as one by the mouse, so it too must give
        // WM_HELP and no command.
        WinSendDlgItemMsg(d, 2, BM_CLICK, 1, 0);
        QTest::mouseClick(Item<QPushButton>(d, 1), Qt::LeftButton);
        // Enter presses OK wherever the focus is.
        QRadioButton* b = Item<QRadioButton>(d, 12);
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return);
      },
  };
  ASSERT_EQ(RunDialog(kButtonsId, run), 1u);
  std::vector<Seen> got;
  // Other messages, such as reports from controls, are left out, so the comparison covers commands
  // and help requests alone.
  for (const Seen& s : run.seen) {
    if (s.msg == WM_COMMAND || s.msg == WM_HELP) got.push_back(s);
  }
  // Two help requests from button 2, by mouse and by message, then two commands from OK, by mouse
  // and by Enter. All four name a push button as their source.
  const std::vector<ULONG> msgs = {WM_HELP, WM_HELP, WM_COMMAND, WM_COMMAND};
  const std::vector<USHORT> ids = {2, 2, 1, 1};
  ASSERT_EQ(got.size(), msgs.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].msg, msgs[i]) << i;
    EXPECT_EQ(got[i].mp1, MPFROMSHORT(ids[i])) << i;
    EXPECT_EQ(got[i].mp2, MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0)) << i;
  }
}

TEST(Dialog, EscapeAndTheCloseButtonAskTheProcedureWhichEndsTheDialog) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> close;
  };
  const Case cases[] = {
      {"Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
      {"close button", [](QWidget* w) { w->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A procedure that does not dismiss on WM_CLOSE keeps its dialog.
    DlgRun keep;
    // The first step tries to close the dialog and the second finds it still visible; it then ends
    // in the normal way with 1. The single recorded message shows that one attempt to close asks
    // just once.
    keep.dismissOnClose = false;
    keep.steps = {[&](HWND d) { c.close(DialogWidget(d)); }, [](HWND d) { EXPECT_TRUE(DialogWidget(d)->isVisible()); }};
    EXPECT_EQ(RunDialog(kButtonsId, keep), 1u);
    ASSERT_EQ(keep.seen.size(), 1u);
    EXPECT_EQ(keep.seen[0].msg, WM_CLOSE);

    // The same attempt with a procedure that does dismiss. WM_CLOSE is handled before the kFinish
    // posted after the step, so the result is 7 and not 1.
    DlgRun end;
    end.closeResult = 7;
    end.steps = {[&](HWND d) { c.close(DialogWidget(d)); }};
    EXPECT_EQ(RunDialog(kButtonsId, end), 7u);
  }
}

TEST(Dialog, TabVisitsTabStopsAndTheCheckedButtonOfEachGroup) {
  DlgRun run;
  run.steps = {
      [](HWND d) {
        QWidget* dw = DialogWidget(d);
        dw->activateWindow();
        // Qt reports a focus widget only while one of the application's windows is active, so the
        // focus checks have to wait for that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dw));
        // The first tab stop has the focus when the dialog opens.
        EXPECT_EQ(QApplication::focusWidget(), Item<QPushButton>(d, 1));
        WinSendDlgItemMsg(d, 12, BM_CLICK, 1, 0);
        // Starting from OK: 12 because it is the checked button of its group, 21 because nothing
        // is checked in the second group and its first button stands in, then check box 31, and
        // back round to OK.
        const std::vector<ULONG> forward = {12, 21, 31, 1};
        for (ULONG id : forward) {
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
          EXPECT_EQ(plat::FindWindow(WinWindowFromID(d, id))->Widget(), QApplication::focusWidget()) << id;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), Item<QCheckBox>(d, 31));
        // A disabled stop is passed over.
        WinEnableWindow(WinWindowFromID(d, 1), FALSE);
        // From 31 the next stop would be OK, which is disabled, so the focus moves on to 12.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Item<QRadioButton>(d, 12));
        WinEnableWindow(WinWindowFromID(d, 1), TRUE);
      },
  };
  EXPECT_EQ(RunDialog(kButtonsId, run), 1u);
}

TEST(Slider, MessagesSetTheArmTicksAndTextsWithoutReporting) {
  DlgRun run;
  run.steps = {
      [](HWND d) {
        // Asks for or sets the arm's position counted in increments; the same value serves as mp1
        // for the set and the query message.
        const MPARAM arm = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
        QSlider* s = Item<QWidget>(d, 51)->findChild<QSlider*>();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 10) << "11 increments";
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_SETSLIDERINFO, arm, 7), MRESULT(TRUE));
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_QUERYSLIDERINFO, arm, 0), 7u);
        // With 11 increments the last valid position is 10. A refused position must leave the arm
        // where it was, which the next query confirms with 7.
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_SETSLIDERINFO, arm, 11), MRESULT(FALSE)) << "beyond the last";
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_QUERYSLIDERINFO, arm, 0), 7u);
        // Takes effect only after this step, so the queries here do not see it; the second step
        // reads the 2.
        WinPostMsg(WinWindowFromID(d, 51), SLM_SETSLIDERINFO, arm, 2);
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_SETTICKSIZE, MPFROM2SHORT(SMA_SETALLTICKS, 5), 0), MRESULT(TRUE));
        // Ticks are numbered like positions, 0 to 10, so 10 is the last that can be set and 11 is
        // refused.
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_SETTICKSIZE, MPFROM2SHORT(10, 9), 0), MRESULT(TRUE));
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_SETTICKSIZE, MPFROM2SHORT(11, 9), 0), MRESULT(FALSE));
        std::string text = "10";
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_SETSCALETEXT, 10, MPFROMP(text.c_str())), MRESULT(TRUE));
        text = "xx";  // the slider keeps its own copy
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_SETSCALETEXT, 11, MPFROMP("11")), MRESULT(FALSE));
        // The read-only meter is moved by messages alike.
        EXPECT_EQ(WinSendDlgItemMsg(d, 52, SLM_SETSLIDERINFO, arm, 100), MRESULT(TRUE));
        EXPECT_EQ(WinSendDlgItemMsg(d, 52, SLM_QUERYSLIDERINFO, arm, 0), 100u);
        // Renders the control off the screen so that its paint code runs with ticks and texts in
        // place; the picture itself is not compared.
        Item<QWidget>(d, 51)->grab();  // paints ticks and texts
      },
      [](HWND d) {
        const MPARAM arm = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_QUERYSLIDERINFO, arm, 0), 2u);
      },
  };
  ASSERT_EQ(RunDialog(kSliderId, run), 1u);
  EXPECT_TRUE(Controls(run).empty());
}

TEST(Slider, TheUsersMovesReportTrackingThenChange) {
  DlgRun run;
  const MPARAM arm = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
  // Each mark is the length of `seen` at the start of the next step, when the reports of the
  // previous step have come in, so the marks cut the list into one slice per action.
  size_t afterDrag = 0, afterKey = 0, afterShaft = 0;
  run.steps = {
      [&](HWND d) {
        run.handles.push_back(WinWindowFromID(d, 51));
        WinSendDlgItemMsg(d, 51, SLM_SETSLIDERINFO, arm, 7);
        QSlider* s = Item<QWidget>(d, 51)->findChild<QSlider*>();
        // Drag the arm from 7 to 3.
        QTest::mousePress(s, Qt::LeftButton, {}, ArmAt(s, 7));
        QTest::mouseMove(s, ArmAt(s, 5));
        QTest::mouseMove(s, ArmAt(s, 3));
        QTest::mouseRelease(s, Qt::LeftButton, {}, ArmAt(s, 3));
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_QUERYSLIDERINFO, arm, 0), 3u);
      },
      [&](HWND d) {
        afterDrag = g_run->seen.size();
        QSlider* s = Item<QWidget>(d, 51)->findChild<QSlider*>();
        s->setFocus();
        QTest::keyClick(s, Qt::Key_Right);
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_QUERYSLIDERINFO, arm, 0), 4u);
      },
      [&](HWND d) {
        afterKey = g_run->seen.size();
        // A click on the shaft, right of the arm, moves it one increment.
        QSlider* s = Item<QWidget>(d, 51)->findChild<QSlider*>();
        // The click lands at 9 with the arm at 4, and the arm goes to 5: a click on the shaft
        // gives the direction, not the target.
        QTest::mouseClick(s, Qt::LeftButton, {}, ArmAt(s, 9));
        EXPECT_EQ(WinSendDlgItemMsg(d, 51, SLM_QUERYSLIDERINFO, arm, 0), 5u);
      },
      [&](HWND d) {
        afterShaft = g_run->seen.size();
        // Step buttons.
        const QList<QToolButton*> steps = Item<QWidget>(d, 53)->findChildren<QToolButton*>();
        ASSERT_EQ(steps.size(), 2);
        // findChildren promises nothing about which button comes first, so they are told apart by
        // their arrows.
        QToolButton* right = steps[0]->arrowType() == Qt::RightArrow ? steps[0] : steps[1];
        QToolButton* left = steps[0]->arrowType() == Qt::LeftArrow ? steps[0] : steps[1];
        QTest::mouseClick(right, Qt::LeftButton);
        EXPECT_EQ(WinSendDlgItemMsg(d, 53, SLM_QUERYSLIDERINFO, arm, 0), 1u);
        QTest::mouseClick(left, Qt::LeftButton);
        // Must not report either; the total of two reports checked below includes the move to 1
        // and the move back to 0, but not this click.
        QTest::mouseClick(left, Qt::LeftButton);  // already at 0: nothing moves
        EXPECT_EQ(WinSendDlgItemMsg(d, 53, SLM_QUERYSLIDERINFO, arm, 0), 0u);
        // The meter takes no input at all.
        QSlider* meter = Item<QWidget>(d, 52)->findChild<QSlider*>();
        EXPECT_EQ(meter->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(Item<QWidget>(d, 52), Qt::LeftButton, {}, QPoint(Item<QWidget>(d, 52)->width() - 5,
                                                                            Item<QWidget>(d, 52)->height() - 5));
        EXPECT_EQ(WinSendDlgItemMsg(d, 52, SLM_QUERYSLIDERINFO, arm, 0), 0u);
        EXPECT_TRUE(meter->isEnabled()) << "drawn as a live meter, not greyed out";
      },
  };
  ASSERT_EQ(RunDialog(kSliderId, run), 1u);
  std::vector<Seen> drag(run.seen.begin(), run.seen.begin() + static_cast<long>(afterDrag));
  // At least one tracking report and the final change. The exact number is left open, as it
  // depends on how many mouse moves the slider turns into new positions.
  ASSERT_GE(drag.size(), 2u);
  for (size_t i = 0; i + 1 < drag.size(); ++i) EXPECT_EQ(drag[i].mp1, MPFROM2SHORT(51, SLN_SLIDERTRACK)) << i;
  EXPECT_EQ(drag.back().mp1, MPFROM2SHORT(51, SLN_CHANGE)) << "the arm came to rest";
  EXPECT_EQ(drag.back().mp2, run.handles.at(0));

  // A key press is a finished move, so it gives one SLN_CHANGE and no tracking; the shaft click
  // and the step buttons behave alike.
  ASSERT_EQ(afterKey - afterDrag, 1u);
  EXPECT_EQ(run.seen[afterDrag].mp1, MPFROM2SHORT(51, SLN_CHANGE));
  ASSERT_EQ(afterShaft - afterKey, 1u);
  EXPECT_EQ(run.seen[afterKey].mp1, MPFROM2SHORT(51, SLN_CHANGE));
  ASSERT_EQ(run.seen.size() - afterShaft, 2u) << "two moves of the step buttons, nothing from the meter";
  for (size_t i = afterShaft; i < run.seen.size(); ++i) EXPECT_EQ(run.seen[i].mp1, MPFROM2SHORT(53, SLN_CHANGE));
}

// The drop-down list: items put in, read and selected by messages, which
// report nothing; the user's choice reports LN_SELECT; a text longer than
// the caller's buffer is cut at a character boundary.
TEST(DropDownList, MessagesFillAndSelectWithoutReportingAndTheUsersChoiceReports) {
  DlgRun run;
  std::vector<std::string> texts;
  std::vector<LONG> results;
  run.steps.push_back([&](HWND d) {
    auto* box = Item<QComboBox>(d, 81);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(WinSendDlgItemMsg(d, 81, LM_QUERYITEMCOUNT, 0, 0), 0u);
    // The selection comes back in an unsigned half, so it is cast to signed before it is compared
    // with LIT_NONE.
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(d, 81, LM_QUERYSELECTION, 0, 0))), LIT_NONE);
    for (const char* t : {"Standard", "Wiedergabe von Lautsprecher", "Äpfel & Birnen"})
      results.push_back(static_cast<LONG>(
          WinSendDlgItemMsg(d, 81, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(t))));
    // Inserting at 1 pushes the later items down, giving Standard, Zwei, Wiedergabe, Äpfel. The
    // message returns the new item's index, so the results read 0, 1, 2, 1.
    results.push_back(static_cast<LONG>(WinSendDlgItemMsg(d, 81, LM_INSERTITEM, MPFROMSHORT(1), MPFROMP("Zwei"))));
    EXPECT_EQ(WinSendDlgItemMsg(d, 81, LM_QUERYITEMCOUNT, 0, 0), 4u);
    EXPECT_EQ(WinSendDlgItemMsg(d, 81, LM_SELECTITEM, MPFROMSHORT(3), 0), static_cast<MRESULT>(TRUE));
    // Index 4 equals the count and is refused; the selection stays at 3.
    EXPECT_EQ(WinSendDlgItemMsg(d, 81, LM_SELECTITEM, MPFROMSHORT(4), 0), static_cast<MRESULT>(FALSE));
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(d, 81, LM_QUERYSELECTION, 0, 0)), 3u);
    for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i).toStdString());
    char small[3];  // "Ä" is two bytes: "Äp" does not fit with its terminator
    // The low half of mp1 is the item and the high half the size of the buffer. The return value
    // counts the bytes copied without the terminator: two for "Ä", with the third byte of the
    // buffer taken by the zero.
    EXPECT_EQ(WinSendDlgItemMsg(d, 81, LM_QUERYITEMTEXT, MPFROM2SHORT(3, sizeof small), MPFROMP(small)), 2u);
    EXPECT_STREQ(small, "Ä");
    char whole[64];
    WinSendDlgItemMsg(d, 81, LM_QUERYITEMTEXT, MPFROM2SHORT(1, sizeof whole), MPFROMP(whole));
    EXPECT_STREQ(whole, "Zwei");
  });
  // The user's one action in this test: Up moves the choice from 3 to 2 and causes the only
  // report. Emptying the list afterwards must not add another.
  run.steps.push_back([&](HWND d) { QTest::keyClick(Item<QComboBox>(d, 81), Qt::Key_Up); });
  run.steps.push_back([&](HWND d) {
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(d, 81, LM_QUERYSELECTION, 0, 0)), 2u);
    WinSendDlgItemMsg(d, 81, LM_DELETEALL, 0, 0);
    EXPECT_EQ(WinSendDlgItemMsg(d, 81, LM_QUERYITEMCOUNT, 0, 0), 0u);
  });
  ASSERT_EQ(RunDialog(kListId, run), 1u);
  EXPECT_EQ(results, (std::vector<LONG>{0, 1, 2, 1}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Standard", "Zwei", "Wiedergabe von Lautsprecher", "Äpfel & Birnen"}));
  const std::vector<Seen> reports = Controls(run);
  ASSERT_EQ(reports.size(), 1u) << "only the user's choice reports";
  EXPECT_EQ(SHORT1FROMMP(reports[0].mp1), 81u);
  EXPECT_EQ(SHORT2FROMMP(reports[0].mp1), LN_SELECT);
}

TEST(SpinButton, ShowsTheValueSetWithinItsLimits) {
  DlgRun run;
  run.steps = {
      [](HWND d) {
        QSpinBox* spin = Item<QSpinBox>(d, 61);
        ASSERT_NE(spin, nullptr);
        EXPECT_TRUE(spin->isReadOnly());
        EXPECT_EQ(spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
        EXPECT_TRUE(spin->alignment() & Qt::AlignRight);
        // The upper limit goes in mp1 and the lower in mp2.
        EXPECT_EQ(WinSendDlgItemMsg(d, 61, SPBM_SETLIMITS, 44100, 4000), MRESULT(TRUE));
        EXPECT_EQ(WinSendDlgItemMsg(d, 61, SPBM_SETCURRENTVALUE, 8000, 0), MRESULT(TRUE));
        EXPECT_EQ(spin->text(), "8000");
        char buf[16] = {};
        WinQueryWindowText(WinWindowFromID(d, 61), sizeof buf, buf);
        EXPECT_STREQ(buf, "8000");
        WinSendDlgItemMsg(d, 61, SPBM_SETCURRENTVALUE, 44100, 0);
        EXPECT_EQ(spin->text(), "44100");
        QTest::keyClick(spin, Qt::Key_Up);  // read-only: the keyboard changes nothing
        EXPECT_EQ(spin->text(), "44100");
      },
  };
  EXPECT_EQ(RunDialog(kSliderId, run), 1u);
  // Stricter than looking for control reports: the spin button must send the procedure nothing at
  // all.
  EXPECT_TRUE(run.seen.empty());
}

// A window of the program other than the dialog, such as the main client:
// its paint message ends the dialog.
struct OtherWindow : plat::WindowObject {
  MRESULT Receive(ULONG msg, MPARAM, MPARAM) override {
    // Recorded before the dismissal, so the paint message that ends the dialog is in the list as
    // well.
    got.push_back(msg);
    if (msg == WM_PAINT && dialog != 0) WinDismissDlg(dialog, 9);
    return 0;
  }
  std::vector<ULONG> got;
  // Zero until the step fills it in; a paint message arriving earlier is recorded but dismisses
  // nothing.
  HWND dialog = 0;
};

TEST(Dialog, OtherWindowsGetTheirMessagesWhileADialogRuns) {
  OtherWindow other;
  plat::RegisterWindow(&other, HWND_DESKTOP, 0, 77);
  DlgRun run;
  // Without this the run would end itself with 1, and the test could not tell whether the other
  // window had been served.
  run.finish = false;
  run.steps = {
      [&](HWND d) {
        other.dialog = d;
        WinPostMsg(other.hwnd, WM_USER + 900, 0, 0);
        std::thread worker([&] {
          WinPostMsg(other.hwnd, WM_USER + 901, 0, 0);
          plat::MarkPaintPending(other.hwnd);
        });
        // Waiting here fixes the order: both posts and the paint request are in place before the
        // step returns, so the expected list is 900, 901 and then the paint message.
        worker.join();
      },
  };
  EXPECT_EQ(RunDialog(kButtonsId, run), 9u) << "ended by the other window's paint message";
  EXPECT_EQ(other.got, (std::vector<ULONG>{WM_USER + 900, WM_USER + 901, WM_PAINT}));
}

MRESULT OwnerClientProc(HWND h, ULONG m, MPARAM a, MPARAM b) { return WinDefWindowProc(h, m, a, b); }

// A dialog whose parent is the desktop and whose owner is a main window
// opens over that window, by the template's offset from its lower left, and
// stays wholly on the screen wherever the main window stands.
TEST(Dialog, OpensOverItsOwnersFrameAndStaysOnTheScreen) {
  WinRegisterClass(g_ws->hab, "DlgOwner", OwnerClientProc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
  HWND client = 0;
  const HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "DlgOwner", "owner", 0, 0, 1, &client);
  ASSERT_NE(frame, 0u);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // x, y of the frame (lower left, y up) and its size.
  struct Place {
    LONG x, y, cx, cy;
  };
  // The frame stands near the lower right with 20 pixels to spare, then in the lower-left corner,
  // then as a 120 x 70 window 10 pixels from the right and top edges. The last is too small to
  // hold the dialog and leaves it little room on the screen.
  for (const Place& p : {Place{screen.width() - 420, 10, 400, 300}, Place{0, 0, 500, 400},
                         Place{screen.width() - 130, screen.height() - 80, 120, 70}}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    WinSetWindowPos(frame, HWND_TOP, p.x, p.y, p.cx, p.cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    const QRect owner = plat::FindWindow(frame)->Widget()->frameGeometry();
    QRect shown;
    auto proc = [](HWND d, ULONG msg, MPARAM, MPARAM) -> MRESULT {
      // The position is read in a posted message, not during WM_INITDLG, so that the dialog has
      // been placed and shown by then.
      if (msg == WM_INITDLG) WinPostMsg(d, WM_USER + 1, 0, 0);
      if (msg == WM_USER + 1) {
        *static_cast<QRect*>(g_placeOut) = plat::FindWindow(d)->Widget()->frameGeometry();
        WinDismissDlg(d, 1);
      }
      return 0;
    };
    g_placeOut = &shown;
    g_run = nullptr;
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, client, proc, 0, kButtonsId, nullptr), 1u);
    EXPECT_TRUE(screen.contains(shown)) << "on the screen";
    EXPECT_TRUE(owner.intersects(shown)) << "over its owner";
    // Lying wholly inside the owner is demanded only if the owner exceeds the dialog by more than
    // 100 pixels both ways; otherwise being on the screen comes first and overlapping is enough.
    if (owner.width() > shown.width() + 100 && owner.height() > shown.height() + 100) {
      EXPECT_TRUE(owner.contains(shown)) << "within an owner large enough";
      EXPECT_GT(shown.left(), owner.left()) << "by the template's offset";
      // Qt's y grows downwards, so a smaller bottom means that the dialog stands above the owner's
      // lower edge.
      EXPECT_LT(shown.bottom(), owner.bottom());
    }
  }
  WinDestroyWindow(frame);
}

TEST(Dialog, QuitEndsTheDialogAndStaysForTheProgramsLoop) {
  DlgRun run;
  // The quit message is queued ahead of kFinish, so the dialog ends with 0 before the normal
  // finish can give 1.
  run.steps = {[](HWND) { WinPostMsg(0, WM_QUIT, 0, 0); }};
  EXPECT_EQ(RunDialog(kButtonsId, run), 0u);
  QMSG q{};
  // WinGetMsg returns FALSE for WM_QUIT. Reading it here matters for later tests too, as a quit
  // left in the queue would end their dialogs as well.
  EXPECT_FALSE(WinGetMsg(g_ws->hab, &q, 0, 0, 0)) << "the quit message is still there";
  EXPECT_EQ(q.msg, WM_QUIT);
}

TEST(Dialog, DismissDuringInitialisationNeverShowsTheDialog) {
  g_run = nullptr;
  auto proc = [](HWND d, ULONG msg, MPARAM, MPARAM) -> MRESULT {
    // Dismissed before the dialog's loop has begun; the result must still reach the caller of
    // WinDlgBox.
    if (msg == WM_INITDLG) WinDismissDlg(d, 5);
    return 0;
  };
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, proc, 0, kButtonsId, nullptr), 5u);
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, proc, 0, 4242, nullptr), 0xFFFFu) << "no such template";
  EXPECT_FALSE(WinDismissDlg(0x7FFFFFFF, 1));
}

TEST(Dialog, InitialisationGetsTheCreateParametersBeforeTheDialogShows) {
  // Static so that the procedure, a lambda without captures, can reach them. visibleAtInit starts
  // as true, so the test fails if WM_INITDLG never comes.
  static int param = 0;
  static bool visibleAtInit = true;
  static MPARAM got = 0;
  auto proc = [](HWND d, ULONG msg, MPARAM, MPARAM mp2) -> MRESULT {
    if (msg == WM_INITDLG) {
      got = mp2;
      visibleAtInit = plat::FindWindow(d)->Widget()->isVisible();
      // Leaves the dismissal to the dialog's loop, so the dialog passes through a normal start
      // first.
      WinPostMsg(d, WM_USER, 0, 0);
    } else if (msg == WM_USER) {
      WinDismissDlg(d, 3);
    }
    return 0;
  };
  EXPECT_EQ(WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, proc, 0, kButtonsId, &param), 3u);
  EXPECT_EQ(got, MPFROMP(&param));
  EXPECT_FALSE(visibleAtInit);
}

// The program's templates build; what the procedures rely on holds.
TEST(ProgramDialogs, BuildWithTheirOkHelpAndSliderRanges) {
  struct Case {
    ULONG dialog;
    // The last increment is one less than the number of increments, so 10 stands for a slider with
    // 11 of them.
    std::vector<std::pair<ULONG, int>> sliders;  // id, last increment
  };
  const Case cases[] = {
      {IDD_PRODUCTINFO, {}},
      {IDD_FFT, {}},
      {IDD_DISPLAY, {{IDC_HOLDOFF, 10}}},
      {IDD_INPUT, {}},
      {IDD_SAMPLERATE, {{IDC_RATE, 401}}},
      {IDD_LEVEL, {{IDC_LEVEL_METER, 100}, {IDC_VOLUME, 100}, {IDC_GAIN, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const DlgTemplate* t = ResFindDialog(c.dialog);
    ASSERT_NE(t, nullptr);
    DlgRun run;
    run.steps = {[&](HWND d) {
      QWidget* dw = DialogWidget(d);
      for (const DlgItemDef& def : t->items) {
        QWidget* w = plat::FindWindow(WinWindowFromID(d, def.id))->Widget();
        ASSERT_NE(w, nullptr) << def.id;
        // Only an overlap is asked for: an item may reach past the edge but may not lie wholly
        // outside.
        EXPECT_TRUE(dw->rect().intersects(w->geometry())) << def.id << " lies in the client";
      }
      EXPECT_TRUE(Item<QPushButton>(d, IDC_OK)->isDefault());
      EXPECT_EQ(Item<QPushButton>(d, IDC_HELP)->focusPolicy() & Qt::ClickFocus, 0);
      for (const auto& [id, last] : c.sliders) {
        QSlider* s = Item<QWidget>(d, id)->findChild<QSlider*>();
        ASSERT_NE(s, nullptr) << id;
        EXPECT_EQ(s->maximum(), last) << id;
      }
      // Comes last in the step so that WM_HELP is the final message recorded, which the check
      // after the run depends on.
      QTest::mouseClick(Item<QPushButton>(d, IDC_HELP), Qt::LeftButton);
    }};
    EXPECT_EQ(RunDialog(c.dialog, run), 1u);
    for (const Seen& s : run.seen) EXPECT_NE(s.msg, WM_COMMAND) << "the Help button gives no command";
    ASSERT_FALSE(run.seen.empty());
    EXPECT_EQ(run.seen.back().msg, WM_HELP);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Created with new because GoogleTest takes ownership of a registered environment and deletes
  // it. Its SetUp runs inside RUN_ALL_TESTS, before the first test; g_ws lets the tests reach the
  // handle.
  g_ws = new WindowSystem;
  ::testing::AddGlobalTestEnvironment(g_ws);
  return RUN_ALL_TESTS();
}
