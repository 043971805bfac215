/*
 * Draws shapes and text into a buffer of palette indices and encodes it as an 8-bit BMP. All
 * drawing ends in Set or Fill, which clip at the edges, so shapes may hang over the canvas; At
 * does not check, so its callers must stay inside. Indices turn into real colours only in
 * WriteBmp, which builds the colour table from PaletteEntry and takes the pixels from Rle8 or
 * Rows. Both encoders emit the bottom row first, to match the positive height in the header.
 */
#include "demo/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace demo {

namespace {

struct Glyph {
  char c;
  // Text reads columns 0 to 4 of all seven rows, so a new glyph needs seven strings of five
  // characters.
  const char* rows[7];
};

// 5x7 capitals, digits and the punctuation the screens use; '#' is a set pixel.
constexpr Glyph Font[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'<', {"   # ", "  #  ", " #   ", "#    ", " #   ", "  #  ", "   # "}},
    {'>', {" #   ", "  #  ", "   # ", "    #", "   # ", "  #  ", " #   "}},
    {'=', {"     ", "     ", "#####", "     ", "#####", "     ", "     "}},
    {'#', {" # # ", " # # ", "#####", " # # ", "#####", " # # ", " # # "}},
    {'&', {" ##  ", "#  # ", "# #  ", " #   ", "# # #", "#  # ", " ## #"}},
    {'*', {"     ", "# # #", " ### ", "#####", " ### ", "# # #", "     "}},
};

const Glyph* FindGlyph(char c) {
  // Lower case shares the capitals' glyphs. A character without a glyph, such as a space, gives
  // null, and Text then leaves a gap.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : Font) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// The palette: hue ramps from near black to a light tint.
struct Rgb {
  uint8_t r, g, b;
};

// The order must match the Hue enum, because a hue's number is its position here.
constexpr Rgb HueBase[16] = {
    {200, 200, 210}, {40, 90, 230},  {20, 200, 230}, {20, 170, 150}, {40, 200, 70},  {170, 230, 40},
    {250, 220, 40},  {250, 140, 30}, {235, 50, 50},  {230, 40, 200}, {150, 60, 230}, {80, 60, 200},
    {160, 100, 60},  {250, 120, 170}, {110, 180, 250}, {220, 190, 140},
};

Rgb PaletteEntry(int index) {
  // The index must be 0 to 255: its upper four bits pick the hue and its lower four the shade.
  // Index 35 is hue 2 at shade 3.
  const Rgb base = HueBase[index / 16];
  const double s = (index % 16) / 15.0;
  // Shades 0 to 10 scale the base colour up from 6%, and 11 to 15 blend it towards white by up to
  // 80%. A channel of 200 is about 12 at shade 0, and one of 40 reaches about 212 at shade 15.
  auto mix = [s](uint8_t c) {
    // Dark shades fall to near black, the lightest approach white.
    const double v = s < 0.7 ? c * (0.06 + s / 0.7 * 0.94) : c + (255 - c) * (s - 0.7) / 0.3 * 0.8;
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  return {mix(base.r), mix(base.g), mix(base.b)};
}

// BMP fields are stored low byte first; anything above the low 16 bits is dropped here, and Put32
// sends the upper half separately.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Encoded runs only: (count, index) pairs, then end of line, and end of bitmap.
std::vector<uint8_t> Rle8(const Canvas& c) {
  std::vector<uint8_t> out;
  for (int y = c.Height() - 1; y >= 0; --y) {
    int x = 0;
    while (x < c.Width()) {
      const uint8_t v = c.At(x, y);
      // A run holds at least one pixel, since a count of 0 marks an escape code, and at most 255,
      // to fit a byte. A row of 600 equal pixels becomes runs of 255, 255 and 90.
      int run = 1;
      while (x + run < c.Width() && run < 255 && c.At(x + run, y) == v) ++run;
      out.push_back(uint8_t(run));
      out.push_back(v);
      x += run;
    }
    out.push_back(0);
    // After the 0, a second 0 ends a line and a 1 ends the bitmap. The row at y 0 is written last,
    // so it gets the 1.
    out.push_back(y == 0 ? 1 : 0);
  }
  return out;
}

std::vector<uint8_t> Rows(const Canvas& c) {
  // BMP rows are padded to a multiple of four bytes: a width of 10 gives 12, and a width of 8
  // stays 8.
  const int stride = (c.Width() + 3) & ~3;
  std::vector<uint8_t> out;
  for (int y = c.Height() - 1; y >= 0; --y) {
    for (int x = 0; x < stride; ++x) out.push_back(x < c.Width() ? c.At(x, y) : 0);
  }
  return out;
}

}  // namespace

// Both sizes are widened before multiplying, so the product is not limited to int. Neither may be
// negative, as it would turn into a huge count.
Canvas::Canvas(int width, int height, uint8_t fill)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height), fill) {}

void Canvas::Set(int x, int y, uint8_t c) {
  if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
}

void Canvas::Fill(int x, int y, int w, int h, uint8_t c) {
  // Clipping the loop bounds once lets the inner writes go unchecked. With x -3 and w 5, only
  // columns 0 and 1 are painted; a zero or negative size paints nothing.
  for (int j = std::max(0, y); j < std::min(height_, y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(width_, x + w); ++i) pixels_[size_t(j) * size_t(width_) + size_t(i)] = c;
  }
}

void Canvas::Frame(int x, int y, int w, int h, uint8_t c, int thickness) {
  // The border lies inside the rectangle and grows inwards. The corners are painted twice, which
  // does no harm with a single colour.
  Fill(x, y, w, thickness, c);
  Fill(x, y + h - thickness, w, thickness, c);
  Fill(x, y, thickness, h, c);
  Fill(x + w - thickness, y, thickness, h, c);
}

void Canvas::RoundBox(int x, int y, int w, int h, int r, uint8_t c) {
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      // dx and dy measure how far a pixel reaches into a corner zone, and are 0 outside it. With w
      // 10 and r 3, columns 0 to 2 give 3, 2, 1 and columns 7 to 9 give 1, 2, 3. The outermost
      // corner then has 9 + 9 = 18, more than 9, and is skipped.
      const int dx = i < r ? r - i : (i >= w - r ? i - (w - r - 1) : 0);
      const int dy = j < r ? r - j : (j >= h - r ? j - (h - r - 1) : 0);
      if (dx * dx + dy * dy <= r * r) Set(x + i, y + j, c);
    }
  }
}

void Canvas::Disc(int cx, int cy, int r, uint8_t c) {
  for (int j = -r; j <= r; ++j) {
    for (int i = -r; i <= r; ++i) {
      // The centre pixel counts too, so the disc is 2r + 1 pixels across and a radius of 0 draws
      // one pixel.
      if (i * i + j * j <= r * r) Set(cx + i, cy + j, c);
    }
  }
}

void Canvas::Ring(int cx, int cy, int r, int thickness, uint8_t c) {
  // The inner edge is excluded: r 5 and thickness 2 give 9, so along an axis the pixels at
  // distance 4 and 5 are drawn. Thickness should not exceed r, because the square of a negative
  // difference grows again.
  const int inner = (r - thickness) * (r - thickness);
  for (int j = -r; j <= r; ++j) {
    for (int i = -r; i <= r; ++i) {
      const int d = i * i + j * j;
      if (d <= r * r && d > inner) Set(cx + i, cy + j, c);
    }
  }
}

void Canvas::VerticalRamp(int x, int y, int w, int h, int hue, int top, int bottom) {
  for (int j = 0; j < h; ++j) {
    // Both end shades are reached: 12 to 4 over five rows gives 12, 10, 8, 6, 4. The max avoids
    // dividing by zero for a single row, which takes the top shade.
    const int shade = top + (bottom - top) * j / std::max(1, h - 1);
    Fill(x, y + j, w, 1, Colour(hue, shade));
  }
}

void Canvas::Line(int x0, int y0, int x1, int y1, uint8_t c) {
  // Stepping along the longer axis leaves no gaps, and both end points are drawn.
  const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
  for (int s = 0; s <= steps; ++s) {
    // Multiplying before dividing keeps the slope: from (0,0) to (4,2), y runs 0, 0, 1, 1, 2.
    // Equal end points give zero steps and one pixel.
    Set(x0 + (x1 - x0) * s / std::max(1, steps), y0 + (y1 - y0) * s / std::max(1, steps), c);
  }
}

int Canvas::Text(int x, int y, const std::string& text, uint8_t c, int scale) {
  int at = x;
  for (char ch : text) {
    if (const Glyph* g = FindGlyph(ch)) {
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (g->rows[row][col] == '#') Fill(at + col * scale, y + row * scale, scale, scale, c);
        }
      }
    }
    // Five glyph columns plus one blank one. The advance is outside the glyph test, so unknown
    // characters take up room too.
    at += 6 * scale;
  }
  return at - x;
}

int Canvas::TextWidth(const std::string& text, int scale) {
  // Leaves out the gap after the last character, which Text includes in its result: three
  // characters at scale 2 measure 34 here and 36 there.
  return text.empty() ? 0 : int(text.size()) * 6 * scale - scale;
}

void Canvas::CentredText(int cx, int y, const std::string& text, uint8_t c, int scale) {
  Text(cx - TextWidth(text, scale) / 2, y, text, c, scale);
}

void Canvas::ShadowText(int x, int y, const std::string& text, uint8_t c, uint8_t shadow, int scale) {
  // The shadow goes first so that the text covers it. Its offset is half the scale but at least
  // one pixel: 1 at scale 1, 2 at scale 4.
  Text(x + std::max(1, scale / 2), y + std::max(1, scale / 2), text, shadow, scale);
  Text(x, y, text, c, scale);
}

Canvas Canvas::Crop(int x, int y, int w, int h) const {
  // The new canvas starts filled with index 0, and that is what remains where the rectangle
  // reaches past the source.
  Canvas out(w, h);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      if (x + i >= 0 && y + j >= 0 && x + i < width_ && y + j < height_) out.Set(i, j, At(x + i, y + j));
    }
  }
  return out;
}

bool Canvas::WriteBmp(const std::string& path, bool rle) const {
  // Encoding comes first because the header stores the encoded size.
  const std::vector<uint8_t> pixels = rle ? Rle8(*this) : Rows(*this);
  // The pixels start after the 14-byte file header, the 40-byte info header and 256 colours of
  // four bytes each, at byte 1078.
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, offset + uint32_t(pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, uint32_t(width_));
  Put32(out, uint32_t(height_));
  Put16(out, 1);
  Put16(out, 8);
  // Compression 1 means RLE8 and 0 means plain rows, so this must agree with the encoder chosen
  // above.
  Put32(out, rle ? 1 : 0);
  Put32(out, uint32_t(pixels.size()));
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 256);
  Put32(out, 0);
  for (int i = 0; i < 256; ++i) {
    const Rgb e = PaletteEntry(i);
    // Table entries are stored as blue, green, red and a zero byte.
    out.insert(out.end(), {e.b, e.g, e.r, 0});
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The close stands first so that the file is closed even after a short write; in the other order
  // && would skip it.
  return std::fclose(f) == 0 && written;
}

}  // namespace demo
