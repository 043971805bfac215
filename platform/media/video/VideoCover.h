// The intro video as a child window over the main window: from its opening until Close it
// covers its area, and a click inside that area is the video's, never the program's.
#pragma once

#include <memory>
#include <optional>

#include "platform/Platform.h"

namespace platform {

class VideoCover {
 public:
  // The player, wrapped so that it covers `area` while it is open.
  std::unique_ptr<VideoPlayer> Cover(std::unique_ptr<VideoPlayer> player, const Rect& area);
  // True for a mouse message that falls inside a playing video.
  bool Takes(const Message& m) const;

  // What the newest open video covers, shared with the players so that either may go
  // first; a player uncovers only what it covered itself.
  struct Covered {
    std::optional<Rect> area;
    const void* by = nullptr;
  };

 private:
  std::shared_ptr<Covered> covered_ = std::make_shared<Covered>();
};

}  // namespace platform
