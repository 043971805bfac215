// Small bitmap files and picture records made in a few lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "title/Graphic.h"

struct BmpRecipe {
  uint32_t headerSize = 40;  // 12 writes the old layout
  int32_t width = 2;
  int32_t height = 2;  // negative: rows stored top down
  uint16_t bitCount = 8;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;      // the header's colour count field
  std::vector<uint8_t> masks;    // bytes from offset 40: inside a longer header, else after it
  std::vector<uint32_t> table;   // 0xRRGGBB entries
  std::vector<uint8_t> pixels;   // the pixel data as stored
};

// The whole file, its 14-byte header giving the true total size.
std::vector<uint8_t> MakeBmp(const BmpRecipe& recipe);
// Each row padded to a multiple of four bytes, in the order given.
std::vector<uint8_t> PaddedRows(const std::vector<std::vector<uint8_t>>& rows);

// A w x h picture of one colour (0xRRGGBB), 8 bits per pixel with a one-entry table.
std::vector<uint8_t> SolidBmp(int w, int h, uint32_t rgb);

// WORD x, WORD y, then the file: a picture record as titles and songs embed it.
std::vector<uint8_t> PictureRecord(uint16_t x, uint16_t y, const std::vector<uint8_t>& file);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// An object's record through the archive writer, and loaded back through the reader.
std::vector<uint8_t> Stored(CObject& object);
void LoadRecord(CObject& object, const std::vector<uint8_t>& record);

// A picture loaded through the archive from the record.
std::unique_ptr<CGraphic> LoadPicture(const std::vector<uint8_t>& record);

// A valid w x h picture at (x, y) whose every pixel has its own colour, ProbeColour.
std::unique_ptr<CGraphic> ProbePicture(int w, int h, uint16_t x = 0, uint16_t y = 0);
uint32_t ProbeColour(int x, int y);

// Framebuffer pixels that are not the fill colour.
constexpr uint32_t FillColour = 0xFF123456u;
platform::Framebuffer FilledScreen(int w = 640, int h = 480);
