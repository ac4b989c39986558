#include "module.h"

namespace speko_res {
const std::span<const DlgTemplate> kDialogs{};
}  // namespace speko_res
