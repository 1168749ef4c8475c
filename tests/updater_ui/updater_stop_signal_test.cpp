// The PgmFwUpdate program under a stop signal: the window closes and the program leaves.
#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_folder.h"
#include "support/window_process.h"

namespace pgm {
namespace {

TEST(UpdaterStopSignal, ClosesTheWindowAndLeaves) {
  test::TempFolder folder;
  test::WindowProcess updater(PGMFWUPDATE_PATH, folder.path(), {"--simulate"});
  ASSERT_TRUE(updater.started());
  ASSERT_TRUE(updater.ReadyWithin(std::chrono::seconds(30))) << updater.error();
  updater.Signal();
  EXPECT_EQ(updater.ExitWithin(std::chrono::seconds(15)), 0);
}

}  // namespace
}  // namespace pgm
