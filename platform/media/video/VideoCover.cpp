/*
 * Wraps a video player so that its screen area is on record while it is open, and tests mouse
 * messages against that record. The wrappers and their VideoCover share one Covered: each new
 * wrapper overwrites it, and Takes reads it.
 */
#include "platform/media/video/VideoCover.h"

namespace platform {

namespace {

using Covered = VideoCover::Covered;

class CoveringVideo : public VideoPlayer {
 public:
  CoveringVideo(std::unique_ptr<VideoPlayer> player, const Rect& area, std::shared_ptr<Covered> covered)
      : player_(std::move(player)), covered_(std::move(covered)) {
    covered_->area = area;
    covered_->by = this;
  }
  // Clears the cover of a player dropped without Close; after Close `by` no longer points here, so
  // this does nothing.
  ~CoveringVideo() override { Uncover(); }
  CoveringVideo(const CoveringVideo&) = delete;
  CoveringVideo& operator=(const CoveringVideo&) = delete;

  int32_t EndPosition() override { return player_->EndPosition(); }
  int32_t Position() override { return player_->Position(); }
  void Play() override { player_->Play(); }
  void Close() override {
    player_->Close();
    Uncover();
  }

 private:
  void Uncover() {
    if (covered_->by != this) return;  // a newer video covers the screen now
    covered_->area.reset();
    covered_->by = nullptr;
  }

  std::unique_ptr<VideoPlayer> player_;
  std::shared_ptr<Covered> covered_;
};

bool IsMouseMessage(uint32_t message) {
  return message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK;
}

}  // namespace

std::unique_ptr<VideoPlayer> VideoCover::Cover(std::unique_ptr<VideoPlayer> player, const Rect& area) {
  if (!player) return nullptr;
  return std::make_unique<CoveringVideo>(std::move(player), area, covered_);
}

// Mouse moves and other buttons are not taken, wherever they fall. With no area covered, the test
// ends before the area is read.
bool VideoCover::Takes(const Message& m) const {
  return IsMouseMessage(m.message) && covered_->area.has_value() &&
         covered_->area->Contains(static_cast<int32_t>(PointX(m.lParam)), static_cast<int32_t>(PointY(m.lParam)));
}

}  // namespace platform
