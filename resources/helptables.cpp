#include "module.h"

namespace speko_res {
const std::span<const HelpTable> kHelpTables{};
const std::span<const HelpSubtable> kHelpSubtables{};
}  // namespace speko_res
