/*
 * A plain load must settle on the engine check headline.
 */
#include "page_fixture.hpp"

namespace page_test {
TEST_F(PageTest, Smoke) {
  load();
  EXPECT_EQ(text("status"), "Checking the audio engine…");
}
}
