// The menu bar of a standard frame: mnemonic texts, the items of a menu
// template, and the keys of desktop programs (F10, titles that share a
// mnemonic).
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>

#include "win/frames.h"

namespace plat {

QString MnemonicText(std::string_view utf8) {
  const QString in = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  QString out;
  out.reserve(in.size() + 2);
  for (QChar c : in) {
    if (c == u'~') {
      out += u'&';
    } else if (c == u'&') {
      out += QStringLiteral("&&");
    } else {
      out += c;
    }
  }
  return out;
}

QString MenuText(const char* text) { return MnemonicText(text != nullptr ? text : ""); }

namespace {

// The frame's menu bar, with the keyboard behaviour of desktop programs on
// top of Qt's: F10 chooses the first title, and where several titles share a
// mnemonic each Alt+letter moves to the next of them instead of opening one.
// A chosen title opens with Enter, Space or Down; Left and Right move between
// titles; Escape, any other key or a click leaves the titles.
class FrameMenuBar : public QMenuBar {
 public:
  explicit FrameMenuBar(QWidget* parent) : QMenuBar(parent), keys_(this) {}

  void ChooseFirst() { Choose(NextTitle(nullptr, 1, QChar())); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Shortcut) {
      auto* se = static_cast<QShortcutEvent*>(e);
      if (se->isAmbiguous() && se->key().count() == 1) {
        const QChar letter = QChar(se->key()[0].key()).toUpper();
        if (QAction* next = NextTitle(chosen_ ? activeAction() : nullptr, 1, letter)) {
          Choose(next);
          return true;
        }
      }
      Leave();  // a title of its own: Qt opens it
    }
    return QMenuBar::event(e);
  }

 private:
  // The key handling while a title is chosen.
  class Keys : public QObject {
   public:
    explicit Keys(FrameMenuBar* bar) : bar_(bar) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) {
        bar_->Leave();
        return false;
      }
      if (e->type() != QEvent::KeyPress) return false;
      auto* k = static_cast<QKeyEvent*>(e);
      switch (k->key()) {
        case Qt::Key_Alt:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
          return false;  // the start of the next Alt+letter
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Down: {
          QAction* a = bar_->activeAction();
          bar_->Leave();
          if (a != nullptr) a->trigger();
          return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Right:
          bar_->Choose(bar_->NextTitle(bar_->activeAction(), k->key() == Qt::Key_Left ? -1 : 1, QChar()));
          return true;
        case Qt::Key_Escape:
          bar_->Leave();
          return true;
        default:
          if (k->modifiers() & Qt::AltModifier) return false;  // an Alt+letter: the shortcut decides
          bar_->Leave();
          return false;
      }
    }

   private:
    FrameMenuBar* bar_;
  };

  static QChar MnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == u'&') {
        if (text[i + 1] != u'&') return text[i + 1].toUpper();
        ++i;
      }
    }
    return QChar();
  }

  // The title after (or before) `from`, round the bar; with a letter, only
  // the titles with that mnemonic.
  QAction* NextTitle(QAction* from, int step, QChar letter) const {
    const QList<QAction*> all = actions();
    const auto n = all.size();
    if (n == 0) return nullptr;
    qsizetype at = from != nullptr ? all.indexOf(from) : (step > 0 ? -1 : n);
    for (qsizetype i = 0; i < n; ++i) {
      at = ((at + step) % n + n) % n;
      QAction* a = all[at];
      if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
      if (!letter.isNull() && MnemonicOf(a->text()) != letter) continue;
      return a;
    }
    return nullptr;
  }

  void Choose(QAction* a) {
    if (a == nullptr) return;
    if (a->menu() != nullptr) {
      // A title with a menu opens it; the menu has keys of its own.
      Leave();
      setActiveAction(a);
      return;
    }
    if (!chosen_) {
      chosen_ = true;
      qApp->installEventFilter(&keys_);
    }
    setActiveAction(a);
  }

  void Leave() {
    if (!chosen_) return;
    chosen_ = false;
    qApp->removeEventFilter(&keys_);
    setActiveAction(nullptr);
  }

  Keys keys_;
  bool chosen_ = false;
};

}  // namespace

QMenuBar* NewFrameMenuBar(QWidget* parent) { return new FrameMenuBar(parent); }

void BuildMenu(QWidget* menuParent, MenuWindow* menu, HWND frame, std::span<const MenuItemDef> items) {
  auto* bar = qobject_cast<QMenuBar*>(menuParent);
  auto* popup = qobject_cast<QMenu*>(menuParent);
  for (const MenuItemDef& item : items) {
    QAction* action = nullptr;
    if ((item.style & MIS_SEPARATOR) != 0) {
      action = bar != nullptr ? bar->addSeparator() : popup->addSeparator();
    } else if ((item.style & MIS_SUBMENU) != 0) {
      QMenu* sub = bar != nullptr ? bar->addMenu(MenuText(item.text)) : popup->addMenu(MenuText(item.text));
      BuildMenu(sub, menu, frame, item.submenu);
      action = sub->menuAction();
    } else {
      action = bar != nullptr ? bar->addAction(MenuText(item.text)) : popup->addAction(MenuText(item.text));
      const ULONG msg = (item.style & MIS_HELP) != 0 ? WM_HELP : WM_COMMAND;
      const USHORT id = item.id;
      QObject::connect(action, &QAction::triggered, [frame, msg, id] {
        HWND target = ChildFromId(frame, FID_CLIENT);
        WinPostMsg(target != 0 ? target : frame, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
      });
    }
    action->setData(static_cast<uint>(item.id));
    if ((item.attribute & MIA_DISABLED) != 0) action->setEnabled(false);
    if (item.id != 0 && (item.style & MIS_SEPARATOR) == 0) menu->actions[item.id] = action;
  }
}

bool ChooseFirstMenuTitle(QWidget* window) {
  auto* bar = window != nullptr ? window->findChild<FrameMenuBar*>() : nullptr;
  if (bar == nullptr || !bar->isVisible()) return false;
  bar->ChooseFirst();
  return true;
}

}  // namespace plat
