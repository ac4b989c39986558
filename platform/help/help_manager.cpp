// The help manager: help instances, the help window and the answers to help
// requests (F1, help-style buttons, the help menu's HM_* requests).
#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <memory>

#include "help/help_library.h"
#include "win/win_internal.h"
#include "win/window_object.h"

namespace plat {
namespace {

using help::Bilingual;
using help::Language;
using help::OwnTexts;

constexpr ULONG kShowPanelId = 1;  // HELPINIT::fShowPanelId: panel numbers in the headings
constexpr std::size_t kHistoryLimit = 200;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

class HelpInstance;
HWND g_associated = 0;  // the instance attached to the program's frame

class HelpInstance final : public WindowObject {
 public:
  explicit HelpInstance(const HELPINIT& init) {
    title_ = init.pszHelpWindowTitle ? init.pszHelpWindowTitle : "";
    libraryName_ = init.pszHelpLibraryName ? init.pszHelpLibraryName : "";
    help::KeepLibrary(libraryName_);  // before it is first read: no save may write over it
    if ((init.phtHelpTable & 0xFFFF0000u) == 0xFFFF0000u) tableId_ = static_cast<USHORT>(init.phtHelpTable & 0xFFFFu);
    showPanelId_ = init.fShowPanelId == kShowPanelId;
  }

  ~HelpInstance() override {
    if (hwnd != 0) UnregisterWindow(hwnd);
  }

  HWND frame = 0;

  bool LoadNow() {
    help::LoadResult r = help::LoadLibrary(libraryName_);
    load_ = std::move(r);
    sorted_.clear();
    return load_.library.has_value();
  }

  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    switch (msg) {
      case HM_HELP_INDEX:
        return Go({PageKind::Index, 0});
      case HM_EXT_HELP:
        return ShowForWindow(ActiveWindowId(), 0);
      case HM_DISPLAY_HELP: {
        const ULONG panel = LONGFROMMP(mp1);
        if (panel == 0) return Go({PageKind::UsingHelp, 0});
        return Go({PageKind::Panel, panel});
      }
      default:
        return WindowObject::Receive(msg, mp1, mp2);
    }
  }

  QWidget* Widget() const override { return viewer_.get(); }
  void SetText(const std::string& utf8) override {
    title_ = utf8;
    if (viewer_) viewer_->setWindowTitle(Q(title_));
  }
  std::string Text() const override { return title_; }

  // A help request without an explicit panel: the control's panel from the
  // window's subtable, else the window's extended help.
  MRESULT ShowForWindow(ULONG windowId, ULONG controlId) {
    const USHORT panel = help::PanelFor(ResFindHelpTable(tableId_), windowId, controlId);
    if (panel == 0) return Go({PageKind::NoHelp, windowId});
    return Go({PageKind::Panel, panel});
  }

 private:
  enum class PageKind { Panel, Index, UsingHelp, NoHelp };
  struct Page {
    PageKind kind;
    ULONG value;  // the panel id, the window id of NoHelp, the index page counted from 0
  };

  // The frame's id, or that of the modal dialog open over it.
  ULONG ActiveWindowId() const {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      for (HWND h : ChildrenOf(HWND_DESKTOP)) {
        WindowObject* w = FindWindow(h);
        if (w != nullptr && w != this && w->Widget() != nullptr && w->Widget()->window() == modal) return w->id;
      }
    }
    if (WindowObject* f = FindWindow(frame)) return f->id;
    return 0;
  }

  void EnsureViewer() {
    if (viewer_) return;
    viewer_ = std::make_unique<QWidget>(nullptr, Qt::Window);
    viewer_->setObjectName("helpWindow");
    viewer_->setWindowTitle(Q(title_));
    viewer_->resize(580, 460);
    auto* layout = new QVBoxLayout(viewer_.get());
    browser_ = new QTextBrowser(viewer_.get());
    browser_->setObjectName("helpBrowser");
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    layout->addWidget(browser_);
    auto* row = new QHBoxLayout();
    back_ = new QPushButton(viewer_.get());
    back_->setObjectName("helpBack");
    forward_ = new QPushButton(viewer_.get());
    forward_->setObjectName("helpForward");
    index_ = new QPushButton(viewer_.get());
    index_->setObjectName("helpIndex");
    close_ = new QPushButton(viewer_.get());
    close_->setObjectName("helpClose");
    row->addWidget(back_);
    row->addWidget(forward_);
    row->addWidget(index_);
    row->addStretch(1);
    row->addWidget(close_);
    layout->addLayout(row);

    QObject::connect(browser_, &QTextBrowser::anchorClicked, viewer_.get(), [this](const QUrl& url) { Follow(url); });
    QObject::connect(back_, &QPushButton::clicked, viewer_.get(), [this] { Step(-1); });
    QObject::connect(forward_, &QPushButton::clicked, viewer_.get(), [this] { Step(+1); });
    QObject::connect(index_, &QPushButton::clicked, viewer_.get(), [this] { Go({PageKind::Index, 0}); });
    QObject::connect(close_, &QPushButton::clicked, viewer_.get(), [this] { viewer_->hide(); });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), viewer_.get());
    QObject::connect(esc, &QShortcut::activated, viewer_.get(), [this] { viewer_->hide(); });
    auto* altLeft = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), viewer_.get());
    QObject::connect(altLeft, &QShortcut::activated, viewer_.get(), [this] { Step(-1); });
    auto* altRight = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), viewer_.get());
    QObject::connect(altRight, &QShortcut::activated, viewer_.get(), [this] { Step(+1); });
  }

  void Follow(const QUrl& url) {
    const QString scheme = url.scheme();
    const QString path = url.path();
    if (scheme == "panel") {
      bool ok = false;
      const uint id = path.toUInt(&ok);
      Go({PageKind::Panel, ok ? id : 0xFFFFFFFFu});
    } else if (scheme == "help" && path == "index") {
      // "help:index?page=N", N counted from 1; without it the first page.
      const uint page = QUrlQuery(url).queryItemValue("page").toUInt();
      Go({PageKind::Index, page > 0 ? page - 1 : 0});
    } else if (scheme == "help" && path == "using") {
      Go({PageKind::UsingHelp, 0});
    }
    // Nothing else is followed: the help window never leaves its library.
  }

  void Step(int delta) {
    if (delta < 0 && pos_ > 0) {
      --pos_;
    } else if (delta > 0 && pos_ + 1 < history_.size()) {
      ++pos_;
    } else {
      return;
    }
    Render();
  }

  // Shows a page and makes it the newest of the history. 0 when the page
  // asked for is shown, 1 when a notice stands in its place.
  MRESULT Go(Page page) {
    EnsureViewer();
    if (!load_.library && !LoadNow()) {
      ShowLoadError();
      Present();
      return 1;
    }
    if (!history_.empty()) history_.resize(pos_ + 1);
    history_.push_back(page);
    if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
    pos_ = history_.size() - 1;
    const bool found = Render();
    Present();
    return found ? 0 : 1;
  }

  void Present() {
    // A modal dialog or message box blocks every window that is not its own;
    // the help window is made its transient so that it can be used.
    QWidget* modal = QApplication::activeModalWidget();
    if (!viewer_->isVisible()) {
      // Opens on the screen of the window it helps: over it the first time,
      // later where the user left it, as far as that screen holds it.
      WindowObject* f = FindWindow(frame);
      const QWidget* owner = modal != nullptr && modal != viewer_.get() ? modal : f != nullptr ? f->Widget() : nullptr;
      PlaceOnOwnersScreen(viewer_.get(), owner, !placed_);
      placed_ = true;
    }
    viewer_->show();
    if (QWindow* w = viewer_->windowHandle()) {
      QWindow* parent = modal && modal != viewer_.get() ? modal->window()->windowHandle() : nullptr;
      if (w->transientParent() != parent) w->setTransientParent(parent);
    }
    viewer_->raise();
    viewer_->activateWindow();
  }

  void SetPage(const char* kind, ULONG panel, const std::string& html) {
    viewer_->setProperty("page", QString::fromLatin1(kind));
    viewer_->setProperty("panel", static_cast<uint>(panel));
    browser_->setHtml(Q(html));
  }

  void LabelButtons(const OwnTexts& t) {
    back_->setText(QString::fromUtf8(t.back));
    forward_->setText(QString::fromUtf8(t.forward));
    index_->setText(QString::fromUtf8(t.index));
    close_->setText(QString::fromUtf8(t.close));
    back_->setEnabled(pos_ > 0);
    forward_->setEnabled(pos_ + 1 < history_.size());
  }

  std::string Heading(ULONG id, const std::string& title) const {
    std::string h = "<h2>";
    if (showPanelId_ && id != 0) h += std::to_string(id) + " &ndash; ";
    return h + help::TitleHtml(title) + "</h2>\n";
  }

  // The pattern with %1, %2, %3 replaced by the values.
  static std::string Replace(const char* pattern, std::initializer_list<unsigned long long> values) {
    std::string s = pattern;
    int n = 1;
    for (unsigned long long v : values) {
      const std::string mark = "%" + std::to_string(n++);
      if (std::size_t at = s.find(mark); at != std::string::npos) s.replace(at, mark.size(), std::to_string(v));
    }
    return s;
  }
  static std::string Replace1(const char* pattern, ULONG value) { return Replace(pattern, {value}); }

  // The panels in the order of their titles, sorted once per library.
  const std::vector<const help::Panel*>& Sorted() {
    if (sorted_.empty()) {
      std::vector<std::pair<QString, const help::Panel*>> keyed;
      keyed.reserve(load_.library->panels.size());
      for (const help::Panel& p : load_.library->panels) keyed.emplace_back(Q(p.title), &p);
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
      });
      sorted_.reserve(keyed.size());
      for (const auto& k : keyed) sorted_.push_back(k.second);
    }
    return sorted_;
  }

  // One page of the index: kIndexPageSize entries, with links to the other
  // pages when there are more; the notes on the library follow on the first.
  std::string IndexHtml(std::size_t page, const OwnTexts& t) {
    const help::Library& lib = *load_.library;
    const std::vector<const help::Panel*>& sorted = Sorted();
    const std::size_t size = help::kIndexPageSize;
    const std::size_t pages = (sorted.size() + size - 1) / size;
    page = std::min(page, pages - 1);
    const std::size_t from = page * size;
    const std::size_t to = std::min(sorted.size(), from + size);

    std::string pager;
    if (pages > 1) {
      auto link = [](std::size_t p, const std::string& text) {
        return "<a href=\"help:index?page=" + std::to_string(p + 1) + "\">" + text + "</a>";
      };
      pager = "<p>" + Replace(t.indexPageHtml, {from + 1, to, sorted.size()}) + ". ";
      if (page > 0) pager += link(page - 1, t.previousPage) + " &nbsp; ";
      if (page + 1 < pages) pager += link(page + 1, t.nextPage);
      pager += "<br>";
      for (std::size_t p = 0; p < pages; ++p) {
        pager += p == page ? "<b>" + std::to_string(p + 1) + "</b>" : link(p, std::to_string(p + 1));
        pager += " ";
      }
      pager += "</p>\n";
    }

    std::vector<std::string> items;
    items.reserve(to - from + 1);
    for (std::size_t i = from; i < to; ++i) {
      const help::Panel* p = sorted[i];
      items.push_back("<a href=\"panel:" + std::to_string(p->id) + "\">" + help::TitleHtml(p->title) + "</a>");
    }
    if (page + 1 == pages) items.push_back(std::string("<a href=\"help:using\">") + t.usingHelpTitle + "</a>");
    std::string html = Heading(0, t.indexTitle) + pager + help::ListHtml(items) + pager;
    if (page == 0 && !lib.warnings.empty()) {
      html += std::string("<h3>") + t.notesTitle + "</h3>\n";
      std::vector<std::string> notes;
      for (const Bilingual& w : lib.warnings) {
        notes.push_back(help::TitleHtml(lib.language == Language::English ? w.en : w.de));
      }
      if (lib.warningsNotListed > 0) notes.push_back(Replace(t.notesNotListedHtml, {lib.warningsNotListed}));
      html += help::ListHtml(notes);
    }
    return html;
  }

  bool Render() {
    const help::Library& lib = *load_.library;
    const OwnTexts& t = help::TextsFor(lib.language);
    const Page page = history_[pos_];
    const std::string indexLink = std::string("<p><a href=\"help:index\">") + t.indexTitle + "</a></p>\n";
    bool found = true;
    switch (page.kind) {
      case PageKind::Panel: {
        const help::Panel* p = page.value <= 0xFFFF ? lib.Find(static_cast<USHORT>(page.value)) : nullptr;
        if (p != nullptr) {
          help::BodyCut cut;
          std::string body = help::BodyToHtml(p->body, &cut);
          if (cut.cut) {
            // A panel too large to lay out at once: its beginning, with a note before and after.
            const std::string note = Replace(t.panelCutHtml, {cut.linesShown, p->body.size()});
            body = note + body + note;
          }
          SetPage("panel", p->id, Heading(p->id, p->title) + body);
        } else {
          SetPage("missing", page.value, Heading(0, t.noHelpTitle) + Replace1(t.noPanelHtml, page.value) + indexLink);
          found = false;
        }
        break;
      }
      case PageKind::Index:
        SetPage("index", 0, IndexHtml(page.value, t));
        break;
      case PageKind::UsingHelp:
        SetPage("using", 0, Heading(0, t.usingHelpTitle) + t.usingHelpHtml + indexLink);
        break;
      case PageKind::NoHelp:
        SetPage("nohelp", 0, Heading(0, t.noHelpTitle) + Replace1(t.noHelpHtml, page.value) + indexLink);
        found = false;
        break;
    }
    LabelButtons(t);
    return found;
  }

  // The library could not be loaded: say in both languages which file was
  // looked for where, and why it failed.
  void ShowLoadError() {
    std::string list = "<ul>\n";
    for (const std::string& d : load_.searched) list += "<li><tt>" + help::EscapeHtml(d) + "</tt></li>\n";
    list += "</ul>\n";
    const std::string name = help::EscapeHtml(libraryName_);
    std::string html = "<h2>Hilfe nicht verfügbar</h2>\n";
    if (!load_.path.empty()) {
      html += "<p>Die Hilfedatei <tt>" + help::EscapeHtml(load_.path) + "</tt> ist unbrauchbar: " +
              help::EscapeHtml(load_.error.de) + ".</p>\n";
    } else if (!load_.searched.empty()) {
      html += "<p>Die Hilfedatei <tt>" + name + "</tt> wurde nicht gefunden. Gesucht wurde in:</p>\n" + list;
    } else {
      html += "<p>Die Hilfedatei kann nicht geladen werden: " + help::EscapeHtml(load_.error.de) + ".</p>\n";
    }
    html += "<h2>Help not available</h2>\n";
    if (!load_.path.empty()) {
      html += "<p>The help library <tt>" + help::EscapeHtml(load_.path) + "</tt> cannot be used: " +
              help::EscapeHtml(load_.error.en) + ".</p>\n";
    } else if (!load_.searched.empty()) {
      html += "<p>The help library <tt>" + name + "</tt> was not found. It was looked for in:</p>\n" + list;
    } else {
      html += "<p>The help library cannot be loaded: " + help::EscapeHtml(load_.error.en) + ".</p>\n";
    }
    SetPage("error", 0, html);
    back_->setText("&Zurück / Back");
    forward_->setText("&Vorwärts / Forward");
    index_->setText("&Index");
    close_->setText("&Schließen / Close");
    back_->setEnabled(false);
    forward_->setEnabled(false);
  }

  std::string title_;
  std::string libraryName_;
  USHORT tableId_ = 0;
  bool showPanelId_ = false;
  help::LoadResult load_;
  std::vector<const help::Panel*> sorted_;  // of load_'s panels, by title
  std::unique_ptr<QWidget> viewer_;
  bool placed_ = false;  // shown once: later openings keep the place the user gave it
  QTextBrowser* browser_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* forward_ = nullptr;
  QPushButton* index_ = nullptr;
  QPushButton* close_ = nullptr;
  std::vector<Page> history_;
  std::size_t pos_ = 0;
};

HelpInstance* FindInstance(HWND hwnd) { return dynamic_cast<HelpInstance*>(FindWindow(hwnd)); }

}  // namespace

void HelpRequested(HWND window, ULONG windowId, ULONG controlId) {
  HelpInstance* inst = FindInstance(g_associated);
  if (inst == nullptr) return;
  // F1 in the help window itself: how to use it.
  if (window != 0 && window == inst->hwnd) {
    WinSendMsg(inst->hwnd, HM_DISPLAY_HELP, 0, 0);
    return;
  }
  inst->ShowForWindow(windowId, controlId);
}

}  // namespace plat

HWND WinCreateHelpInstance(HAB, HELPINIT* phinit) {
  if (phinit == nullptr) return 0;
  auto* inst = new plat::HelpInstance(*phinit);
  const HWND h = plat::RegisterWindow(inst, HWND_DESKTOP, 0, 0);
  // The instance exists even without its library: a later request shows why
  // the library could not be used.
  phinit->ulReturnCode = inst->LoadNow() ? 0 : 1;
  return h;
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
  if (hwndHelpInstance == 0) {
    if (plat::HelpInstance* cur = plat::FindInstance(plat::g_associated)) {
      if (hwndApp == 0 || cur->frame == hwndApp) {
        cur->frame = 0;
        plat::g_associated = 0;
      }
    }
    return TRUE;
  }
  plat::HelpInstance* inst = plat::FindInstance(hwndHelpInstance);
  if (inst == nullptr) return FALSE;
  inst->frame = hwndApp;
  plat::g_associated = hwndHelpInstance;
  return TRUE;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance) {
  plat::HelpInstance* inst = plat::FindInstance(hwndHelpInstance);
  if (inst == nullptr) return FALSE;
  if (plat::g_associated == hwndHelpInstance) plat::g_associated = 0;
  delete inst;
  return TRUE;
}
