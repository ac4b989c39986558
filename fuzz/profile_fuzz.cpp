// Fuzzes the profile reader: any bytes must be read without a crash or an
// overrun, and what is read must survive being written and read again
// unchanged, with nothing damaged in the text the writer produced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "prf/profile_format.h"

using namespace plat::prf;

namespace {

bool SameImage(const Image& a, const Image& b) {
  if (a.sections.size() != b.sections.size()) return false;
  for (std::size_t i = 0; i < a.sections.size(); ++i) {
    const Section& s = a.sections[i];
    const Section& t = b.sections[i];
    if (s.name != t.name || s.entries.size() != t.entries.size()) return false;
    for (std::size_t k = 0; k < s.entries.size(); ++k)
      if (s.entries[k].key != t.entries[k].key || s.entries[k].value != t.entries[k].value) return false;
  }
  return true;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseReport report;
  const Image image = ParseProfile(text, &report);
  for (const Section& s : image.sections) {
    Check(ValidSectionName(s.name) && !s.entries.empty());
    for (const Entry& e : s.entries) {
      Check(ValidKey(e.key));
      Check(LineSize(e.key, e.value.size()) <= kMaxLineBytes + 1);
    }
  }
  const std::string written = FormatProfile(image);
  Check(FormattedSize(image) == written.size());
  if (written.size() > kMaxFileBytes) return 0;
  ParseReport again;
  Check(SameImage(ParseProfile(written, &again), image));
  Check(again.damagedLines == 0 && !again.truncated);
  return 0;
}
