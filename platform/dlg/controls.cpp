// The controls of a dialog: push buttons, automatic radio buttons and check
// boxes, group boxes, static texts, pictures, the spin button and the
// drop-down list.
// The slider is in slider.cpp.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <QAbstractItemView>

#include <algorithm>
#include <climits>
#include <cstring>

#include "dlg/dialog_internal.h"
#include "win/win_internal.h"

namespace plat {

QRect GroupFrameRect(const QWidget* box) {
  const int top = QFontMetrics(box->font()).height() / 2;
  return QRect(0, top, box->width(), std::max(0, box->height() - top));
}

std::unique_ptr<DialogControl> CreateSlider(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def,
                                            const QRect& rect);  // slider.cpp

QRect ItemRect(const DialogUnits& units, int clientHeight, int x, int y, int cx, int cy) {
  const int left = units.X(x);
  const int right = units.X(x + cx);
  const int bottom = units.Y(y);
  const int top = units.Y(y + cy);
  return QRect(left, clientHeight - top, right - left, top - bottom);
}

namespace {
// A radio button or check box whose text is wider than its item (the font's
// letters are wider than the template assumed) grows to the right, as far as
// the dialog's edge, so that its text is not cut off.
void FitLabel(QWidget* w, const QRect& rect) {
  if (w->parentWidget() == nullptr) return;
  const int room = std::max(rect.width(), w->parentWidget()->width() - rect.left());
  w->resize(std::clamp(w->sizeHint().width(), rect.width(), room), rect.height());
}
}  // namespace

DialogControl::DialogControl(DialogWindow* dialog, const DlgItemDef& def) : dialog_(dialog), def_(def) {
  RegisterWindow(this, dialog->hwnd, dialog->hwnd, def.id);
}

void DialogControl::SetText(const std::string& utf8) {
  text_ = utf8;
  ShowText(MnemonicText(utf8));
  if ((def_.kind == DlgItemKind::RadioButton || def_.kind == DlgItemKind::CheckBox) && widget_ != nullptr &&
      !itemRect.isNull()) {
    FitLabel(widget_, itemRect);
  }
}

void DialogControl::ShowText(const QString& label) {
  if (auto* b = qobject_cast<QAbstractButton*>(widget_)) b->setText(label);
}

QWidget* DialogControl::FocusTarget() const {
  if (widget_ == nullptr || widget_->focusPolicy() == Qt::NoFocus) return nullptr;
  return widget_;
}

bool DialogControl::IsChecked() const {
  auto* b = qobject_cast<QAbstractButton*>(widget_);
  return b != nullptr && b->isChecked();
}

void DialogControl::Notify(USHORT code) const {
  if (dialog_->hwnd != 0 && hwnd != 0) WinPostMsg(dialog_->hwnd, WM_CONTROL, MPFROM2SHORT(def_.id, code), hwnd);
}

// Button messages; every other message is answered with 0.
MRESULT DialogControl::Receive(ULONG msg, MPARAM mp1, MPARAM) {
  auto* b = qobject_cast<QAbstractButton*>(widget_);
  if (b == nullptr) return 0;
  switch (msg) {
    case BM_CLICK:
      // Pressed and released as by the user: a disabled button ignores it,
      // as it would ignore the pointer.
      b->click();
      return TRUE;
    case BM_QUERYCHECK:
      return b->isChecked() ? 1 : 0;
    case BM_SETCHECK: {
      const bool was = b->isChecked();
      if (b->isCheckable()) b->setChecked(SHORT1FROMMP(mp1) != 0);
      return was ? 1 : 0;
    }
    default:
      return 0;
  }
}

namespace {

// ---------------------------------------------------------------- push button
class PushButtonControl : public DialogControl {
 public:
  PushButtonControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def) : DialogControl(dialog, def) {
    auto* button = new QPushButton(parent);
    button->setAutoDefault(false);
    widget_ = button;
    const bool help = (def.flags & DIF_HELP) != 0;
    QObject::connect(button, &QPushButton::clicked, [this, help] {
      if (dialog_->hwnd == 0) return;
      WinPostMsg(dialog_->hwnd, help ? WM_HELP : WM_COMMAND, MPFROMSHORT(def_.id),
                 MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
    });
  }
};

// ---------------------------------------------------------------- radio button
// Automatic: a click checks it (a checked one stays checked) and unchecks the
// others of its group; the arrow keys move to the neighbours in the group and
// click them.
class RadioWidget : public QRadioButton {
 public:
  RadioWidget(DialogControl* control, QWidget* parent) : QRadioButton(parent), control_(control) {
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override { setChecked(true); }
  void keyPressEvent(QKeyEvent* e) override {
    int step = 0;
    switch (e->key()) {
      case Qt::Key_Up:
      case Qt::Key_Left:
        step = -1;
        break;
      case Qt::Key_Down:
      case Qt::Key_Right:
        step = 1;
        break;
      default:
        QRadioButton::keyPressEvent(e);
        return;
    }
    const std::vector<DialogControl*> group = control_->dialog()->GroupOf(control_);
    const auto n = static_cast<int>(group.size());
    int at = 0;
    while (at < n && group[static_cast<size_t>(at)] != control_) ++at;
    for (int i = 1; i < n; ++i) {
      DialogControl* next = group[static_cast<size_t>(((at + step * i) % n + n) % n)];
      QWidget* w = next->Widget();
      if (w != nullptr && w->isEnabled() && w->isVisible()) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto* b = qobject_cast<QAbstractButton*>(w)) b->click();
        break;
      }
    }
    e->accept();
  }

 private:
  DialogControl* control_;
};

class RadioControl : public DialogControl {
 public:
  RadioControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def) : DialogControl(dialog, def) {
    auto* radio = new RadioWidget(this, parent);
    widget_ = radio;
    QObject::connect(radio, &QRadioButton::clicked, [this] {
      for (DialogControl* other : dialog_->GroupOf(this)) {
        if (other == this) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(other->Widget())) b->setChecked(false);
      }
      Notify(BN_CLICKED);
    });
  }
};

// ---------------------------------------------------------------- check box
class CheckControl : public DialogControl {
 public:
  CheckControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def) : DialogControl(dialog, def) {
    auto* box = new QCheckBox(parent);
    widget_ = box;
    QObject::connect(box, &QCheckBox::clicked, [this] { Notify(BN_CLICKED); });
  }
};

// ---------------------------------------------------------------- group box
// The frame's top edge runs through the middle of the title, which stands on
// it, as the templates are laid out for: a style's own group box puts its
// frame below the title and so cuts through the controls of the top row.
class GroupFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    // Drawn here: styles put their own margin above a group box's frame.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(Qt::NoBrush);
    p.drawRect(GroupFrameRect(this).adjusted(0, 0, -1, -1));
    const QString text = title();
    if (text.isEmpty()) return;
    const QFontMetrics fm(font());
    const int pad = std::max(1, fm.averageCharWidth() / 2);
    const QRect label(fm.averageCharWidth(), 0, std::min(fm.horizontalAdvance(text) + 2 * pad, width()), fm.height());
    p.fillRect(label, palette().window());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, text);
  }
};

class GroupBoxControl : public DialogControl {
 public:
  GroupBoxControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def) : DialogControl(dialog, def) {
    auto* box = new GroupFrame(parent);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    widget_ = box;
  }
  void ShowText(const QString& label) override { static_cast<QGroupBox*>(widget_)->setTitle(label); }
};

// ---------------------------------------------------------------- static text
class StaticTextControl : public DialogControl {
 public:
  StaticTextControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def) : DialogControl(dialog, def) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    const Qt::Alignment across = (def.flags & DIF_CENTER)      ? Qt::AlignHCenter
                                 : (def.flags & DIF_JUSTRIGHT) ? Qt::AlignRight
                                                               : Qt::AlignLeft;
    label->setAlignment(across | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget_ = label;
  }
  void ShowText(const QString&) override {
    static_cast<QLabel*>(widget_)->setText(QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size())));
  }
};

// ---------------------------------------------------------------- icon, bitmap
// The picture keeps its own size and sits on the lower-left corner of the
// item's rectangle (a picture larger than the item grows up and to the right),
// moved back into the client area where it would stick out.
class PictureControl : public DialogControl {
 public:
  PictureControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def, const QRect& rect)
      : DialogControl(dialog, def) {
    auto* label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    widget_ = label;
    QRect r = rect;
    if (const PictureDef* pic = ResFindPicture(def.resource); pic != nullptr && pic->xpm != nullptr) {
      QPixmap pixmap(pic->xpm);
      if (!pixmap.isNull()) {
        label->setPixmap(pixmap);
        const QSize s = pixmap.deviceIndependentSize().toSize();
        r = QRect(rect.left(), rect.bottom() + 1 - s.height(), s.width(), s.height());
        // ... but stays inside the dialog's client area.
        r.moveLeft(std::max(0, std::min(r.left(), parent->width() - r.width())));
        r.moveTop(std::max(0, std::min(r.top(), parent->height() - r.height())));
      }
    }
    label->setGeometry(r);
  }
  void ShowText(const QString&) override {}
};

// ---------------------------------------------------------------- spin button
// Shows a number between its limits; read-only and without arrows in the
// servant style the program uses. One that takes input reports each new
// value with SPBN_CHANGE: from its arrows at once, from typing when the
// entry is finished.
class SpinControl : public DialogControl {
 public:
  SpinControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def) : DialogControl(dialog, def) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(INT_MIN, INT_MAX);
    spin->setValue(0);
    if (def.flags & DIF_SERVANT) spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    if (def.flags & DIF_READONLY) spin->setReadOnly(true);
    if (def.flags & DIF_JUSTRIGHT) spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spin->setFrame(true);
    widget_ = spin;
    if (!(def.flags & DIF_READONLY)) {
      spin->setKeyboardTracking(false);
      QObject::connect(spin, &QSpinBox::valueChanged, [this](int) {
        if (!setting_) Notify(SPBN_CHANGE);
      });
    }
  }
  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    auto* spin = static_cast<QSpinBox*>(widget_);
    switch (msg) {
      case SPBM_SETLIMITS: {
        const auto upper = static_cast<LONG>(LONGFROMMP(mp1));
        const auto lower = static_cast<LONG>(LONGFROMMP(mp2));
        if (lower > upper) return FALSE;
        spin->setRange(lower, upper);
        return TRUE;
      }
      case SPBM_SETCURRENTVALUE:
        // Set by the program: no report.
        setting_ = true;
        spin->setValue(static_cast<LONG>(LONGFROMMP(mp1)));
        setting_ = false;
        return TRUE;
      case SPBM_QUERYVALUE:
        if (auto* value = static_cast<LONG*>(PVOIDFROMMP(mp1))) *value = spin->value();
        return TRUE;
      default:
        return 0;
    }
  }
  void SetText(const std::string&) override {}
  std::string Text() const override { return static_cast<QSpinBox*>(widget_)->text().toStdString(); }

 private:
  bool setting_ = false;
};

// ---------------------------------------------------------------- drop-down list
// Shows the item selected; opening it (or the arrow keys on it) lets the
// user choose another, which reports LN_SELECT. Items are the program's
// texts as they are: no mnemonics.
class DropDownControl : public DialogControl {
 public:
  DropDownControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def) : DialogControl(dialog, def) {
    auto* box = new QComboBox(parent);
    box->setEditable(false);
    // Long texts are cut at the control's width, not widen it.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(1);
    widget_ = box;
    // Only a choice by the user: the program's own selection reports nothing.
    QObject::connect(box, &QComboBox::activated, [this](int) { Notify(LN_SELECT); });
  }
  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    auto* box = static_cast<QComboBox*>(widget_);
    const auto index = static_cast<SHORT>(SHORT1FROMMP(mp1));
    switch (msg) {
      case LM_QUERYITEMCOUNT:
        return static_cast<MRESULT>(box->count());
      case LM_INSERTITEM: {
        const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
        const QString item = QString::fromUtf8(text != nullptr ? text : "");
        const int at = index == LIT_END || index < 0 || index > box->count() ? box->count() : index;
        box->insertItem(at, item);
        // Every item is seen whole in the opened list.
        if (QAbstractItemView* view = box->view()) {
          const int wanted = view->sizeHintForColumn(0) + 2 * view->frameWidth();
          view->setMinimumWidth(std::max(box->width(), wanted));
        }
        return static_cast<MRESULT>(at);
      }
      case LM_DELETEALL:
        box->clear();
        return TRUE;
      case LM_SELECTITEM:
        if (index == LIT_NONE) {
          box->setCurrentIndex(-1);
          return TRUE;
        }
        if (index < 0 || index >= box->count()) return FALSE;
        box->setCurrentIndex(index);
        return TRUE;
      case LM_QUERYSELECTION:
        return box->currentIndex() < 0 ? static_cast<MRESULT>(static_cast<USHORT>(LIT_NONE))
                                       : static_cast<MRESULT>(box->currentIndex());
      case LM_QUERYITEMTEXT: {
        char* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
        const USHORT size = SHORT2FROMMP(mp1);
        if (index < 0 || index >= box->count()) return 0;
        const QByteArray text = box->itemText(index).toUtf8();
        if (buffer == nullptr || size == 0) return static_cast<MRESULT>(text.size());
        // Cut at a character boundary.
        qsizetype n = std::min<qsizetype>(text.size(), size - 1);
        while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        std::memcpy(buffer, text.constData(), static_cast<size_t>(n));
        buffer[n] = '\0';
        return static_cast<MRESULT>(n);
      }
      default:
        return 0;
    }
  }
  void SetText(const std::string&) override {}
  std::string Text() const override { return static_cast<QComboBox*>(widget_)->currentText().toStdString(); }
};

Qt::FocusPolicy PolicyFor(const DlgItemDef& def) {
  switch (def.kind) {
    case DlgItemKind::DropDownList:
    case DlgItemKind::PushButton:
    case DlgItemKind::RadioButton:
    case DlgItemKind::CheckBox:
    case DlgItemKind::SpinButton:
      if (def.flags & DIF_NOPOINTERFOCUS) return (def.style & (WS_TABSTOP | WS_GROUP)) ? Qt::TabFocus : Qt::NoFocus;
      return Qt::StrongFocus;
    default:
      return Qt::NoFocus;
  }
}

}  // namespace

std::unique_ptr<DialogControl> CreateControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def,
                                             const QRect& rect) {
  std::unique_ptr<DialogControl> c;
  switch (def.kind) {
    case DlgItemKind::PushButton:
      c = std::make_unique<PushButtonControl>(dialog, parent, def);
      break;
    case DlgItemKind::RadioButton:
      c = std::make_unique<RadioControl>(dialog, parent, def);
      break;
    case DlgItemKind::CheckBox:
      c = std::make_unique<CheckControl>(dialog, parent, def);
      break;
    case DlgItemKind::GroupBox:
      c = std::make_unique<GroupBoxControl>(dialog, parent, def);
      break;
    case DlgItemKind::StaticText:
      c = std::make_unique<StaticTextControl>(dialog, parent, def);
      break;
    case DlgItemKind::Icon:
    case DlgItemKind::Bitmap:
      c = std::make_unique<PictureControl>(dialog, parent, def, rect);
      break;
    case DlgItemKind::Slider:
      return CreateSlider(dialog, parent, def, rect);
    case DlgItemKind::SpinButton:
      c = std::make_unique<SpinControl>(dialog, parent, def);
      break;
    case DlgItemKind::DropDownList:
      c = std::make_unique<DropDownControl>(dialog, parent, def);
      break;
  }
  if (!c) return c;
  QWidget* w = c->Widget();
  c->itemRect = rect;
  if (def.kind != DlgItemKind::Icon && def.kind != DlgItemKind::Bitmap) w->setGeometry(rect);
  w->setFocusPolicy(PolicyFor(def));
  if (def.style & WS_DISABLED) w->setEnabled(false);
  if (def.text != nullptr) c->SetText(def.text);
  return c;
}

}  // namespace plat
