// The PgmFwUpdate program under a stop signal: the window closes and the program leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_folder.h"
#include "support/window_process.h"

namespace pgm {
namespace {

TEST(UpdaterStopSignal, ClosesTheWindowAndLeaves) {
  test::TempFolder folder;
  test::WindowProcess updater(PGMFWUPDATE_PATH, folder.path(), {"--simulate"});
  ASSERT_TRUE(updater.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  updater.Signal();
  EXPECT_EQ(updater.ExitWithin(std::chrono::seconds(15)), 0);
}

}  // namespace
}  // namespace pgm
