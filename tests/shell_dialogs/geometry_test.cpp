// The dialogs as laid out from their templates, at the device-pixel ratio
// the test runs at (1, 1.5 and 2 in the suite): every control and picture
// that a group box's template rectangle holds lies inside the frame the box
// draws, and every title fits a title bar of 400 pixels.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include "core/texts.h"
#include "dialog_driver.h"
#include "dlg/dialog_internal.h"
#include "platform/resource.h"
#include "resources/ids.h"
#include "shell/dialogs.h"
#include "shell/productinfo.h"
#include "support/test_support.h"

namespace {

::testing::Environment* const kWindowSystem = ::testing::AddGlobalTestEnvironment(new driver::WindowSystem);

// What a window manager's title bar of 400 pixels leaves for the title: its
// icon and three buttons take about 120.
constexpr int kTitleRoom = 400 - 120;

bool Holds(const DlgItemDef& outer, const DlgItemDef& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
         inner.y + inner.cy <= outer.y + outer.cy;
}

// Where a control paints, in its dialog's coordinates: a radio button or
// check box its indicator and its text (it may be wider than that), any
// other control its whole rectangle.
QRect Painted(QWidget* w) {
  QRect r = w->rect();
  if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w))) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    const auto element = qobject_cast<QRadioButton*>(w) ? QStyle::SE_RadioButtonClickRect : QStyle::SE_CheckBoxClickRect;
    r = w->style()->subElementRect(element, &opt, w);
  }
  return r.translated(w->pos());
}

// A title bar's font: the application's, bold, as window managers draw it.
int TitleWidth(const QString& title) {
  QFont font = QApplication::font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(title);
}

TEST(DialogGeometry, GroupFramesHoldTheirControlsAndPicturesAndTitlesFitATitleBar) {
  const qreal ratio = qApp->devicePixelRatio();
  SCOPED_TRACE(testing::Message() << "device-pixel ratio " << ratio);
  const struct {
    ULONG id;
    PFNWP proc;
  } dialogs[] = {
      {IDD_FFT, FftDialogProc},           {IDD_DISPLAY, DisplayDialogProc}, {IDD_INPUT, InputDialogProc},
      {IDD_SAMPLERATE, SampleRateDialogProc}, {IDD_LEVEL, LevelDialogProc}, {IDD_PRODUCTINFO, ProductInfoDialogProc},
  };
  int framed = 0;
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.id);
    const DlgTemplate* tmpl = ResFindDialog(d.id);
    ASSERT_NE(tmpl, nullptr);
    driver::Run(d.id, d.proc, {driver::Do([&](HWND dlg) {
                                 QWidget* window = plat::WidgetOf(dlg);
                                 ASSERT_NE(window, nullptr);
                                 EXPECT_LE(TitleWidth(window->windowTitle()), kTitleRoom)
                                     << window->windowTitle().toStdString();
                                 for (const DlgItemDef& group : tmpl->items) {
                                   if (group.kind != DlgItemKind::GroupBox) continue;
                                   QWidget* box = driver::WidgetOf(dlg, group.id);
                                   ASSERT_NE(box, nullptr) << group.id;
                                   // The inside of the frame, without its line.
                                   const QRect frame = plat::GroupFrameRect(box).translated(box->pos());
                                   const QRect inside = frame.adjusted(1, 1, -1, -1);
                                   for (const DlgItemDef& item : tmpl->items) {
                                     if (&item == &group || item.kind == DlgItemKind::GroupBox || !Holds(group, item))
                                       continue;
                                     QWidget* w = driver::WidgetOf(dlg, item.id);
                                     ASSERT_NE(w, nullptr) << item.id;
                                     const QRect painted = Painted(w);
                                     EXPECT_TRUE(inside.contains(painted))
                                         << "control " << item.id << " at " << painted.x() << "," << painted.y() << " "
                                         << painted.width() << "x" << painted.height() << " in group " << group.id
                                         << " framed at " << inside.x() << "," << inside.y() << " "
                                         << inside.width() << "x" << inside.height();
                                     ++framed;
                                   }
                                 }
                               }),
                               driver::Close()});
  }
  // The FFT dialog's twelve and the Select Input dialog's fourteen
  // controls and pictures, the Display dialog's slider.
  EXPECT_GE(framed, 20);
  for (TextRow row : {TextRow::HelpTitle, TextRow::SaveImageTitle, TextRow::SaveSpectrumTitle}) {
    EXPECT_LE(TitleWidth(QString::fromUtf8(Text(row))), kTitleRoom) << Text(row);
  }
}

// The Level dialog's clipped note, in either language: whole inside the
// dialog, and clear of every other control by a quarter of a line, so that
// it reads as a note of its own and not as part of a label.
TEST(DialogGeometry, TheClippedNoteFitsAndStandsClearOfTheOtherControls) {
  SCOPED_TRACE(testing::Message() << "device-pixel ratio " << qApp->devicePixelRatio());
  const DlgTemplate* tmpl = ResFindDialog(IDD_LEVEL);
  ASSERT_NE(tmpl, nullptr);
  driver::Run(IDD_LEVEL, LevelDialogProc,
              {driver::Do([&](HWND dlg) {
                 QWidget* note = driver::WidgetOf(dlg, IDC_CLIPPED_TEXT);
                 ASSERT_NE(note, nullptr);
                 const QWidget* client = note->parentWidget();
                 const QFontMetrics fm(note->font());
                 const int gap = fm.height() / 4;
                 for (const char* text : TextTable[static_cast<unsigned>(TextRow::ClippedMarker)]) {
                   SCOPED_TRACE(text);
                   WinSetDlgItemText(dlg, IDC_CLIPPED_TEXT, text);
                   EXPECT_LE(fm.horizontalAdvance(QString::fromUtf8(text)), note->width()) << "cut off";
                   EXPECT_TRUE(client->rect().contains(note->geometry()));
                   for (const DlgItemDef& item : tmpl->items) {
                     if (item.id == IDC_CLIPPED_TEXT) continue;
                     QWidget* w = driver::WidgetOf(dlg, item.id);
                     ASSERT_NE(w, nullptr) << item.id;
                     EXPECT_FALSE(note->geometry().adjusted(-gap, -gap, gap, gap).intersects(w->geometry()))
                         << "control " << item.id;
                   }
                 }
               }),
               driver::Close()});
}

}  // namespace
