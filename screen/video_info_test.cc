#include "screen/video_info.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "console/kits/kit.h"
#include "testing/process_state_testing.h"

namespace velloran::screen {
namespace {

class VideoInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessStateForTesting(); }
  void TearDown() override { ResetProcessStateForTesting(); }

  static void Probe(uint16_t code) {
    // Captures by value because the probe runs after this function has returned.
    console::SetAdapterProbeForTesting([code] { return code; });
  }
};

TEST_F(VideoInfoTest, EveryAdapterCodeGivesItsColourModeMemoryAndCursors) {
  struct Case {
    uint16_t code;
    int16_t colour, mode, memory;
    CursorShape normal, insert;
  };
  const Case kCases[] = {
      {0x8001, 0, 0, 0, {11, 12}, {1, 12}},   // MDA
      {0x0102, -1, 2, 16, {6, 7}, {1, 7}},    // CGA
      {0x8403, 0, 3, 64, {11, 12}, {1, 12}},  // Hercules models: monochrome whatever bit 15
      {0x8404, 0, 3, 64, {11, 12}, {1, 12}},    {0x0405, 0, 3, 64, {11, 12}, {1, 12}},
      {0x1006, -1, 9, 256, {11, 12}, {1, 12}},  // EGA, colour display
      {0x9006, 0, 10, 256, {11, 12}, {1, 12}},  // EGA, monochrome display
      {0x0406, -1, 9, 64, {11, 12}, {1, 12}},   {0x0806, -1, 9, 128, {11, 12}, {1, 12}},
      {0x8C06, 0, 10, 192, {11, 12}, {1, 12}},  {0x1007, -1, 13, 256, {11, 12}, {1, 12}},  // PGA
      {0x1008, -1, 13, 256, {11, 12}, {1, 12}},                                            // VGA
      {0x9008, 0, 13, 256, {11, 12}, {1, 12}},  {0x0409, -1, 13, 64, {11, 12}, {1, 12}},   // MCGA
      {0x8409, 0, 13, 64, {11, 12}, {1, 12}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "adapter code 0x" << std::hex << c.code);
    Probe(c.code);
    int16_t colour = 99, mode = 99, memory = 99;
    GetVideoInfo(colour, mode, memory);
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(memory, c.memory);
    EXPECT_EQ(NormalCursor(mode).start_line, c.normal.start_line);
    EXPECT_EQ(NormalCursor(mode).stop_line, c.normal.stop_line);
    EXPECT_EQ(InsertCursor(mode).start_line, c.insert.start_line);
    EXPECT_EQ(InsertCursor(mode).stop_line, c.insert.stop_line);
    VideoInfo info = ReadVideoInfo();
    EXPECT_EQ(info.colour, c.colour != 0);
    EXPECT_EQ(info.mode, c.mode);
    EXPECT_EQ(info.memory_kb, c.memory);
  }
}

TEST_F(VideoInfoTest, UnknownClassLeavesModeButWritesColourAndMemory) {
  const uint16_t kCodes[] = {0x1000, 0x900A, 0x01FF};
  for (uint16_t code : kCodes) {
    SCOPED_TRACE(code);
    Probe(code);
    int16_t colour = 99, mode = 42, memory = 99;
    GetVideoInfo(colour, mode, memory);
    EXPECT_EQ(mode, 42);
    EXPECT_EQ(colour, (code & 0x8000) ? 0 : -1);
    EXPECT_EQ(memory, ((code >> 8) & 0x7F) * 16);
    // The struct has no caller's value to leave: an unknown class reads as mode 0.
    VideoInfo info = ReadVideoInfo();
    EXPECT_EQ(info.mode, 0);
    EXPECT_EQ(info.colour, colour != 0);
    EXPECT_EQ(info.memory_kb, memory);
  }
}

TEST_F(VideoInfoTest, ProbesAgainOnEveryCall) {
  int calls = 0;
  console::SetAdapterProbeForTesting([&calls] {
    ++calls;
    return calls == 1 ? uint16_t{0x0102} : uint16_t{0x1008};
  });
  // Needs no starting values: classes 2 and 8 both set the mode.
  int16_t colour, mode, memory;
  GetVideoInfo(colour, mode, memory);
  EXPECT_EQ(mode, 2);
  GetVideoInfo(colour, mode, memory);
  EXPECT_EQ(mode, 13);
  // Exactly one probe per call; a cached code would also have left the second mode at 2.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace velloran::screen
