// Linked into the second run of the core suite: every test of it runs on the
// scalar code, so the bit patterns hold on processors without AVX2 as well.
#include <gtest/gtest.h>

#include "core/core.h"

namespace {

class ScalarCode : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(SelectCorePath(CorePath::kScalar), CorePath::kScalar); }
};

const testing::Environment* const kScalarCode = testing::AddGlobalTestEnvironment(new ScalarCode);

}  // namespace
