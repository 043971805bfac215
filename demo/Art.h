// The demo's pictures: the title's screens, song entries and buttons, and each song's
// three backgrounds, pads in their five looks, control lights, meter segments and
// buttons. Every small picture is cut from the screen it sits on, so its corners match
// what lies around it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "demo/Songs.h"

namespace demo {

struct Pic {
  std::string path;  // relative to the demo folder
  int x = 0;
  int y = 0;
};

struct ButtonPic {
  std::array<int, 4> rect{};  // left, top, right, bottom
  Pic down;
  Pic up;
};

struct TitleArt {
  Pic main, alternate, confirm, loading;
  std::vector<std::array<int, 4>> entryRects;
  std::vector<Pic> entries, highlights;
  std::array<ButtonPic, 7> buttons;
  std::array<ButtonPic, 2> confirmControls;
};

struct SongArt {
  std::array<Pic, 3> backgrounds;
  std::array<std::array<Pic, 5>, Pads> pads;  // off, on, latched, effect, break
  std::array<Pic, 10> controls;
  std::array<Pic, 20> meterOn, meterOff;
  std::array<ButtonPic, 6> buttons;
  std::array<ButtonPic, 8> menuButtons;
};

// Both write their BMP files under `root` and return where they went; false in `ok`
// when a file could not be written.
TitleArt DrawTitle(const std::vector<SongDef>& songs, const std::string& root, bool& ok);
SongArt DrawSongScreen(const SongDef& song, const std::string& root, bool& ok);

}  // namespace demo
