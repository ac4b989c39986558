// Message boxes: answers through the test hook, and one real box answered by
// clicking its buttons while the main window goes on getting paint messages.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/testing.h"
#include "win_fixture.h"

namespace {

using namespace wintest;

// Checks message boxes in two ways: a hook that answers in place of the user, and real boxes whose
// buttons are clicked from a timer. The real ones go through RunBox, which blocks in WinMessageBox
// while the timer finds the open box and hands it to the test's callback. Callbacks run again on
// later ticks, so they keep their progress in captured flags. The hook is global state and is
// cleared after each test.
class MessageBox : public WinTest {
 protected:
  void TearDown() override {
    // The hook's lambda refers to locals of the test body, which are gone by now; left in place it
    // would also answer the real boxes of later tests.
    PlatformSetMessageBoxHook({});
    WinTest::TearDown();
  }
};

TEST_F(MessageBox, HookSeesTheRequestAndHelpAsksAgain) {
  CreateMain();
  std::vector<MessageBoxRequest> seen;
  // One answer per expected call, taken from the front. Help does not end the request: the hook is
  // asked a second time, and only MBID_YES reaches the caller.
  std::vector<ULONG> answers = {MBID_HELP, MBID_YES};
  PlatformSetMessageBoxHook([&](const MessageBoxRequest& r) {
    seen.push_back(r);
    ULONG a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, client, "Wirklich?", "", 9901, 0x2014), MBID_YES);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].parent, HWND_DESKTOP);
  EXPECT_EQ(seen[0].owner, client);
  EXPECT_EQ(seen[0].text, "Wirklich?");
  EXPECT_EQ(seen[0].title, "");
  EXPECT_EQ(seen[0].idWindow, 9901u);
  EXPECT_EQ(seen[0].style, 0x2014u);
}

QMessageBox* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // The list of top-level widgets can include hidden ones, so a box that has closed but still
    // exists must not count as open.
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

QAbstractButton* ButtonWithRole(QMessageBox* box, QMessageBox::ButtonRole role) {
  for (QAbstractButton* b : box->buttons()) {
    if (box->buttonRole(b) == role) return b;
  }
  return nullptr;
}

// Runs a real box; `answer` is called on every tick while it is open and
// clicks a button when it has seen what it wants.
ULONG RunBox(const char* text, const char* title, ULONG style, const std::function<void(QMessageBox*)>& answer) {
  // The timer has to run before WinMessageBox is called, because that call returns only once the
  // box is answered; its event loop delivers the ticks. A callback that never ends the box would
  // hang the test.
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (QMessageBox* box = OpenBox()) answer(box);
  });
  tick.start(10);
  return WinMessageBox(HWND_DESKTOP, 0, text, title, 9901, style);
}

TEST_F(MessageBox, RealBoxAnswersAndKeepsPaintingTheMainWindow) {
  CreateMain(true);
  struct Case {
    ULONG style;
    QMessageBox::ButtonRole click;
    ULONG want;
    int buttons;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION | MB_HELP | MB_MOVEABLE, QMessageBox::YesRole, MBID_YES, 3, QMessageBox::Question},
      {MB_YESNO | MB_ICONQUESTION, QMessageBox::NoRole, MBID_NO, 2, QMessageBox::Question},
      {MB_ENTER | MB_INFORMATION, QMessageBox::AcceptRole, MBID_ENTER, 1, QMessageBox::Information},
      {MB_OKCANCEL | MB_ERROR, QMessageBox::RejectRole, MBID_CANCEL, 2, QMessageBox::Critical},
      {MB_OK | MB_ICONEXCLAMATION, QMessageBox::AcceptRole, MBID_OK, 1, QMessageBox::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // Paints left from the previous case would satisfy the wait below before this box had let one
    // through.
    Rec().paints = 0;
    bool invalidated = false, helped = false;
    // A starting value other than empty, so that the empty title expected below proves the
    // callback really read it.
    QString title = QStringLiteral("unset"), text;
    int buttons = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ULONG result = RunBox("Do you really want to exit?\nSecond line \xC3\xBC", "", c.style, [&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      buttons = static_cast<int>(box->buttons().size());
      icon = box->icon();
      if (!invalidated) {
        // A drawing request made while the box is open still reaches the
        // main window's procedure.
        WinInvalidateRect(client, nullptr, TRUE);
        invalidated = true;
        return;
      }
      // Returns to the event loop until the paint has arrived. With MB_HELP the order is therefore
      // invalidate, wait for the paint, click Help, and on a later tick click the final button.
      if (Rec().paints == 0) return;
      if ((c.style & MB_HELP) != 0 && !helped) {
        ButtonWithRole(box, QMessageBox::HelpRole)->click();  // the box stays open
        helped = true;
        return;
      }
      ButtonWithRole(box, c.click)->click();
    });
    EXPECT_EQ(result, c.want);
    EXPECT_TRUE(title.isEmpty()) << title.toStdString();
    EXPECT_EQ(text, QString::fromUtf8("Do you really want to exit?\nSecond line \xC3\xBC"));
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(icon, c.icon);
    EXPECT_GE(Rec().paints, 1);
    EXPECT_EQ(OpenBox(), nullptr);
  }
}

// The buttons speak the language the window system was given: the toolkit's
// own German from its installed translation, its English without one.
TEST_F(MessageBox, ButtonsSpeakTheInterfaceLanguage) {
  CreateMain(true);
  const struct {
    const char* language;
    std::vector<std::string> buttons;
  } cases[] = {
      {"de", {"Ja", "Nein", "Hilfe"}},
      {"en", {"Yes", "No", "Help"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(WinSetInterfaceLanguage(hab, c.language))
        << "Qt's translations are missing (package qt6-translations-l10n)";
    std::vector<std::string> texts;
    RunBox("?", "", MB_YESNO | MB_ICONQUESTION | MB_HELP, [&](QMessageBox* box) {
      // Starts afresh on each call, so a repeated tick cannot append the three labels twice.
      texts.clear();
      for (QMessageBox::ButtonRole role : {QMessageBox::YesRole, QMessageBox::NoRole, QMessageBox::HelpRole}) {
        QAbstractButton* b = ButtonWithRole(box, role);
        // Qt marks the shortcut letter with an ampersand, which is not part of the word. A missing
        // button gives "-", so the comparison fails instead of the test crashing.
        texts.push_back(b != nullptr ? b->text().remove('&').toStdString() : "-");
      }
      ButtonWithRole(box, QMessageBox::NoRole)->click();
    });
    EXPECT_EQ(texts, c.buttons);
  }
  EXPECT_FALSE(WinSetInterfaceLanguage(hab, "xx")) << "no translation into an unknown language";
  // A refused language must not stop a known one from being accepted afterwards.
  EXPECT_TRUE(WinSetInterfaceLanguage(hab, "en"));
}

TEST_F(MessageBox, QuitEndsTheBoxAsItsEscapeAndReachesTheLoopAfterIt) {
  CreateMain();
  struct Case {
    ULONG style;
    ULONG want;
  };
  for (const Case& c : {Case{MB_YESNO | MB_HELP, MBID_NO}, Case{MB_ENTER, MBID_ENTER}, Case{MB_OKCANCEL, MBID_CANCEL}}) {
    SCOPED_TRACE(c.style);
    bool posted = false;
    ULONG result = RunBox("x", "Title", c.style, [&](QMessageBox* box) {
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Title"));
      // Posted once only, though ticks may go on until the box closes: a second WM_QUIT could stay
      // queued and end the next case's box early.
      if (!posted) WinPostMsg(client, WM_QUIT, 0, 0);
      posted = true;
    });
    EXPECT_EQ(result, c.want);
    EXPECT_EQ(OpenBox(), nullptr);
    QMSG m{};
    // The box ends on the quit message but must not swallow it: the next WinGetMsg still returns
    // FALSE with WM_QUIT, so the caller's own loop ends too.
    EXPECT_FALSE(WinGetMsg(hab, &m, 0, 0, 0));
    EXPECT_EQ(m.msg, WM_QUIT);
    EXPECT_EQ(m.hwnd, client);
  }
}

}  // namespace
