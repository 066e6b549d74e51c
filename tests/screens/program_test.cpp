// The brevant program as the operator starts it (on the offscreen platform):
// a second copy ends at once, and SIGTERM, SIGINT and SIGHUP end it cleanly,
// deleting its data.db. Each test runs a copy of the bundle of its own.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "support/bundle_copy.h"

namespace brevant {
namespace {

using testing::BundleCopy;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  pid_t Start() { return copy_.Start({"QT_QPA_PLATFORM=offscreen"}); }

  BundleCopy copy_;
};

TEST_F(ProgramTest, ASecondCopyEndsAtOnceAndLeavesTheFirstAlone) {
  const pid_t first = Start();
  ASSERT_TRUE(copy_.WaitUp(first));
  // The first copy may still be writing its store, so its identity, not its
  // time, shows that the second copy left it alone.
  const std::uint64_t store = copy_.StoreIdentity();
  const pid_t second = Start();
  EXPECT_EQ(BundleCopy::WaitEnd(second, 30s), 0);
  EXPECT_TRUE(BundleCopy::Running(first));
  EXPECT_EQ(copy_.StoreIdentity(), store);
  ::kill(first, SIGTERM);
  EXPECT_EQ(BundleCopy::WaitEnd(first, 30s), 0);
}

TEST_F(ProgramTest, TermIntAndHupEndItCleanly) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    const pid_t pid = Start();
    ASSERT_TRUE(copy_.WaitUp(pid));
    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_EQ(BundleCopy::WaitEnd(pid, 30s), 0);
    EXPECT_FALSE(std::filesystem::exists(copy_.Database()));
  }
}

}  // namespace
}  // namespace brevant
