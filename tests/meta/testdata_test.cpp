// The sample dumps and Access files that many suites read must be where the build says;
// without them the suites skip (and fail under CI=true).
#include <gtest/gtest.h>

#include "fixtures/testdata.h"

TEST(TestData, SampleFoldersAreReachable) {
  ZV_NEED_TESTDATA("oracle-dumps");
  ZV_NEED_TESTDATA("access");
}
