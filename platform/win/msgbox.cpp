// Message boxes: a QMessageBox built from the style word, shown modally while
// a nested message loop keeps the program's windows served (paint messages of
// the main window go on flowing). A test hook may answer instead.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "platform/testing.h"
#include "win/win_internal.h"

namespace {

std::function<ULONG(const MessageBoxRequest&)>& Hook() {
  static std::function<ULONG(const MessageBoxRequest&)> hook;
  return hook;
}

QWidget* OwnerWidget(HWND parent, HWND owner) {
  for (HWND h : {owner, parent}) {
    if (h == 0 || h == HWND_DESKTOP) continue;
    if (plat::WindowObject* w = plat::FindWindow(h)) {
      if (QWidget* widget = w->Widget()) return widget->window();
    }
  }
  return nullptr;
}

}  // namespace

void PlatformSetMessageBoxHook(std::function<ULONG(const MessageBoxRequest&)> hook) { Hook() = std::move(hook); }

ULONG WinMessageBox(HWND parent, HWND owner, const char* text, const char* title, ULONG idWindow, ULONG style) {
  const QString qtext = QString::fromUtf8(text != nullptr ? text : "");
  const QString qtitle = QString::fromUtf8(title != nullptr ? title : "");
  const HWND helpWindow = owner != 0 && owner != HWND_DESKTOP ? owner : parent;

  if (Hook()) {
    MessageBoxRequest req{parent, owner, text != nullptr ? text : "", title != nullptr ? title : "", idWindow, style};
    for (;;) {
      ULONG answer = Hook()(req);
      if (answer != MBID_HELP) return answer;
      plat::HelpRequested(helpWindow, idWindow, idWindow);
    }
  }
  if (QCoreApplication::instance() == nullptr) return MBID_ERROR;

  QMessageBox box(OwnerWidget(parent, owner));
  box.setTextFormat(Qt::PlainText);
  box.setText(qtext);
  box.setWindowTitle(qtitle);  // an empty title stays empty
  switch (style & 0xF0) {
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_INFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    case MB_ERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }

  // Each button with the id it answers.
  std::vector<std::pair<QAbstractButton*, ULONG>> answers;
  auto add = [&](QMessageBox::StandardButton b, ULONG id) { answers.emplace_back(box.addButton(b), id); };
  QAbstractButton* escape = nullptr;
  switch (style & 0x0F) {
    case MB_OKCANCEL:
      add(QMessageBox::Ok, MBID_OK);
      add(QMessageBox::Cancel, MBID_CANCEL);
      escape = answers.back().first;
      break;
    case MB_YESNO:
      add(QMessageBox::Yes, MBID_YES);
      add(QMessageBox::No, MBID_NO);
      escape = answers.back().first;
      break;
    case MB_ENTER:
      add(QMessageBox::Ok, MBID_ENTER);
      escape = answers.back().first;
      break;
    default:  // MB_OK
      add(QMessageBox::Ok, MBID_OK);
      escape = answers.back().first;
      break;
  }
  box.setDefaultButton(static_cast<QPushButton*>(answers.front().first));
  box.setEscapeButton(escape);

  auto obj = std::make_unique<plat::MessageBoxWindow>();
  obj->widget = &box;
  obj->hasHelp = (style & MB_HELP) != 0;
  plat::RegisterWindow(obj.get(), parent == 0 ? HWND_DESKTOP : parent, owner, idWindow);
  const HWND boxHwnd = obj->hwnd;
  if (style & MB_HELP) {
    // The Help button asks the help manager and leaves the box open: its
    // click does not reach the button box, which would close it.
    QAbstractButton* help = box.addButton(QMessageBox::Help);
    if (auto* buttons = box.findChild<QDialogButtonBox*>()) QObject::disconnect(help, nullptr, buttons, nullptr);
    QObject::connect(help, &QAbstractButton::clicked,
                     [boxHwnd, idWindow] { plat::HelpRequested(boxHwnd, idWindow, idWindow); });
  }

  box.setWindowFlags(plat::kDialogFrameFlags);
  box.setWindowModality(Qt::ApplicationModal);
  box.show();  // sized by now
  QWidget* ownerWidget = OwnerWidget(parent, owner);
  plat::PlaceOnOwnersScreen(&box, ownerWidget, ownerWidget != nullptr);
  box.activateWindow();
  plat::RunModalDialog(box, owner);  // the program's end: as by the escape button
  obj.reset();

  QAbstractButton* clicked = box.clickedButton();
  if (clicked == nullptr) clicked = escape;
  for (const auto& [button, id] : answers) {
    if (button == clicked) return id;
  }
  return MBID_ERROR;
}

namespace plat {

bool RunModalDialog(QDialog& dialog, HWND owner) {
  bool finished = false;
  QObject::connect(&dialog, &QDialog::finished, [&finished] {
    finished = true;
    WinPostMsg(0, WM_NULL, 0, 0);  // ends the wait of the loop below
  });
  bool quit = false;
  QMSG quitMsg{};
  QMSG msg{};
  while (!finished && dialog.isVisible()) {
    if (!WinGetMsg(1, &msg, 0, 0, 0)) {
      if (QCoreApplication::instance() == nullptr) break;
      // The program is ending (its close, SIGTERM): the dialog goes as by
      // Escape and the quit message is left for the loop after it.
      quit = true;
      quitMsg = msg;
      dialog.reject();
      break;
    }
    WinDispatchMsg(1, &msg);
  }
  dialog.hide();
  ActivateAfterModal(owner);
  // Wake-ups left over are of no use to anyone now.
  RemovePosted([](const QMSG& m) { return m.hwnd == 0 && m.msg == WM_NULL; });
  if (quit) PostToQueue(quitMsg);
  return !quit;
}

}  // namespace plat
