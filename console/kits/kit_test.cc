/*
 * Checks the adapter probe and the key reader against a scripted console, resetting process state
 * around each test because the replaceable probe is a static that outlives any one of them.
 */
#include "console/kits/kit.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/scripted_console_testing.h"
#include "testing/process_state_testing.h"

namespace velloran::console {
namespace {

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessStateForTesting(); }
  void TearDown() override { ResetProcessStateForTesting(); }
};

TEST_F(KitTest, DetectAdapterReportsAVgaWhoseDisplayFollowsTheRendering) {
  EXPECT_EQ(DetectAdapter(), 0x1008);
  SetMonochromeDisplay(true);
  EXPECT_EQ(DetectAdapter(), 0x9008);
}

TEST_F(KitTest, AProbeForTestingReplacesTheRealOneUntilCleared) {
  SetAdapterProbeForTesting([] { return uint16_t{0x0102}; });
  EXPECT_EQ(DetectAdapter(), 0x0102);
  // An empty function tests false in DetectAdapter, which then chooses by MonochromeDisplay again.
  SetAdapterProbeForTesting({});
  EXPECT_EQ(DetectAdapter(), 0x1008);
}

TEST_F(KitTest, ReadKeyReturnsCharactersAndNegativeScanCodesInOrder) {
  // 255 is the highest character code and must stay positive, since negative codes are scan codes.
  QueueKeys({'a', 255, keys::kF1, keys::kUp, keys::kCtrlEnd, keys::kCtrlS});
  for (keys::KeyCode want : {keys::KeyCode{'a'}, keys::KeyCode{255}, keys::kF1, keys::kUp,
                             keys::kCtrlEnd, keys::kCtrlS}) {
    EXPECT_EQ(ReadKey().code, want);
  }
  // Waiting blocks in the backend: one wait per key, no polling in between.
  EXPECT_EQ(TheScript().waits, 6);
  EXPECT_EQ(TheScript().empty_polls, 0);
  // The six queued keys are used up, so a seventh read throws.
  EXPECT_THROW(ReadKey(), ScriptExhausted);
}

}  // namespace
}  // namespace velloran::console
