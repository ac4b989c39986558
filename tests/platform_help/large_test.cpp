// Damaged libraries that are large but within the size limit: reading them
// and showing their pages takes time in proportion to the input, a page too
// large to show at once is cut with a note, and the index of many panels is
// paged. The bounds are generous (a loaded two-core machine); the code these
// tests guard against took minutes on the same files.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTextBrowser>

#include <cstdio>
#include <functional>

#include "help/help_library.h"
#include "help_fixture.h"
#include "resources/module.h"
#include "win/window_object.h"

namespace {

constexpr qint64 kStepBoundMs = 5000;  // one step of the viewer: create, request, lay out
constexpr qint64 kTotalBoundMs = 10000;

const std::string kHead = "SPEKO-HELP 1\nlanguage en\n";

// 65,535 panels, then every id once more.
std::string DuplicateIds() {
  std::string s = kHead;
  for (int i = 1; i <= 65535; ++i) s += ":panel " + std::to_string(i) + " Panel " + std::to_string(i) + "\nx\n";
  for (int i = 1; i <= 65535; ++i) s += ":panel " + std::to_string(i) + " Again\n";
  return s;
}
std::string ManyBullets() {
  std::string s = kHead + ":panel 20000 Main\n";
  for (int i = 0; i < 120000; ++i) s += "* item\n";
  return s;
}
std::string Brackets() { return kHead + ":panel 20000 Main\n" + std::string(1000000, '[') + "\n"; }
std::string LongTitle() { return kHead + ":panel 20000 " + std::string(3000000, 'T') + "\nbody\n"; }
std::string LinksAndBold() {
  std::string s = kHead + ":panel 20000 Main\n";
  for (int i = 0; i < 60000; ++i) s += "**[a](20000) ";
  return s + "\n";
}
std::string ManyDirectives() {
  std::string s = kHead + ":panel 20000 Main\n";
  while (s.size() < plat::help::kMaxLibraryBytes - 3) s += ":x\n";
  return s;
}

struct LargeCase {
  const char* name;
  std::function<std::string()> make;
  ULONG request;       // HM_HELP_INDEX or HM_DISPLAY_HELP
  const char* page;    // what the viewer must then show
  const char* note;    // part of the note that must be visible
};

const LargeCase kCases[] = {
    {"65,535 panels with duplicate ids", DuplicateIds, HM_HELP_INDEX, "index", "Panels 1 to 1000 of 65535"},
    {"one panel of 120,000 bullets", ManyBullets, HM_DISPLAY_HELP, "panel", "too long to be shown whole"},
    {"one line of a million [", Brackets, HM_DISPLAY_HELP, "panel", "too long to be shown whole"},
    {"a title of three million letters", LongTitle, HM_DISPLAY_HELP, "panel", "body"},
    {"60,000 links and bold marks on one line", LinksAndBold, HM_DISPLAY_HELP, "panel", "too long to be shown whole"},
    {"four megabytes of unknown directives", ManyDirectives, HM_HELP_INDEX, "index", "more notes"},
};

class FakeFrame : public plat::WindowObject {
 public:
  FakeFrame() { plat::RegisterWindow(this, HWND_DESKTOP, 0, 1); }
  QWidget* Widget() const override { return nullptr; }
};

}  // namespace

TEST(HelpLibraryLarge, ParsingTakesTimeInProportionToTheInput) {
  for (const LargeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.make();
    ASSERT_LE(text.size(), plat::help::kMaxLibraryBytes);
    QElapsedTimer t;
    t.start();
    const auto r = plat::help::ParseLibrary(text);
    const qint64 ms = t.elapsed();
    ASSERT_TRUE(r.library) << r.error.en;
    EXPECT_LT(ms, kStepBoundMs);
    std::printf("[ parse    ] %-42s %6lld ms\n", c.name, static_cast<long long>(ms));
  }
  // The duplicates are all reported, though only the first ones are listed.
  const auto r = plat::help::ParseLibrary(DuplicateIds());
  EXPECT_EQ(r.library->panels.size(), 65535u);
  EXPECT_EQ(r.library->warnings.size() + r.library->warningsNotListed, 65535u);
  EXPECT_LE(r.library->warnings.size(), plat::help::kWarningsListed);
}

TEST(HelpLibraryLarge, RenderingTakesTimeInProportionToTheInput) {
  // A million brackets, nearly closed: the link scan must not restart at each one.
  const std::vector<std::string> cases[] = {
      {std::string(1000000, '[')},
      {std::string(500000, '[') + "](1" + std::string(500000, '[')},
      {std::string(300000, '*') + "x"},
  };
  for (const auto& body : cases) {
    QElapsedTimer t;
    t.start();
    plat::help::BodyCut cut;
    const std::string html = plat::help::BodyToHtml(body, &cut);
    EXPECT_LT(t.elapsed(), kStepBoundMs);
    EXPECT_TRUE(cut.cut);
    EXPECT_LE(html.size(), 4 * plat::help::kPanelTextLimit);
  }
}

TEST(HelpViewerLarge, DamagedLibrariesShowPromptlyWithANote) {
  SpekoRegisterResources();
  SearchTree tree;
  FakeFrame frame;
  for (const LargeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(tree.Cur() + "/SPEKO.HLP", c.make());
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    HELPINIT init{};
    init.cb = sizeof init;
    init.phtHelpTable = PHELPTABLE_FROM_ID(5000);
    init.pszHelpWindowTitle = "Help for SPEKO";
    init.pszHelpLibraryName = "SPEKO.HLP";
    const HWND instance = WinCreateHelpInstance(1, &init);
    ASSERT_EQ(init.ulReturnCode, 0u);
    const qint64 loaded = step.restart();
    ASSERT_TRUE(WinAssociateHelpInstance(instance, frame.hwnd));
    WinSendMsg(instance, c.request, c.request == HM_DISPLAY_HELP ? MPFROMSHORT(20000) : 0, 0);
    const qint64 requested = step.restart();
    QWidget* viewer = plat::FindWindow(instance)->Widget();
    ASSERT_NE(viewer, nullptr);
    auto* browser = viewer->findChild<QTextBrowser*>("helpBrowser");
    viewer->grab();  // lays the page out and paints it
    const qint64 shown = step.restart();
    viewer->resize(viewer->width() + 40, viewer->height() + 30);
    viewer->grab();
    const qint64 resized = step.restart();
    EXPECT_EQ(viewer->property("page").toString().toStdString(), c.page);
    const std::string text = browser->toPlainText().toStdString();
    EXPECT_NE(text.find(c.note), std::string::npos) << text.substr(0, 500);
    // The close button answers.
    viewer->findChild<QPushButton*>("helpClose")->click();
    EXPECT_FALSE(viewer->isVisible());
    for (qint64 ms : {loaded, requested, shown, resized}) EXPECT_LT(ms, kStepBoundMs);
    EXPECT_LT(total.elapsed(), kTotalBoundMs);
    std::printf("[ viewer   ] %-42s load %5lld, request %5lld, shown %5lld, resized %5lld ms\n", c.name,
                static_cast<long long>(loaded), static_cast<long long>(requested), static_cast<long long>(shown),
                static_cast<long long>(resized));
    WinAssociateHelpInstance(0, frame.hwnd);
    WinDestroyHelpInstance(instance);
  }
}
