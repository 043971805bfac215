// The mixer's streamed sound: queued frames mixed in order with the voices.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/Stream.h"
#include "tests/mixer/MixerTestSupport.h"

namespace {

// Frame i is (i + 1, -(i + 1)) from `first` on: every frame tells where it came from.
std::vector<int16_t> Numbered(uint32_t count, int first = 0) {
  // Left and right alternate, and the sign tells them apart: Numbered(2, 300) gives 301, -301,
  // 302, -302.
  std::vector<int16_t> frames;
  for (uint32_t i = 0; i < count; ++i) {
    frames.push_back(static_cast<int16_t>(first + int(i) + 1));
    frames.push_back(static_cast<int16_t>(-(first + int(i) + 1)));
  }
  return frames;
}

class StreamTest : public mixer_test::MixerFixture {
 protected:
  uint32_t Queue(uint16_t handle, const std::vector<int16_t>& frames) {
    // The mixer counts frames, not values, so the size is halved; the result is how many frames it
    // took.
    return MixerQueueStream(handle, frames.data(), static_cast<uint32_t>(frames.size() / 2));
  }
};

TEST_F(StreamTest, QueuedFramesComeOutInOrderAndThenSilenceUntilMoreArrive) {
  EXPECT_EQ(MixerOutputRate(), 44100);
  const uint16_t s = MixerPlayStream();
  ASSERT_NE(s, 0);
  EXPECT_EQ(Queue(s, Numbered(300)), 300u);  // more than one mixing block
  EXPECT_EQ(MixerStreamQueued(s), 300u);

  std::vector<int16_t> expected = Numbered(300);
  // 310 frames are 620 values, so the last ten frames are zeros.
  expected.resize(2 * 310, 0);  // ran dry: silence
  EXPECT_EQ(Render(310), expected);
  EXPECT_EQ(MixerStreamQueued(s), 0u);

  // Running dry does not end the stream: the same handle takes more frames.
  Queue(s, Numbered(5, 300));
  EXPECT_EQ(Render(5), Numbered(5, 300));
}

TEST_F(StreamTest, AddsToTheSoundingVoices) {
  UseSamples(std::vector<int16_t>(2000, 1000));
  Play(44100);
  const std::vector<int16_t> voiceOnly = Render(100);
  // Reopening starts the second run from the same state as the first, so the two can be compared
  // value by value.
  MixerOpen(20, 44100);
  Play(44100);
  const uint16_t s = MixerPlayStream();
  Queue(s, Numbered(100));
  const std::vector<int16_t> both = Render(100);
  const std::vector<int16_t> stream = Numbered(100);
  for (size_t i = 0; i < both.size(); ++i) ASSERT_EQ(both[i], voiceOnly[i] + stream[i]) << "value " << i;
}

TEST_F(StreamTest, AFullStreamTakesOnlyWhatFits) {
  const uint16_t s = MixerPlayStream();
  const std::vector<int16_t> frames = Numbered(MixerStreamCapacity + 100);
  EXPECT_EQ(Queue(s, frames), MixerStreamCapacity);
  EXPECT_EQ(Queue(s, Numbered(1)), 0u);
  // Rendering 40 frames frees room for exactly 40 of the next 100, and the stream is full again.
  Render(40);
  EXPECT_EQ(Queue(s, Numbered(100)), 40u);
  EXPECT_EQ(MixerStreamQueued(s), MixerStreamCapacity);
}

// Whatever ends a stream leaves its handle dead and the output silent.
TEST_F(StreamTest, EveryWayToEndAStreamSilencesItAndKillsItsHandle) {
  // Only the first ending uses the handle; the other two act on the whole mixer and must end the
  // stream as well.
  const std::vector<std::pair<const char*, std::function<void(uint16_t)>>> endings = {
      {"stop", [](uint16_t s) { MixerStopStream(s); }},
      {"output closed", [](uint16_t) { MixerCloseDS(); }},
      {"library reopened", [](uint16_t) { MixerOpen(20, 44100); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    // Opened anew each round, because the ending before may have left the output closed.
    MixerOpen(20, 44100);
    const uint16_t s = MixerPlayStream();
    // These 50 frames are still waiting when the stream ends, so the silence below shows that they
    // were dropped.
    Queue(s, Numbered(50));
    end(s);
    EXPECT_EQ(MixerStreamQueued(s), 0u);
    EXPECT_EQ(Queue(s, Numbered(10)), 0u);
    EXPECT_EQ(Render(50), std::vector<int16_t>(100, 0));
  }
}

TEST_F(StreamTest, AStaleHandleNeverReachesTheStreamThatTookItsPlace) {
  std::vector<uint16_t> handles;
  for (int i = 0; i < MixerMaxStreams; ++i) handles.push_back(MixerPlayStream());
  EXPECT_EQ(MixerPlayStream(), 0) << "every stream is taken";
  // With all the other streams taken, the next one can only start in the place freed here, yet it
  // must get a different handle.
  MixerStopStream(handles[1]);
  const uint16_t next = MixerPlayStream();
  ASSERT_NE(next, 0);
  EXPECT_NE(next, handles[1]);
  Queue(next, Numbered(10));
  // Stopping the old handle a second time must leave the new stream's ten frames queued.
  MixerStopStream(handles[1]);
  EXPECT_EQ(Queue(handles[1], Numbered(10)), 0u);
  EXPECT_EQ(MixerStreamQueued(next), 10u);
}

TEST_F(StreamTest, AClosedLibraryStartsNoStream) {
  // The refused call also ends the earlier opening: the output rate reads 0 afterwards, and a
  // request for a stream returns 0, the value for no stream.
  MixerOpen(20, 1000);  // a rate it refuses
  EXPECT_EQ(MixerOutputRate(), 0);
  EXPECT_EQ(MixerPlayStream(), 0);
}

}  // namespace
