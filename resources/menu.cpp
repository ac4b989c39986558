#include "module.h"

namespace speko_res {
const std::span<const MenuTemplate> kMenus{};
}  // namespace speko_res
