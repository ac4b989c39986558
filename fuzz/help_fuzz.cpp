// Fuzzes the help library reader and the rendering of its panels: any bytes
// must be read without a crash or an overrun; what is kept must be sound
// (ids unique and in range, titles present, the notes bounded), and every
// panel and title must become HTML within the viewer's limits, valid UTF-8,
// with no run of text too long to be wrapped. libFuzzer's -timeout catches
// work that grows faster than the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "help/help_library.h"

using namespace plat::help;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// The longest run of characters between blanks, line ends and invisible
// breaks in the text of the HTML (tags skipped, an entity one character).
std::size_t LongestRun(std::string_view html) {
  std::size_t longest = 0, run = 0;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      const std::size_t end = html.find('>', i);
      Check(end != std::string_view::npos);
      i = end;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      run = 0;
      continue;
    }
    if (html.compare(i, 3, "\xE2\x80\x8B") == 0) {
      run = 0;
      i += 2;
      continue;
    }
    if (c == '&') {
      const std::size_t end = html.find(';', i);
      Check(end != std::string_view::npos && end - i <= 8);
      i = end;
    }
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++run;
    if (run > longest) longest = run;
  }
  return longest;
}

void CheckHtml(const std::string& html) {
  Check(ValidUtf8(html));
  Check(LongestRun(html) <= 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParseResult r = ParseLibrary(text);
  if (!r.library) {
    Check(!r.error.en.empty() && !r.error.de.empty());
    Check(r.error.en.size() < 200 && r.error.de.size() < 200);
    return 0;
  }
  const Library& lib = *r.library;
  Check(!lib.panels.empty());
  Check(lib.warnings.size() <= kWarningsListed);
  Check(lib.warningsNotListed == 0 || lib.warnings.size() == kWarningsListed);
  for (const Bilingual& w : lib.warnings) Check(w.en.size() < 200 && w.de.size() < 200);
  Check(lib.Find(lib.panels.front().id) == &lib.panels.front());
  Check(lib.Find(lib.panels.back().id) == &lib.panels.back());
  std::vector<bool> seen(0x10000, false);
  for (const Panel& p : lib.panels) {
    Check(p.id != 0 && !seen[p.id]);
    seen[p.id] = true;
    Check(!p.title.empty());
    const std::string title = TitleHtml(p.title);
    CheckHtml(title);
    Check(title.size() <= 6 * kTitleLimit + 3 * (kTitleLimit / 64) + 3);
    BodyCut cut;
    const std::string html = BodyToHtml(p.body, &cut);
    CheckHtml(html);
    Check(cut.linesShown <= p.body.size());
    Check(cut.cut || cut.linesShown == p.body.size());
    // Escaping and links at most sextuple the text; each block adds its tags.
    Check(html.size() <= 7 * kPanelTextLimit + 100 * kPanelBlockLimit);
  }
  return 0;
}
