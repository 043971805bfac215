/*
 * Builds bitmap files and picture records in memory, byte by byte, and passes objects through
 * archives to load or store them. MakeBmp turns a recipe into a file, PictureRecord puts a
 * position in front of it, and LoadPicture reads the result into a CGraphic. SolidBmp and
 * ProbePicture fill in recipes for common cases.
 */
#include "tests/title/BmpFixtures.h"

#include <fstream>
#include <iterator>

#include "archive/Archive.h"

namespace {

// Low byte first, as bitmap files store their numbers; bits above the sixteenth are dropped.
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void PutDword(std::vector<uint8_t>& out, uint32_t v) {
  PutWord(out, v & 0xFFFF);
  PutWord(out, v >> 16);
}

void PutInfoHeader(std::vector<uint8_t>& out, const BmpRecipe& s) {
  PutDword(out, s.headerSize);
  PutDword(out, uint32_t(s.width));
  PutDword(out, uint32_t(s.height));
  PutWord(out, 1);
  PutWord(out, s.bitCount);
  PutDword(out, s.compression);
  PutDword(out, uint32_t(s.pixels.size()));
  PutDword(out, 2835);
  PutDword(out, 2835);
  PutDword(out, s.coloursUsed);
  PutDword(out, 0);
  out.insert(out.end(), s.masks.begin(), s.masks.end());
  // Fills a longer header with zeros up to its stated size: 108 with 12 mask bytes gets 56. With a
  // size of 40 the masks simply follow the header and nothing is added.
  if (s.headerSize > 40 + s.masks.size()) out.resize(out.size() + (s.headerSize - 40 - s.masks.size()), 0);
}

// The 12-byte header has 16-bit width and height and no compression or colour count, so those
// recipe fields have no effect here.
void PutCoreHeader(std::vector<uint8_t>& out, const BmpRecipe& s) {
  PutDword(out, 12);
  PutWord(out, uint32_t(s.width));
  PutWord(out, uint32_t(s.height));
  PutWord(out, 1);
  PutWord(out, s.bitCount);
}

}  // namespace

std::vector<uint8_t> MakeBmp(const BmpRecipe& recipe) {
  std::vector<uint8_t> body;
  if (recipe.headerSize == 12) {
    PutCoreHeader(body, recipe);
  } else {
    PutInfoHeader(body, recipe);
  }
  for (uint32_t rgb : recipe.table) {
    body.push_back(uint8_t(rgb));
    body.push_back(uint8_t(rgb >> 8));
    body.push_back(uint8_t(rgb >> 16));
    // Colours take three bytes after the 12-byte header and four after the longer ones.
    if (recipe.headerSize != 12) body.push_back(0);
  }
  body.insert(body.end(), recipe.pixels.begin(), recipe.pixels.end());
  std::vector<uint8_t> file{'B', 'M'};
  PutDword(file, uint32_t(body.size() + 14));
  PutDword(file, 0);
  // The pixels come last, so they start where the rest of the body ends: a 40-byte header and two
  // colours give 14 + 40 + 8 = 62.
  PutDword(file, uint32_t(14 + body.size() - recipe.pixels.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

std::vector<uint8_t> PaddedRows(const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> out;
  for (const auto& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    // Rows end on a multiple of four bytes: 5 bytes get 3 zeros, and the outer % 4 keeps a row of
    // 8 from getting 4 more.
    out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
  }
  return out;
}

std::vector<uint8_t> SolidBmp(int w, int h, uint32_t rgb) {
  BmpRecipe recipe;
  recipe.width = w;
  recipe.height = h;
  recipe.coloursUsed = 1;
  recipe.table = {rgb};
  // One byte per pixel, with rows rounded up to four bytes: a width of 5 takes 8. Every index is
  // 0, the single colour in the table.
  recipe.pixels.assign(size_t((w + 3) / 4 * 4) * size_t(h), 0);
  return MakeBmp(recipe);
}

std::vector<uint8_t> PictureRecord(uint16_t x, uint16_t y, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> out;
  PutWord(out, x);
  PutWord(out, y);
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> Stored(CObject& object) {
  std::vector<uint8_t> out;
  CArchive ar(out);
  object.Serialize(ar);
  return out;
}

void LoadRecord(CObject& object, const std::vector<uint8_t>& record) {
  // An archive made from a pointer and a size reads, while one made from a vector writes, so the
  // same Serialize call loads here and stores in Stored.
  CArchive ar(record.data(), record.size());
  object.Serialize(ar);
}

std::unique_ptr<CGraphic> LoadPicture(const std::vector<uint8_t>& record) {
  auto picture = std::make_unique<CGraphic>();
  LoadRecord(*picture, record);
  return picture;
}

// Gives each pixel a colour of its own for coordinates up to 4095, so a misplaced pixel shows
// where it came from. At x 300, y 520 the parts are 44, 8 and 1 | 2 << 4 = 33.
uint32_t ProbeColour(int x, int y) {
  return platform::Rgb(uint8_t(x), uint8_t(y), uint8_t((x >> 8) | ((y >> 8) << 4)));
}

std::unique_ptr<CGraphic> ProbePicture(int w, int h, uint16_t x, uint16_t y) {
  BmpRecipe recipe;
  recipe.width = w;
  recipe.height = h;
  recipe.bitCount = 24;
  recipe.coloursUsed = 1;  // a colour table makes direct colour valid
  recipe.table = {0};
  std::vector<std::vector<uint8_t>> rows;
  // A bitmap with a positive height stores its bottom row first, so the rows are made from the
  // last to the first.
  for (int row = h - 1; row >= 0; --row) {
    std::vector<uint8_t> bytes;
    for (int col = 0; col < w; ++col) {
      const uint32_t c = ProbeColour(col, row);
      bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    rows.push_back(std::move(bytes));
  }
  recipe.pixels = PaddedRows(rows);
  return LoadPicture(PictureRecord(x, y, MakeBmp(recipe)));
}

platform::Framebuffer FilledScreen(int w, int h) {
  platform::Framebuffer fb;
  fb.Resize(w, h);
  // Gives every pixel the same known value, so a later change to any of them can be seen.
  std::fill(fb.pixels.begin(), fb.pixels.end(), FillColour);
  return fb;
}
