#include "module.h"

namespace speko_res {
const std::span<const PictureDef> kPictures{};
}  // namespace speko_res
