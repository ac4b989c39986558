// The slider control: a horizontal shaft with `increments` arm positions
// (0 .. increments - 1), tick marks and scale texts above the shaft, optional
// step buttons at its right, a ribbon strip filled up to the arm, and a
// read-only form that shows a value like a meter.
//
// Notifications to the dialog (WM_CONTROL): SLN_SLIDERTRACK while the user
// drags the arm, SLN_CHANGE when the arm comes to rest at a new position
// (released after a drag, moved by the keyboard, a click on the shaft or a
// step button). Setting the arm by message reports nothing, and never moves
// an arm the user holds (pointer down on it, or a key held on the slider) or
// has moved without the dialog having seen the report yet: a program that
// refreshes the arm from its settings cannot undo the user's move.
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <vector>

#include "dlg/dialog_internal.h"

namespace plat {
namespace {

class ShaftWidget : public QSlider {
 public:
  ShaftWidget(QWidget* parent, bool ribbon) : QSlider(Qt::Horizontal, parent), ribbon_(ribbon) {}

  // Horizontal centre of the arm at `value`, in this widget's coordinates.
  int ArmCentre(int value) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.sliderPosition = value;
    opt.sliderValue = value;
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this).center().x();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
    if (ribbon_) {
      const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
      const int h = std::max(2, std::min(groove.height(), 6));
      const QRect strip(groove.left() + 1, groove.center().y() - h / 2 + 1, ArmCentre(value()) - groove.left(), h);
      p.fillRect(strip, palette().color(QPalette::Active, QPalette::Highlight));
    }
    opt.subControls = QStyle::SC_SliderHandle;
    if (isSliderDown()) {
      opt.activeSubControls = QStyle::SC_SliderHandle;
      opt.state |= QStyle::State_Sunken;
    }
    style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);
  }

 private:
  bool ribbon_;
};

class SliderWidget : public QWidget {
 public:
  SliderWidget(QWidget* parent, const DlgItemDef& def) : QWidget(parent), def_(def) {
    const int n = std::max<int>(1, def.increments);
    shaft = new ShaftWidget(this, (def.flags & DIF_RIBBONSTRIP) != 0);
    shaft->setRange(0, n - 1);
    shaft->setSingleStep(1);
    shaft->setPageStep(1);
    shaft->setTracking(true);
    ticks.assign(static_cast<size_t>(n), 0);
    if (def.flags & DIF_BUTTONSRIGHT) {
      left = new QToolButton(this);
      left->setArrowType(Qt::LeftArrow);
      right = new QToolButton(this);
      right->setArrowType(Qt::RightArrow);
      for (QToolButton* b : {left, right}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
      }
      connect(left, &QToolButton::clicked, this, [this] { shaft->setValue(shaft->value() - 1); });
      connect(right, &QToolButton::clicked, this, [this] { shaft->setValue(shaft->value() + 1); });
    }
    if (def.flags & DIF_READONLY) {
      // A meter: no pointer, no keyboard, no focus, but drawn as an active
      // slider, not greyed out.
      shaft->setAttribute(Qt::WA_TransparentForMouseEvents);
      shaft->setFocusPolicy(Qt::NoFocus);
      setFocusPolicy(Qt::NoFocus);
    } else {
      shaft->setFocusPolicy(Qt::StrongFocus);
      setFocusProxy(shaft);
    }
  }

  void resizeEvent(QResizeEvent*) override { Layout(); }

  void Layout() {
    const int h = height();
    const int shaftH = std::min(h, std::max(shaft->sizeHint().height(), 16));
    const int top = (def_.flags & DIF_SHAFTBOTTOM) ? h - shaftH : (h - shaftH) / 2;
    int w = width();
    if (left != nullptr) {
      const int bw = std::min(shaftH, w / 4);
      w -= 2 * bw;
      left->setGeometry(w, top, bw, shaftH);
      right->setGeometry(w + bw, top, bw, shaftH);
    }
    shaft->setGeometry(0, top, w, shaftH);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const int base = shaft->y() - 1;  // ticks stand on the shaft
    p.setPen(palette().color(QPalette::WindowText));
    for (size_t i = 0; i < ticks.size(); ++i) {
      if (ticks[i] <= 0) continue;
      const int x = shaft->x() + shaft->ArmCentre(static_cast<int>(i));
      p.drawLine(x, base, x, base - ticks[i] + 1);
    }
    const QFontMetrics fm(font());
    for (const auto& [tick, text] : texts) {
      if (tick >= ticks.size()) continue;
      const int x = shaft->x() + shaft->ArmCentre(static_cast<int>(tick));
      const int tw = fm.horizontalAdvance(text);
      const int tx = std::clamp(x - tw / 2, 0, std::max(0, width() - tw));
      // The text sits above its tick mark, or at the top of the window when
      // the tick leaves no room.
      const int bottom = std::max(fm.height(), base - ticks[tick]);
      p.drawText(QRect(tx, bottom - fm.height(), tw, fm.height()), Qt::AlignCenter, text);
    }
  }

  ShaftWidget* shaft = nullptr;
  QToolButton* left = nullptr;
  QToolButton* right = nullptr;
  std::vector<int> ticks;            // length in pixels of each tick, 0 none
  std::map<size_t, QString> texts;   // scale text by tick

 private:
  DlgItemDef def_;
};

// Whether a key is held on the shaft: from its press to its release, through
// any automatic repeats in between (each arrives as a press of its own).
class KeyHold : public QObject {
 public:
  explicit KeyHold(QWidget* shaft) : QObject(shaft) { shaft->installEventFilter(this); }

  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
        held = true;
        break;
      case QEvent::KeyRelease:
        if (!static_cast<QKeyEvent*>(e)->isAutoRepeat()) held = false;
        break;
      case QEvent::FocusOut:
      case QEvent::Hide:
        held = false;
        break;
      default:
        break;
    }
    return false;
  }

  bool held = false;
};

class SliderControl : public DialogControl {
 public:
  SliderControl(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def) : DialogControl(dialog, def) {
    slider_ = new SliderWidget(parent, def);
    widget_ = slider_;
    ShaftWidget* shaft = slider_->shaft;
    QObject::connect(shaft, &QSlider::sliderPressed, [this] { pressValue_ = slider_->shaft->value(); });
    QObject::connect(shaft, &QSlider::valueChanged, [this](int) {
      slider_->update();
      if (quiet_) return;
      Notify(slider_->shaft->isSliderDown() ? SLN_SLIDERTRACK : SLN_CHANGE);
    });
    QObject::connect(shaft, &QSlider::sliderReleased, [this] {
      if (slider_->shaft->value() != pressValue_) Notify(SLN_CHANGE);
    });
    keys_ = new KeyHold(shaft);
  }

  QWidget* FocusTarget() const override {
    return slider_->shaft->focusPolicy() == Qt::NoFocus ? nullptr : slider_->shaft;
  }
  void SetText(const std::string& utf8) override { text_ = utf8; }

  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    const bool armInIncrements =
        SHORT1FROMMP(mp1) == SMA_SLIDERARMPOSITION && SHORT2FROMMP(mp1) == SMA_INCREMENTVALUE;
    switch (msg) {
      case SLM_QUERYSLIDERINFO:
        return armInIncrements ? static_cast<MRESULT>(slider_->shaft->value()) : 0;
      case SLM_SETSLIDERINFO: {
        if (!armInIncrements) return FALSE;
        const auto v = static_cast<int>(static_cast<LONG>(LONGFROMMP(mp2)));
        if (v < slider_->shaft->minimum() || v > slider_->shaft->maximum()) return FALSE;
        if (UserHoldsArm()) return FALSE;
        quiet_ = true;
        slider_->shaft->setValue(v);
        quiet_ = false;
        return TRUE;
      }
      case SLM_SETTICKSIZE: {
        const USHORT tick = SHORT1FROMMP(mp1);
        const int length = SHORT2FROMMP(mp1);
        if (tick == SMA_SETALLTICKS) {
          std::fill(slider_->ticks.begin(), slider_->ticks.end(), length);
        } else if (tick < slider_->ticks.size()) {
          slider_->ticks[tick] = length;
        } else {
          return FALSE;
        }
        slider_->update();
        return TRUE;
      }
      case SLM_SETSCALETEXT: {
        const USHORT tick = SHORT1FROMMP(mp1);
        if (tick >= slider_->ticks.size()) return FALSE;
        const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
        if (text == nullptr || *text == '\0') {
          slider_->texts.erase(tick);
        } else {
          slider_->texts[tick] = QString::fromUtf8(text);
        }
        slider_->update();
        return TRUE;
      }
      default:
        return 0;
    }
  }

 private:
  // The user holds the arm, or its last move is still on its way to the
  // dialog (the report is posted; a refresh handled before it would put the
  // arm back and the report would then read the old position).
  bool UserHoldsArm() const {
    if (slider_->shaft->isSliderDown() || keys_->held) return true;
    const HWND self = hwnd;
    const ULONG id = def().id;
    return IsPosted([self, id](const QMSG& m) {
      return m.msg == WM_CONTROL && m.mp2 == static_cast<MPARAM>(self) && SHORT1FROMMP(m.mp1) == id;
    });
  }

  SliderWidget* slider_;
  KeyHold* keys_ = nullptr;
  bool quiet_ = false;
  int pressValue_ = 0;
};

}  // namespace

std::unique_ptr<DialogControl> CreateSlider(DialogWindow* dialog, QWidget* parent, const DlgItemDef& def,
                                            const QRect& rect) {
  auto c = std::make_unique<SliderControl>(dialog, parent, def);
  c->Widget()->setGeometry(rect);
  if (def.style & WS_DISABLED) c->Widget()->setEnabled(false);
  return c;
}

}  // namespace plat
