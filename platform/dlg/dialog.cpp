// Modal dialogs built from the templates of the program's module.
//
// WinDlgBox builds the dialog and its controls, sends WM_INITDLG to the
// dialog procedure, shows the dialog and runs a nested message loop until the
// procedure calls WinDismissDlg. Because the nested loop is the same
// WinGetMsg / WinDispatchMsg loop as the program's own, every other window
// goes on receiving its posted and paint messages while the dialog is open.
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include "dlg/dialog_internal.h"
#include "win/win_internal.h"

namespace plat {

// The frame of a dialog: dialog border, title bar and close button, fixed
// size. Closing it or pressing Escape asks the procedure with WM_CLOSE; only
// WinDismissDlg ends the dialog.
class DialogWidget : public QDialog {
 public:
  DialogWidget(DialogWindow* owner, QWidget* parent)
      : QDialog(parent, kDialogFrameFlags),
        window_(owner) {}

  void reject() override { window_->PostClose(); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    window_->PostClose();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
      window_->PostClose();
      e->accept();
      return;
    }
    QDialog::keyPressEvent(e);
  }
  bool focusNextPrevChild(bool next) override { return window_->FocusNext(next); }
  void changeEvent(QEvent* e) override {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && isMinimized()) UndoMinimise(this);
  }

 private:
  DialogWindow* window_;
};

namespace {

DialogUnits UnitsOf(const QFont& font) {
  const QFontMetrics fm(font);
  DialogUnits u;
  u.avgCharWidth = std::max(1, fm.averageCharWidth());
  u.charHeight = std::max(1, fm.height());
  return u;
}

bool TakesFocus(DlgItemKind kind) {
  switch (kind) {
    case DlgItemKind::PushButton:
    case DlgItemKind::RadioButton:
    case DlgItemKind::CheckBox:
    case DlgItemKind::Slider:
    case DlgItemKind::SpinButton:
    case DlgItemKind::DropDownList:
      return true;
    default:
      return false;
  }
}

DialogWindow* FindDialog(HWND hwnd) { return dynamic_cast<DialogWindow*>(FindWindow(hwnd)); }

}  // namespace

DialogWindow::DialogWindow(const DlgTemplate& tmpl, PFNWP proc, HWND parent, HWND owner) : tmpl_(tmpl), proc_(proc) {
  RegisterWindow(this, parent, owner, tmpl.id);

  QWidget* ownerWidget = nullptr;
  if (WindowObject* o = FindWindow(owner)) {
    if (QWidget* w = o->Widget()) ownerWidget = w->window();
  }
  widget_ = std::make_unique<DialogWidget>(this, ownerWidget);
  widget_->setWindowModality(ownerWidget ? Qt::WindowModal : Qt::ApplicationModal);
  widget_->setWindowTitle(QString::fromUtf8(tmpl.title ? tmpl.title : ""));

  const DialogUnits units = UnitsOf(widget_->font());
  const int clientW = units.X(tmpl.cx);
  const int clientH = units.Y(tmpl.cy);
  widget_->setFixedSize(clientW, clientH);

  // The position is the template's, from the lower left of the parent; a
  // dialog whose parent is the desktop but which has an owner is placed so
  // from the owner's frame, over it. Either way it is kept wholly on the
  // screen, its decoration (as the owner's frame has it) included.
  QRect area;
  QMargins decoration;
  if (WindowObject* p = FindWindow(parent); p != nullptr && p->Widget() != nullptr) {
    QWidget* pw = p->Widget();
    area = QRect(pw->mapToGlobal(QPoint(0, 0)), pw->size());
  } else if (ownerWidget != nullptr && ownerWidget->isVisible()) {
    decoration = DecorationOf(ownerWidget);
    area = ownerWidget->geometry().marginsAdded(decoration);
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    area = s->availableGeometry();
  }
  if (!area.isEmpty()) {
    const int outerW = clientW + decoration.left() + decoration.right();
    const int outerH = clientH + decoration.top() + decoration.bottom();
    int left = area.left() + units.X(tmpl.x);
    int top = area.bottom() + 1 - units.Y(tmpl.y) - outerH;
    QScreen* s = QGuiApplication::screenAt(area.center());
    if (s == nullptr && ownerWidget != nullptr) s = ownerWidget->screen();
    if (s != nullptr) {
      const QRect screen = s->availableGeometry();
      left = std::clamp(left, screen.left(), std::max(screen.left(), screen.right() + 1 - outerW));
      top = std::clamp(top, screen.top(), std::max(screen.top(), screen.bottom() + 1 - outerH));
    }
    widget_->move(left, top);  // a window moves by its outer corner
  }

  // Controls in template order: that is also their stacking order, except
  // that group boxes go to the bottom so that they never cover the controls
  // they frame.
  bool anyDefault = false;
  for (const DlgItemDef& def : tmpl.items) anyDefault |= def.kind == DlgItemKind::PushButton && (def.flags & DIF_DEFAULT);
  size_t groupStart = 0;
  for (const DlgItemDef& def : tmpl.items) {
    if (def.style & WS_GROUP) groupStart = controls_.size();
    const QRect rect = ItemRect(units, clientH, def.x, def.y, def.cx, def.cy);
    std::unique_ptr<DialogControl> c = CreateControl(this, widget_.get(), def, rect);
    if (!c) continue;
    QWidget* w = c->Widget();
    if (def.kind == DlgItemKind::GroupBox) w->lower();
    if (!(def.style & WS_VISIBLE)) w->hide();
    if (def.kind == DlgItemKind::PushButton && !(def.flags & DIF_HELP)) {
      // Enter presses the default button: the one marked so, else OK (id 1).
      if ((def.flags & DIF_DEFAULT) || (!anyDefault && def.id == 1)) static_cast<QPushButton*>(w)->setDefault(true);
    }
    groupStart_.push_back(groupStart);
    controls_.push_back(std::move(c));
  }
}

DialogWindow::~DialogWindow() {
  // Controls first: their widgets belong to the dialog's widget.
  controls_.clear();
  if (widget_) widget_->hide();
  widget_.reset();
}

QWidget* DialogWindow::Widget() const { return widget_.get(); }

MRESULT DialogWindow::Receive(ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (proc_ != nullptr) return proc_(hwnd, msg, mp1, mp2);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

DialogControl* DialogWindow::ControlOfWidget(const QWidget* w) const {
  for (; w != nullptr && w != widget_.get(); w = w->parentWidget()) {
    for (const auto& c : controls_) {
      if (c->Widget() == w) return c.get();
    }
  }
  return nullptr;
}

std::vector<DialogControl*> DialogWindow::GroupOf(const DialogControl* control) const {
  std::vector<DialogControl*> out;
  size_t at = 0;
  while (at < controls_.size() && controls_[at].get() != control) ++at;
  if (at == controls_.size()) return out;
  for (size_t i = groupStart_[at]; i < controls_.size() && groupStart_[i] == groupStart_[at]; ++i) {
    if (controls_[i]->def().kind == DlgItemKind::RadioButton) out.push_back(controls_[i].get());
  }
  return out;
}

std::vector<DialogWindow::Stop> DialogWindow::TabStops() const {
  std::vector<Stop> stops;
  for (size_t i = 0; i < controls_.size(); ++i) {
    const DlgItemDef& def = controls_[i]->def();
    if (!(def.style & (WS_TABSTOP | WS_GROUP)) || !TakesFocus(def.kind)) continue;
    size_t last = i + 1;
    while (last < controls_.size() && groupStart_[last] == groupStart_[i]) ++last;
    stops.push_back(Stop{i, last});
  }
  return stops;
}

// The widget that gets the focus for a stop: for a radio button, the checked
// button of its group (else the stop's own); nothing when it is disabled,
// hidden or takes no focus.
QWidget* DialogWindow::StopTarget(const Stop& stop) const {
  const DialogControl* c = controls_[stop.first].get();
  if (c->def().kind == DlgItemKind::RadioButton) {
    for (size_t i = stop.first; i < stop.last; ++i) {
      const DialogControl* r = controls_[i].get();
      if (r->def().kind == DlgItemKind::RadioButton && r->IsChecked() && r->Widget()->isEnabled()) {
        c = r;
        break;
      }
    }
  }
  QWidget* target = c->FocusTarget();
  if (target == nullptr || !target->isEnabled() || !target->isVisibleTo(widget_.get())) return nullptr;
  if (!(target->focusPolicy() & Qt::TabFocus)) return nullptr;
  return target;
}

bool DialogWindow::FocusNext(bool forward) {
  const std::vector<Stop> stops = TabStops();
  if (stops.empty()) return false;
  const auto n = static_cast<int>(stops.size());
  // The stop that holds the focus now: the one whose group contains it.
  int current = -1;
  if (const DialogControl* focused = ControlOfWidget(QApplication::focusWidget())) {
    size_t at = 0;
    while (at < controls_.size() && controls_[at].get() != focused) ++at;
    for (int s = 0; s < n; ++s) {
      const size_t first = stops[static_cast<size_t>(s)].first;
      if (first == at || (first < at && groupStart_[first] == groupStart_[at])) current = s;
    }
  }
  for (int i = 1; i <= n; ++i) {
    int s = current < 0 ? (forward ? i - 1 : n - i) : current + (forward ? i : -i);
    s = ((s % n) + n) % n;
    if (QWidget* t = StopTarget(stops[static_cast<size_t>(s)])) {
      t->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

void DialogWindow::FocusFirst() {
  for (const Stop& s : TabStops()) {
    if (QWidget* t = StopTarget(s)) {
      t->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void DialogWindow::PostClose() {
  if (hwnd != 0 && !dismissed) WinPostMsg(hwnd, WM_CLOSE, 0, 0);
}

void DialogWindow::Dismiss(ULONG r) {
  if (dismissed) return;
  dismissed = true;
  result = r;
  widget_->hide();
}

}  // namespace plat

namespace {
// The result of a dialog that could not be built (no such template).
constexpr ULONG kDialogError = 0xFFFF;
}  // namespace

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP dlgProc, HMODULE, ULONG idDlg, PVOID createParams) {
  const DlgTemplate* tmpl = ResFindDialog(idDlg);
  if (tmpl == nullptr || QApplication::instance() == nullptr) return kDialogError;
  if (parent == 0) parent = HWND_DESKTOP;

  auto dialog = std::make_unique<plat::DialogWindow>(*tmpl, dlgProc, parent, owner);
  const MRESULT focusSet = dialog->Receive(WM_INITDLG, 0, MPFROMP(createParams));
  if (!dialog->dismissed) {
    if (tmpl->style & WS_VISIBLE) dialog->Widget()->show();
    if (!focusSet) dialog->FocusFirst();
    dialog->Widget()->activateWindow();
  }
  while (!dialog->dismissed) {
    QMSG qmsg{};
    if (!WinGetMsg(0, &qmsg, 0, 0, 0)) {
      // The program is quitting: end the dialog and leave the quit message
      // for the loop that runs the program.
      WinPostMsg(0, WM_QUIT, qmsg.mp1, qmsg.mp2);
      dialog->Dismiss(0);
      break;
    }
    WinDispatchMsg(0, &qmsg);
  }
  const ULONG result = dialog->result;
  dialog.reset();
  plat::ActivateAfterModal(owner);
  return result;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG result) {
  plat::DialogWindow* d = plat::FindDialog(hwndDlg);
  if (d == nullptr) return FALSE;
  d->Dismiss(result);
  return TRUE;
}

// What a dialog does with the messages its procedure passes on:
//  WM_COMMAND  dismisses the dialog with the command id as its result;
//  WM_CLOSE    dismisses the dialog with result 0;
//  WM_HELP     asks the help manager for the dialog's help (by the
//              dialog's template id);
//  anything else is answered with 0.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM) {
  plat::DialogWindow* d = plat::FindDialog(hwndDlg);
  if (d == nullptr) return 0;
  switch (msg) {
    case WM_COMMAND:
      d->Dismiss(SHORT1FROMMP(mp1));
      return 0;
    case WM_CLOSE:
      d->Dismiss(0);
      return 0;
    case WM_HELP:
      plat::HelpRequested(hwndDlg, d->id, 0);
      return 0;
    default:
      return 0;
  }
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char* text) {
  plat::WindowObject* w = plat::FindWindow(plat::ChildFromId(hwndDlg, idItem));
  if (w == nullptr) return FALSE;
  w->SetText(text ? text : "");
  return TRUE;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinSendMsg(plat::ChildFromId(hwndDlg, idItem), msg, mp1, mp2);
}
