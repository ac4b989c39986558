// The help manager: help instances, the answers to HM_* requests and help
// requests through the help table, and the help window's navigation.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QWindow>

#include <cstdio>
#include <memory>

#include "help/help_library.h"
#include "help_fixture.h"
#include "resources/module.h"
#include "win/window_object.h"

namespace {

// Stands in for the program's frame (id 1) or a dialog (its resource id).
class FakeWindow : public plat::WindowObject {
 public:
  // The widget is borrowed, not owned. The caller has to keep it alive for as long as this object
  // can be asked for it; a null widget gives a window that has an id and a handle but nothing on
  // screen.
  FakeWindow(ULONG windowId, QWidget* widget = nullptr) : widget_(widget) {
    plat::RegisterWindow(this, HWND_DESKTOP, 0, windowId);
  }
  QWidget* Widget() const override { return widget_; }

 private:
  QWidget* widget_;
};

// The order matters, since FixtureLibrary links each entry to its successor and the navigation
// test expects 20000 to link to 20001.
const USHORT kPanels[] = {20000, 20001, 20002, 20003, 20004, 20005, 20006, 20007, 20010};

// A library with every panel of the program; each links to the next one.
std::string FixtureLibrary(const char* language) {
  std::string s = std::string("SPEKO-HELP 1\nlanguage ") + language + "\n";
  for (std::size_t i = 0; i < std::size(kPanels); ++i) {
    // The modulo closes the ring: for the last of the nine entries, (8 + 1) % 9 is 0, so 20010
    // links back to 20000.
    const USHORT next = kPanels[(i + 1) % std::size(kPanels)];
    s += ":panel " + std::to_string(kPanels[i]) + " Title " + std::to_string(kPanels[i]) + "\n";
    s += "Body of " + std::to_string(kPanels[i]) + ", on to [the next](" + std::to_string(next) + ").\n";
  }
  return s;
}

// Counts occurrences that do not overlap, because each search resumes behind the match just found:
// "aa" occurs twice in "aaaa". The part must not be empty, or the search would never move on.
std::size_t Count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
  return n;
}

// Each test starts with a valid German library in the current directory and no help instance. A
// test creates the instance itself, so it can first replace or remove the library.
class HelpManager : public ::testing::Test {
 protected:
  void SetUp() override {
    SpekoRegisterResources();
    WriteFile(tree_.Cur() + "/SPEKO.HLP", FixtureLibrary("de"));
  }
  // Ends the association before destroying the instance, while frame_ still exists. A test that
  // destroys its instance itself sets instance_ back to 0, so that nothing is left to do here.
  void TearDown() override {
    if (instance_ != 0) {
      WinAssociateHelpInstance(0, frame_.hwnd);
      WinDestroyHelpInstance(instance_);
    }
  }

  // Stores the handle in instance_, where the accessors below and TearDown look for it, so a
  // previous instance has to be destroyed first. The return code is handed out separately because
  // a handle can be valid although the library could not be loaded.
  HWND Create(const char* library = "SPEKO.HLP", ULONG* rc = nullptr) {
    HELPINIT init{};
    init.cb = sizeof init;
    init.phtHelpTable = PHELPTABLE_FROM_ID(5000);
    init.pszHelpWindowTitle = "Hilfe für SPEKO";
    init.pszHelpLibraryName = library;
    instance_ = WinCreateHelpInstance(1, &init);
    if (rc) *rc = init.ulReturnCode;
    return instance_;
  }
  // Uses EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
  // compile in a function that returns a handle.
  HWND CreateAndAssociate() {
    Create();
    EXPECT_NE(instance_, 0u);
    EXPECT_TRUE(WinAssociateHelpInstance(instance_, frame_.hwnd));
    return instance_;
  }

  // Looks the window up afresh on each call, as it comes and goes: the result is null after Create
  // until a first page is shown, and null again once the instance is destroyed.
  QWidget* Viewer() const {
    plat::WindowObject* w = plat::FindWindow(instance_);
    return w ? w->Widget() : nullptr;
  }
  QTextBrowser* Browser() const { return Viewer() ? Viewer()->findChild<QTextBrowser*>("helpBrowser") : nullptr; }
  // Needs a viewer, unlike Browser and Page, so a request that shows a page must come first.
  QPushButton* Button(const char* name) const { return Viewer()->findChild<QPushButton*>(name); }
  // The viewer publishes its state as dynamic properties. The kind of page is a word such as
  // "panel", "index", "using", "missing", "nohelp" or "error", and the tests compare that instead
  // of the wording on the page.
  std::string Page() const { return Viewer() ? Viewer()->property("page").toString().toStdString() : "(no viewer)"; }
  unsigned PanelShown() const { return Viewer() ? Viewer()->property("panel").toUInt() : 0; }
  std::string Text() const { return Browser()->toPlainText().toStdString(); }
  // Emits the browser's signal directly, so a test can follow any address, even one that no link
  // on the current page offers, and needs no mouse position.
  void Click(const char* url) { emit Browser()->anchorClicked(QUrl(QString::fromLatin1(url))); }

  SearchTree tree_;
  FakeWindow frame_{1};
  HWND instance_ = 0;
};

}  // namespace

// Checks the lookup alone, without a help instance or a window.
TEST_F(HelpManager, HelpTableLookups) {
  const HelpTable* table = ResFindHelpTable(5000);
  struct Case {
    ULONG window, control;
    USHORT panel;
  };
  // A control without an entry falls back to its window's panel: 12345 in window 1 gives 20000. An
  // unknown window gives 0 even for a control that is known elsewhere: 98 leads to 20001 in window
  // 1 but to nothing in window 4242.
  const Case cases[] = {
      {1, 0, 20000},         {1, 98, 20001},        {1, 400, 20002},    {1, 1000, 20007},   {1, 99, 20006},
      {1, 1001, 20000},      {1, 12345, 20000},     {10000, 10064, 20001}, {10000, 10128, 20001},
      {10000, 0, 20001},     {40000, 40001, 20002}, {20000, 20001, 20003}, {30000, 30006, 20004},
      {50000, 50001, 20005}, {9901, 9901, 20006},   {9901, 0, 20006},   {100, 8192, 20010}, {100, 2, 20010},
      {4242, 0, 0},          {4242, 98, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window) + "/" + std::to_string(c.control));
    EXPECT_EQ(plat::help::PanelFor(table, c.window, c.control), c.panel);
  }
  EXPECT_EQ(plat::help::PanelFor(nullptr, 1, 0), 0);
}

TEST_F(HelpManager, HelpRequestsShowThePanelOfTheControlElseOfTheWindow) {
  CreateAndAssociate();
  struct Case {
    ULONG window, control;
    const char* page;
    unsigned panel;
  };
  // The unknown window 4242 must stay last, because the check after the loop looks for its number
  // in the page that is then still shown.
  const Case cases[] = {
      {1, 98, "panel", 20001},     {1, 0, "panel", 20000},         {10000, 10064, "panel", 20001},
      {40000, 0, "panel", 20002},  {9901, 9901, "panel", 20006},   {9901, 0, "panel", 20006},
      {100, 7, "panel", 20010},    {4242, 0, "nohelp", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window) + "/" + std::to_string(c.control));
    plat::HelpRequested(frame_.hwnd, c.window, c.control);
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_TRUE(Viewer()->isVisible());
    EXPECT_EQ(Page(), c.page);
    EXPECT_EQ(PanelShown(), c.panel);
  }
  // The notice names the window id that has no help, so a gap in the table can be traced.
  EXPECT_NE(Text().find("4242"), std::string::npos) << Text();
  EXPECT_EQ(Viewer()->windowTitle().toStdString(), "Hilfe für SPEKO");
}

TEST_F(HelpManager, WithoutAssociationHelpRequestsShowNothing) {
  Create();
  plat::HelpRequested(frame_.hwnd, 1, 98);
  EXPECT_EQ(Viewer(), nullptr);
  ASSERT_TRUE(WinAssociateHelpInstance(instance_, frame_.hwnd));
  plat::HelpRequested(frame_.hwnd, 1, 98);
  ASSERT_NE(Viewer(), nullptr);
  EXPECT_EQ(PanelShown(), 20001u);
  // Hidden so that the next request would be noticed: it asks for control 400, whose panel is
  // 20002. The window staying hidden and the panel staying 20001 show that the request neither
  // opened the window nor changed the page behind it.
  Viewer()->hide();
  // Associating instance 0 ends the association.
  ASSERT_TRUE(WinAssociateHelpInstance(0, frame_.hwnd));
  plat::HelpRequested(frame_.hwnd, 1, 400);
  EXPECT_FALSE(Viewer()->isVisible());
  EXPECT_EQ(PanelShown(), 20001u);
}

TEST_F(HelpManager, IndexListsEveryPanelWithLinks) {
  CreateAndAssociate();
  // The result 0 means that the request was carried out; a failed request returns another value.
  EXPECT_EQ(WinSendMsg(instance_, HM_HELP_INDEX, 0, 0), 0u);
  EXPECT_EQ(Page(), "index");
  // The link targets appear only in the HTML, the titles also in the plain text, so both forms are
  // searched.
  const std::string html = Browser()->toHtml().toStdString();
  for (USHORT id : kPanels) {
    EXPECT_NE(html.find("href=\"panel:" + std::to_string(id) + "\""), std::string::npos) << id;
    EXPECT_NE(Text().find("Title " + std::to_string(id)), std::string::npos) << id;
  }
  // Nine panels fit on one index page, which is therefore also the last one, and that is where the
  // link to the help on using help stands.
  EXPECT_NE(html.find("href=\"help:using\""), std::string::npos);
  Click("panel:20005");
  EXPECT_EQ(PanelShown(), 20005u);
}

TEST_F(HelpManager, DisplayHelpWithoutPanelShowsUsingHelpInTheLibrarysLanguage) {
  struct Case {
    const char* language;
    const char* title;
    const char* back;
  };
  const Case cases[] = {{"de", "Hilfe für die Hilfefunktion", "&Zurück"}, {"en", "Using help", "&Back"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    // The library is rewritten before the instance is created, so each round starts from a file in
    // its own language.
    WriteFile(tree_.Cur() + "/SPEKO.HLP", FixtureLibrary(c.language));
    CreateAndAssociate();
    EXPECT_EQ(WinSendMsg(instance_, HM_DISPLAY_HELP, 0, 0), 0u);
    EXPECT_EQ(Page(), "using");
    // A search backwards from position 0 can match only at the very start, so this tests that the
    // page begins with the title.
    EXPECT_EQ(Text().rfind(c.title, 0), 0u) << Text();
    // The ampersand is Qt's mark for the shortcut letter and is part of the button's text. The
    // caption follows the library's language, too.
    EXPECT_EQ(Button("helpBack")->text().toStdString(), c.back);
    WinAssociateHelpInstance(0, frame_.hwnd);
    EXPECT_TRUE(WinDestroyHelpInstance(instance_));
    instance_ = 0;
  }
}

TEST_F(HelpManager, DisplayHelpWithAPanel) {
  CreateAndAssociate();
  // The panel travels in the first message parameter; 0 there asks for the help on using help
  // instead.
  EXPECT_EQ(WinSendMsg(instance_, HM_DISPLAY_HELP, MPFROMSHORT(20003), 0), 0u);
  EXPECT_EQ(Page(), "panel");
  EXPECT_EQ(PanelShown(), 20003u);
  EXPECT_EQ(Text().rfind("Title 20003", 0), 0u) << Text();
  EXPECT_NE(Text().find("Body of 20003"), std::string::npos);
  // A panel the library does not hold, or an id out of range: a notice.
  for (MPARAM id : {MPARAM{31000}, MPARAM{0x12345}}) {
    // The request reports failure although a page is shown: the notice is for the user, the result
    // for the caller.
    EXPECT_NE(WinSendMsg(instance_, HM_DISPLAY_HELP, id, 0), 0u);
    EXPECT_EQ(Page(), "missing");
  }
  // The notice must name the whole number, 74565. An id cut to 16 bits would read 9029 and could
  // even hit an existing panel.
  EXPECT_NE(Text().find(std::to_string(0x12345)), std::string::npos) << Text();
}

TEST_F(HelpManager, ExtendedHelpOfTheFrameOrOfTheOpenDialog) {
  CreateAndAssociate();
  WinSendMsg(instance_, HM_EXT_HELP, 0, 0);
  EXPECT_EQ(PanelShown(), 20000u);

  QDialog dialog;
  // Modal through show() and not exec(), which would start its own event loop and hold up the
  // test.
  dialog.setWindowModality(Qt::ApplicationModal);
  // Registers the dialog under the window id 20000, whose panel is 20003. Declared after the
  // dialog, it is destroyed first and so does not outlive the widget it points to.
  FakeWindow display(20000, &dialog);
  dialog.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
  WinSendMsg(instance_, HM_EXT_HELP, 0, 0);
  EXPECT_EQ(PanelShown(), 20003u);
  // The help window is usable although the dialog is modal.
  ASSERT_NE(Viewer()->windowHandle(), nullptr);
  // Qt blocks the other windows of the program while an application-modal dialog is open, except
  // those whose transient parent is that dialog. Without this tie the help window would take no
  // input.
  EXPECT_EQ(Viewer()->windowHandle()->transientParent(), dialog.windowHandle());
  // A click through the window system, which drops input to blocked windows.
  Click("panel:20001");
  QPushButton* back = Button("helpBack");
  // The event goes to the native window, so the button's centre has to be converted to the
  // viewer's coordinates. If the click were dropped, the panel would stay at 20001.
  QTest::mouseClick(Viewer()->windowHandle(), Qt::LeftButton, {}, back->mapTo(Viewer(), back->rect().center()));
  EXPECT_EQ(PanelShown(), 20003u);

  dialog.hide();
  WinSendMsg(instance_, HM_EXT_HELP, 0, 0);
  EXPECT_EQ(PanelShown(), 20000u);
  // With the dialog gone the tie to it must go as well, and extended help means the frame's panel
  // again.
  EXPECT_EQ(Viewer()->windowHandle()->transientParent(), nullptr);
}

TEST_F(HelpManager, LinksNavigateBackAndForward) {
  CreateAndAssociate();
  WinSendMsg(instance_, HM_DISPLAY_HELP, MPFROMSHORT(20000), 0);
  // The buttons belong to the viewer, which exists only after the first page, so they are fetched
  // here and not earlier. The same two pointers serve for the rest of the test.
  QPushButton* back = Button("helpBack");
  QPushButton* forward = Button("helpForward");
  EXPECT_FALSE(back->isEnabled());
  EXPECT_FALSE(forward->isEnabled());

  const std::string html = Browser()->toHtml().toStdString();
  EXPECT_NE(html.find("href=\"panel:20001\""), std::string::npos) << html;
  Click("panel:20001");
  EXPECT_EQ(PanelShown(), 20001u);
  Click("panel:20002");
  EXPECT_EQ(PanelShown(), 20002u);
  EXPECT_TRUE(back->isEnabled());

  back->click();
  EXPECT_EQ(PanelShown(), 20001u);
  back->click();
  EXPECT_EQ(PanelShown(), 20000u);
  EXPECT_FALSE(back->isEnabled());
  back->click();  // nothing further back
  EXPECT_EQ(PanelShown(), 20000u);
  EXPECT_TRUE(forward->isEnabled());
  forward->click();
  EXPECT_EQ(PanelShown(), 20001u);

  // A new page after going back drops the way forward.
  Click("panel:20007");
  // The history was 20000, 20001, 20002 with 20001 current. The new page 20007 takes the place of
  // 20002, so going back from it leads to 20001.
  EXPECT_FALSE(forward->isEnabled());
  back->click();
  EXPECT_EQ(PanelShown(), 20001u);

  // Links outside the library are not followed.
  Click("https://example.org/");
  Click("file:///etc/passwd");
  EXPECT_EQ(PanelShown(), 20001u);
  EXPECT_EQ(Page(), "panel");

  Button("helpIndex")->click();
  EXPECT_EQ(Page(), "index");
  Click("help:using");
  EXPECT_EQ(Page(), "using");
  Button("helpClose")->click();
  EXPECT_FALSE(Viewer()->isVisible());
  // F1 in the help window itself explains the help window.
  plat::HelpRequested(instance_, 0, 0);
  // The page was "using" before the window was closed as well, so it is the visibility that shows
  // the request had an effect.
  EXPECT_TRUE(Viewer()->isVisible());
  EXPECT_EQ(Page(), "using");
}

TEST_F(HelpManager, MissingLibraryGivesAClearMessage) {
  QFile::remove(QString::fromStdString(tree_.Cur() + "/SPEKO.HLP"));
  ULONG rc = 0;
  Create("SPEKO.HLP", &rc);
  // A missing library still yields a usable instance. The failure is told by the return code and,
  // at each request, by the error page.
  ASSERT_NE(instance_, 0u);
  EXPECT_NE(rc, 0u);
  ASSERT_TRUE(WinAssociateHelpInstance(instance_, frame_.hwnd));
  for (ULONG msg : {HM_HELP_INDEX, HM_EXT_HELP, HM_DISPLAY_HELP}) {
    WinSendMsg(instance_, msg, 0, 0);
    EXPECT_EQ(Page(), "error");
  }
  plat::HelpRequested(frame_.hwnd, 1, 98);
  EXPECT_EQ(Page(), "error");
  // The message has to come in German and in English, as no library has been read that could name
  // a language.
  const std::string text = Text();
  EXPECT_NE(text.find("SPEKO.HLP"), std::string::npos) << text;
  EXPECT_NE(text.find("nicht gefunden"), std::string::npos) << text;
  EXPECT_NE(text.find("not found"), std::string::npos) << text;
  // The message lists the directories that were searched, so the user can see where the file
  // belongs.
  for (const std::string& dir : {tree_.Data(), tree_.Exe()}) EXPECT_NE(text.find(dir), std::string::npos) << dir;
  // Four requests have failed by now, yet there is no way back: error pages leave nothing in the
  // history.
  EXPECT_FALSE(Button("helpBack")->isEnabled());

  // Put in place while the program runs, the library is found at the next request.
  WriteFile(tree_.Data() + "/SPEKO.HLP", FixtureLibrary("en"));
  // The same instance is used again, so the library has to be looked for at the request and not
  // only at creation.
  WinSendMsg(instance_, HM_HELP_INDEX, 0, 0);
  EXPECT_EQ(Page(), "index");
}

TEST_F(HelpManager, DamagedLibraryOrBadNameGivesAClearMessage) {
  struct Case {
    const char* name;
    const char* contents;  // written to SPEKO.HLP in the current directory
    const char* says;
  };
  // The first three cases are found by name but have unusable contents. The last two are refused
  // for the name itself, so what the file holds plays no part.
  const Case cases[] = {
      {"SPEKO.HLP", "SPEKO-HELP 1\nlanguage xx\n:panel 1 A\n", "unknown language \"xx\""},
      {"SPEKO.HLP", "\x89PNG\r\n", "line 1: not valid UTF-8"},
      {"SPEKO.HLP", "<html>\n", "not a SPEKO help library"},
      {"../SPEKO.HLP", "", "plain file name"},
      {nullptr, "", "plain file name"},
  };
  WriteFile(tree_.Root() + "/SPEKO.HLP", FixtureLibrary("en"));  // must stay out of reach
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    WriteFile(tree_.Cur() + "/SPEKO.HLP", c.contents);
    Create(c.name);
    ASSERT_TRUE(WinAssociateHelpInstance(instance_, frame_.hwnd));
    plat::HelpRequested(frame_.hwnd, 1, 0);
    EXPECT_EQ(Page(), "error");
    EXPECT_NE(Text().find(c.says), std::string::npos) << Text();
    // Only a name that is looked up can lead to a path in the message. Comparing just the last
    // directory keeps the check independent of how the path before it is written. The null test
    // comes first because a string must not be built from a null pointer.
    if (c.name && std::string(c.name) == "SPEKO.HLP") {
      EXPECT_NE(Text().find(tree_.Cur().substr(tree_.Cur().rfind('/'))), std::string::npos) << Text();
    }
    WinAssociateHelpInstance(0, frame_.hwnd);
    WinDestroyHelpInstance(instance_);
    instance_ = 0;
  }
}

TEST_F(HelpManager, CreateAndDestroy) {
  EXPECT_EQ(WinCreateHelpInstance(1, nullptr), 0u);
  CreateAndAssociate();
  EXPECT_FALSE(WinAssociateHelpInstance(frame_.hwnd, frame_.hwnd));  // not a help instance
  WinSendMsg(instance_, HM_HELP_INDEX, 0, 0);
  // Destroyed while still associated with the frame, so the calls below also show that the frame
  // does not lead to a dead instance.
  EXPECT_TRUE(WinDestroyHelpInstance(instance_));
  EXPECT_EQ(plat::FindWindow(instance_), nullptr);
  EXPECT_FALSE(WinDestroyHelpInstance(instance_));
  EXPECT_FALSE(WinAssociateHelpInstance(instance_, frame_.hwnd));
  plat::HelpRequested(frame_.hwnd, 1, 98);  // no instance left: nothing happens
  // A message to a destroyed handle also gives 0, so this result alone does not prove that a page
  // was shown.
  EXPECT_EQ(WinSendMsg(instance_, HM_HELP_INDEX, 0, 0), 0u);
  instance_ = 0;
}

TEST_F(HelpManager, TheIndexOfManyPanelsComesInPages) {
  // 2345 panels whose titles sort as their ids, and 150 notes.
  std::string lib = "SPEKO-HELP 1\nlanguage en\n";
  // At 1000 panels a page this gives three pages: 1 to 1000, 1001 to 2000 and 2001 to 2345. The
  // zeros in the titles make the order by text equal the order by number.
  for (int i = 1; i <= 2345; ++i) {
    char title[16];
    std::snprintf(title, sizeof title, "T%05d", i);
    lib += ":panel " + std::to_string(i) + " " + title + "\n";
  }
  for (int i = 0; i < 150; ++i) lib += ":unknown\n";
  WriteFile(tree_.Cur() + "/SPEKO.HLP", lib);
  CreateAndAssociate();
  // Both helpers read the browser anew at each call, so they follow the page being shown.
  auto html = [&] { return Browser()->toHtml().toStdString(); };
  auto has = [&](const std::string& part) { return html().find(part) != std::string::npos; };

  EXPECT_EQ(WinSendMsg(instance_, HM_HELP_INDEX, 0, 0), 0u);
  EXPECT_EQ(Page(), "index");
  EXPECT_NE(Text().find("Panels 1 to 1000 of 2345"), std::string::npos) << Text().substr(0, 300);
  // The closing quote belongs to the pattern; without it "panel:1" would also match panel 10 or
  // panel 1000.
  EXPECT_TRUE(has("href=\"panel:1\""));
  EXPECT_TRUE(has("href=\"panel:1000\""));
  EXPECT_FALSE(has("href=\"panel:1001\""));
  EXPECT_TRUE(has("href=\"help:index?page=2\""));
  EXPECT_TRUE(has("href=\"help:index?page=3\""));
  EXPECT_EQ(Text().find("Previous page"), std::string::npos);
  EXPECT_FALSE(has("href=\"help:using\""));
  // The notes follow on the first page: the first hundred, then their count.
  EXPECT_NE(Text().find("Notes on the help library"), std::string::npos);
  EXPECT_NE(Text().find("line 2447: unknown directive skipped"), std::string::npos);
  EXPECT_EQ(Text().find("line 2448:"), std::string::npos);
  EXPECT_NE(Text().find("and 50 more notes, not listed"), std::string::npos);

  Click("help:index?page=3");
  EXPECT_EQ(Page(), "index");
  EXPECT_NE(Text().find("Panels 2001 to 2345 of 2345"), std::string::npos) << Text().substr(0, 300);
  EXPECT_TRUE(has("href=\"panel:2345\""));
  EXPECT_FALSE(has("href=\"panel:2000\""));
  EXPECT_NE(Text().find("Previous page"), std::string::npos);
  EXPECT_EQ(Text().find("Next page"), std::string::npos);
  EXPECT_TRUE(has("href=\"help:using\""));
  EXPECT_EQ(Text().find("Notes on the help library"), std::string::npos);

  Click("panel:2100");
  EXPECT_EQ(PanelShown(), 2100u);
  Button("helpBack")->click();
  EXPECT_NE(Text().find("Panels 2001 to 2345"), std::string::npos);  // the page that was left
  Click("help:index?page=99");  // past the end: the last page
  EXPECT_NE(Text().find("Panels 2001 to 2345"), std::string::npos);
  // The button leads to the first page, not to the index page seen last.
  Button("helpIndex")->click();
  EXPECT_NE(Text().find("Panels 1 to 1000"), std::string::npos);
}

TEST_F(HelpManager, APanelTooLargeIsCutWithANoteInTheLibrarysLanguage) {
  struct Case {
    const char* language;
    const char* note;
  };
  const Case cases[] = {{"de", "Diese Seite ist zu lang, um ganz gezeigt zu werden"},
                        {"en", "This panel is too long to be shown whole"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string lib = std::string("SPEKO-HELP 1\nlanguage ") + c.language + "\n:panel 20000 Long\n";
    // Each list item counts as one block, so this panel exceeds the limit by 500 items.
    for (std::size_t i = 0; i < plat::help::kPanelBlockLimit + 500; ++i) lib += "* item " + std::to_string(i) + "\n";
    lib += ":panel 20001 Short\n* one\n";
    WriteFile(tree_.Cur() + "/SPEKO.HLP", lib);
    CreateAndAssociate();
    WinSendMsg(instance_, HM_DISPLAY_HELP, MPFROMSHORT(20000), 0);
    EXPECT_EQ(Page(), "panel");
    const std::string text = Text();
    // Before the panel's beginning and after it.
    EXPECT_EQ(Count(text, c.note), 2u) << text.substr(0, 300);
    EXPECT_NE(text.find(std::to_string(plat::help::kPanelBlockLimit) + " ") , std::string::npos);
    // The items count from 0, so the last one shown is the limit minus 1 and the item numbered
    // with the limit is the first to be cut.
    EXPECT_NE(text.find("item " + std::to_string(plat::help::kPanelBlockLimit - 1)), std::string::npos);
    EXPECT_EQ(text.find("item " + std::to_string(plat::help::kPanelBlockLimit) + "\n"), std::string::npos);
    // A short panel from the same library must not carry the note over from the long one.
    WinSendMsg(instance_, HM_DISPLAY_HELP, MPFROMSHORT(20001), 0);
    EXPECT_EQ(Text().find(c.note), std::string::npos);
    WinAssociateHelpInstance(0, frame_.hwnd);
    EXPECT_TRUE(WinDestroyHelpInstance(instance_));
    instance_ = 0;
  }
}
