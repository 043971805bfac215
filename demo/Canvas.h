// 8-bit pictures for the demo: a canvas of palette indices drawn with simple shapes and
// a small built-in pixel font, written as BMP files with a colour table (RLE8 for the
// large screens, where long runs of one colour make them small).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// The one palette of every demo picture: 16 hues of 16 shades each. Colour(h, s) is
// hue h (0 grey, 1 blue ... 15 sand) at shade s (0 darkest, 15 lightest).
enum Hue : int {
  Grey = 0, Blue, Cyan, Teal, Green, Lime, Yellow, Orange,
  Red, Magenta, Purple, Indigo, Brown, Pink, Sky, Sand,
};
constexpr uint8_t Colour(int hue, int shade) {
  return static_cast<uint8_t>((hue & 15) * 16 + (shade < 0 ? 0 : shade > 15 ? 15 : shade));
}

class Canvas {
 public:
  Canvas(int width, int height, uint8_t fill = 0);

  int Width() const { return width_; }
  int Height() const { return height_; }
  uint8_t At(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
  void Set(int x, int y, uint8_t c);

  void Fill(int x, int y, int w, int h, uint8_t c);
  void Frame(int x, int y, int w, int h, uint8_t c, int thickness = 1);
  // A rectangle with rounded corners of radius r.
  void RoundBox(int x, int y, int w, int h, int r, uint8_t c);
  void Disc(int cx, int cy, int r, uint8_t c);
  void Ring(int cx, int cy, int r, int thickness, uint8_t c);
  // Rows from shade `top` to shade `bottom` of one hue.
  void VerticalRamp(int x, int y, int w, int h, int hue, int top, int bottom);
  void Line(int x0, int y0, int x1, int y1, uint8_t c);

  // Text in the 5x7 font, each font pixel `scale` pixels wide; unknown characters are
  // blanks. Returns the width drawn.
  int Text(int x, int y, const std::string& text, uint8_t c, int scale = 1);
  static int TextWidth(const std::string& text, int scale = 1);
  void CentredText(int cx, int y, const std::string& text, uint8_t c, int scale = 1);
  // Text with a one-pixel shadow below right.
  void ShadowText(int x, int y, const std::string& text, uint8_t c, uint8_t shadow, int scale = 1);

  // A copy of the rectangle (for pictures cut from a larger drawing).
  Canvas Crop(int x, int y, int w, int h) const;

  bool WriteBmp(const std::string& path, bool rle) const;

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace demo
