// The image part of a bitmap file (everything after its 14-byte file header): the
// information header of either kind, the colour table, and the conversion of the pixel
// rows into a device bitmap as the host's DIB conversion makes it.
//
// The conversion comes in two steps, so a picture can be judged and given its memory
// when it is read and decoded only when it is first shown: Allocate decides from the
// header and the sizes alone whether the block converts and takes the pixels without
// touching them; Decode then writes every pixel.
//
// Every read stays inside the block handed in; a block that does not hold what its
// header promises gives no bitmap rather than a guess.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/UninitialisedAllocator.h"

namespace bitmapfile {

enum Compression : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

constexpr uint16_t FileType = 0x4D42;  // "BM"
constexpr size_t FileHeaderSize = 14;
constexpr uint32_t InfoHeaderSize = 40;
constexpr uint32_t CoreHeaderSize = 12;

// The total size of the bitmap file from its 14-byte file header; nothing unless the
// header is whole and its type is "BM".
std::optional<uint32_t> FileSize(std::span<const uint8_t> fileHeader);

// The fields of an information header. Sizes of 40 bytes and more (the later headers
// extend the 40-byte layout) are read with the 40-byte layout; only 12 is the old one.
struct Header {
  uint32_t size = 0;
  bool core = false;  // 12-byte layout: WORD sizes, 3-byte colour entries
  int64_t width = 0;
  int64_t height = 0;    // rows, without the sign that marks top-down storage
  bool topDown = false;  // a negative height in the 40-byte layout
  uint16_t bitCount = 0;
  uint32_t compression = BI_RGB;
  uint32_t colourCount = 0;  // entries in the colour table
  uint32_t entrySize = 4;
  uint64_t tableOffset = 0;  // where the colour table starts in the block

  uint64_t PixelOffset() const { return tableOffset + uint64_t(colourCount) * entrySize; }
};

// 1 -> 2, 4 -> 16, 8 -> 256, anything else 0.
uint32_t ColourCountFromBits(uint16_t bitCount);

// The header at the start of `block`; nothing when the block is shorter than its
// header's layout or the header size is neither 12 nor at least 40.
std::optional<Header> ReadHeader(std::span<const uint8_t> block);

struct Colour {
  uint8_t red = 0, green = 0, blue = 0;
};

// Whether the colour table lies wholly inside the block.
inline bool HoldsColourTable(std::span<const uint8_t> block, const Header& header) {
  return header.PixelOffset() <= block.size();
}

// Entry i of a colour table the block holds.
inline Colour TableEntry(std::span<const uint8_t> block, const Header& header, uint32_t i) {
  const uint8_t* entry = block.data() + header.tableOffset + uint64_t(i) * header.entrySize;
  return Colour{entry[2], entry[1], entry[0]};
}

// The colour table; nothing when it does not lie wholly inside the block.
std::optional<std::vector<Colour>> ReadColourTable(std::span<const uint8_t> block, const Header& header);

// Left uninitialised when sized: the decoder writes every pixel, and the pages of a
// large picture not yet shown are never touched.
using PixelRows = std::vector<uint32_t, platform::UninitialisedAllocator<uint32_t>>;

// Pixels are 0xAARRGGBB, rows top to bottom, no padding.
struct DeviceBitmap {
  int width = 0;
  int height = 0;
  PixelRows pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The device bitmap the block's pixel data converts to, its pixels taken but not yet
// written; nothing where the conversion fails: an unsupported depth or compression, a
// size beyond what the fields or the block can hold, uncompressed rows the data does
// not cover, run-length data claiming more pixels than a real encoder makes of it or
// stored top down, or pixels that find no memory.
std::optional<DeviceBitmap> Allocate(std::span<const uint8_t> block, const Header& header);

// Writes every pixel of a bitmap Allocate made from this block and header. Pixels of
// 1, 4 and 8 bits go through the block's colour table (black past its end); 16, 24 and
// 32 bits are direct colour. Run-length pixels the codes leave out show colour 0.
void Decode(std::span<const uint8_t> block, const Header& header, DeviceBitmap& bitmap);

// How many bitmaps Decode has written in this process: a picture drawn again reuses
// its pixels, and a load decodes nothing.
uint64_t DecodedBitmaps();

// Both steps at once.
std::optional<DeviceBitmap> Convert(std::span<const uint8_t> block, const Header& header);

}  // namespace bitmapfile
