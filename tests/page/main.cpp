/*
 * Starts GoogleTest, then GTK, and runs no test when GTK finds no display.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "page tests: no display (run them through tests/support/with-display)\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
