#include "title/BitmapFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace bitmapfile {
namespace {

constexpr uint32_t Black = 0xFF000000u;
constexpr int64_t MaxSide = 0xFFFF;  // the picture's width and height are WORDs
// An encoded run makes at most 255 pixels from 2 bytes; an RLE picture with more
// pixels per data byte than that cannot come from a real encoder.
constexpr uint64_t MaxRlePixelsPerByte = 128;

std::atomic<uint64_t> decodedBitmaps{0};

uint16_t Word(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

uint32_t Dword(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
         (uint32_t(b[at + 3]) << 24);
}

uint32_t Argb(const Colour& c) { return Black | (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue; }

Header CoreHeader(std::span<const uint8_t> block) {
  Header h;
  h.size = CoreHeaderSize;
  h.core = true;
  h.width = Word(block, 4);
  h.height = Word(block, 6);
  h.bitCount = Word(block, 10);
  h.colourCount = ColourCountFromBits(h.bitCount);
  h.entrySize = 3;
  h.tableOffset = CoreHeaderSize;
  return h;
}

Header InfoHeader(std::span<const uint8_t> block, uint32_t size) {
  Header h;
  h.size = size;
  h.width = static_cast<int32_t>(Dword(block, 4));
  const int64_t height = static_cast<int32_t>(Dword(block, 8));
  h.topDown = height < 0;
  h.height = std::llabs(height);
  h.bitCount = Word(block, 14);
  h.compression = Dword(block, 16);
  const uint32_t used = Dword(block, 32);
  h.colourCount = used != 0 ? used : ColourCountFromBits(h.bitCount);
  h.entrySize = 4;
  // The three channel masks of a 40-byte header stand before its colour table; the
  // longer headers hold them at the same offset inside themselves.
  const bool masksFollow = h.compression == BI_BITFIELDS && size == InfoHeaderSize;
  h.tableOffset = uint64_t(size) + (masksFollow ? 12 : 0);
  return h;
}

bool HasSupportedFormat(const Header& h) {
  switch (h.bitCount) {
    case 1: return h.compression == BI_RGB;
    case 4: return h.compression == BI_RGB || h.compression == BI_RLE4;
    case 8: return h.compression == BI_RGB || h.compression == BI_RLE8;
    case 24: return h.compression == BI_RGB;
    case 16:
    case 32: return !h.core && (h.compression == BI_RGB || h.compression == BI_BITFIELDS);
    default: return false;
  }
}

bool IsRle(const Header& h) { return h.compression == BI_RLE4 || h.compression == BI_RLE8; }

bool FitsFields(const Header& h) { return h.width >= 1 && h.width <= MaxSide && h.height >= 1 && h.height <= MaxSide; }

uint64_t RowStride(const Header& h) { return ((uint64_t(h.width) * h.bitCount + 31) / 32) * 4; }

// --- Direct colour ------------------------------------------------------------------

struct Masks {
  uint32_t red = 0, green = 0, blue = 0;
};

std::optional<Masks> DirectMasks(std::span<const uint8_t> block, const Header& h) {
  if (h.compression == BI_BITFIELDS) {
    if (block.size() < InfoHeaderSize + 12) return std::nullopt;
    return Masks{Dword(block, 40), Dword(block, 44), Dword(block, 48)};
  }
  if (h.bitCount == 16) return Masks{0x7C00, 0x03E0, 0x001F};
  return Masks{0xFF0000, 0x00FF00, 0x0000FF};
}

uint32_t Channel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t max = mask >> shift;
  const uint64_t v = (value & mask) >> shift;
  return static_cast<uint32_t>((v * 255 + max / 2) / max);
}

uint32_t DirectColour(uint32_t value, const Masks& m) {
  return Black | (Channel(value, m.red) << 16) | (Channel(value, m.green) << 8) | Channel(value, m.blue);
}

// --- Uncompressed rows --------------------------------------------------------------

uint32_t IndexAt(const uint8_t* row, int x, uint16_t bits) {
  const uint64_t bit = uint64_t(x) * bits;
  const int shift = 8 - bits - int(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

uint32_t ValueAt(const uint8_t* row, int x, uint16_t bits) {
  const int bytes = bits / 8;
  const uint8_t* p = row + size_t(x) * bytes;
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint32_t(p[i]) << (8 * i);
  return value;
}

// Every index a row can hold, as its colour: the block's colour table for 1, 4 and 8
// bits per pixel, black past the end of the table.
std::array<uint32_t, 256> IndexTable(std::span<const uint8_t> block, const Header& h) {
  std::array<uint32_t, 256> table;
  table.fill(Black);
  const uint32_t count = std::min<uint32_t>(h.colourCount, uint32_t(table.size()));
  for (uint32_t i = 0; i < count; ++i) table[i] = Argb(TableEntry(block, h, i));
  return table;
}

void DecodeIndexedRow(const uint8_t* row, uint32_t* dest, int width, uint16_t bits,
                      const std::array<uint32_t, 256>& table) {
  if (bits == 8) {
    for (int x = 0; x < width; ++x) dest[x] = table[row[x]];
    return;
  }
  for (int x = 0; x < width; ++x) dest[x] = table[IndexAt(row, x, bits)];
}

void DecodeDirectRow(const uint8_t* row, uint32_t* dest, int width, uint16_t bits, const Masks& masks) {
  for (int x = 0; x < width; ++x) dest[x] = DirectColour(ValueAt(row, x, bits), masks);
}

void DecodeRows(std::span<const uint8_t> block, std::span<const uint8_t> data, const Header& h,
                DeviceBitmap& out) {
  const uint64_t stride = RowStride(h);
  const bool direct = h.bitCount > 8;
  const Masks masks = direct ? *DirectMasks(block, h) : Masks{};
  const std::array<uint32_t, 256> table = direct ? std::array<uint32_t, 256>{} : IndexTable(block, h);
  for (int y = 0; y < out.height; ++y) {
    const int stored = h.topDown ? y : out.height - 1 - y;
    const uint8_t* row = data.data() + stride * uint64_t(stored);
    uint32_t* dest = &out.pixels[size_t(y) * out.width];
    if (direct) {
      DecodeDirectRow(row, dest, out.width, h.bitCount, masks);
    } else {
      DecodeIndexedRow(row, dest, out.width, h.bitCount, table);
    }
  }
}

// --- Run-length encoded rows ----------------------------------------------------------

// `count` pixels alternating `even` and `odd` (one colour when both are), four to a
// store: the build does not vectorise a plain fill of 32-bit values, and runs are
// most of a run-length picture.
void FillPixels(uint32_t* dest, size_t count, uint32_t even, uint32_t odd) {
  const uint32_t four[4] = {even, odd, even, odd};
  size_t i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(dest + i, four, sizeof four);
  for (; i < count; ++i) dest[i] = four[i % 2];
}

// Decodes while the position stays inside the image and the codes inside the data;
// pixels a run would put beyond the end of a row are dropped. A run is a fill and an
// absolute run a copy through the colour table, both cut at the row's end once.
// Every pixel the codes skip (a delta, the rest of a line or of the image) gets
// colour 0 as the position passes it, so each pixel is written once.
class RleDecoder {
 public:
  RleDecoder(std::span<const uint8_t> data, bool fourBit, DeviceBitmap& out, const std::array<uint32_t, 256>& table)
      : data_(data), fourBit_(fourBit), out_(out), table_(table) {}

  void Run() {
    Codes();
    SkipToRow(uint64_t(out_.height));
  }

 private:
  void Codes() {
    while (pos_ + 2 <= data_.size()) {
      const uint8_t count = data_[pos_];
      const uint8_t value = data_[pos_ + 1];
      pos_ += 2;
      if (count != 0) {
        Repeat(count, value);
      } else if (!Escape(value)) {
        return;
      }
    }
  }

  // Row y counted from the bottom, as the codes count it.
  uint32_t* Row(uint64_t y) const { return out_.pixels.data() + size_t(uint64_t(out_.height) - 1 - y) * out_.width; }

  // Fills the rest of the current row and every row below `row` with colour 0.
  void SkipToRow(uint64_t row) {
    const uint64_t height = uint64_t(out_.height);
    if (y_ >= height) return;
    const size_t width = size_t(out_.width);
    FillPixels(Row(y_) + written_, width - written_, table_[0], table_[0]);
    const uint64_t end = std::min(row, height);
    if (end > y_ + 1) FillPixels(Row(end - 1), size_t(end - y_ - 1) * width, table_[0], table_[0]);
    y_ = row;
    written_ = 0;
  }

  // Where the next `count` pixels go, and how many of them fit in the row; moves on
  // by all of them.
  uint32_t* Take(size_t count, size_t& fits) {
    const uint64_t width = uint64_t(out_.width);
    fits = x_ < width ? static_cast<size_t>(std::min<uint64_t>(count, width - x_)) : 0;
    uint32_t* dest = nullptr;
    if (fits > 0) {
      uint32_t* row = Row(y_);
      FillPixels(row + written_, size_t(x_) - written_, table_[0], table_[0]);
      dest = row + x_;
      written_ = size_t(x_) + fits;
    }
    x_ += count;
    return dest;
  }

  void Repeat(uint8_t count, uint8_t value) {
    size_t fits = 0;
    uint32_t* dest = Take(count, fits);
    if (fourBit_) {
      FillPixels(dest, fits, table_[value >> 4], table_[value & 0x0F]);
    } else {
      FillPixels(dest, fits, table_[value], table_[value]);
    }
  }

  bool Escape(uint8_t code) {
    switch (code) {
      case 0:  // end of line
        SkipToRow(y_ + 1);
        x_ = 0;
        return y_ < uint64_t(out_.height);
      case 1:  // end of bitmap
        return false;
      case 2:  // delta
        if (pos_ + 2 > data_.size()) return false;
        x_ += data_[pos_];
        if (data_[pos_ + 1] != 0) SkipToRow(y_ + data_[pos_ + 1]);
        pos_ += 2;
        return y_ < uint64_t(out_.height);
      default:
        return Absolute(code);
    }
  }

  // Data that ends inside the run still gives the pixels it holds, then stops.
  bool Absolute(uint8_t count) {
    const size_t bytes = fourBit_ ? (size_t(count) + 1) / 2 : count;
    const size_t left = data_.size() - pos_;
    const size_t present = std::min<size_t>(count, fourBit_ ? 2 * left : left);
    size_t fits = 0;
    uint32_t* dest = Take(present, fits);
    const uint8_t* src = data_.data() + pos_;
    if (fourBit_) {
      for (size_t i = 0; i < fits; ++i) dest[i] = table_[i % 2 == 0 ? src[i / 2] >> 4 : src[i / 2] & 0x0F];
    } else {
      for (size_t i = 0; i < fits; ++i) dest[i] = table_[src[i]];
    }
    pos_ += bytes + (bytes % 2);  // absolute runs end on a 16-bit boundary
    return present == count;
  }

  std::span<const uint8_t> data_;
  bool fourBit_;
  DeviceBitmap& out_;
  const std::array<uint32_t, 256> table_;
  size_t pos_ = 0;
  uint64_t x_ = 0;
  uint64_t y_ = 0;       // counted from the bottom row
  size_t written_ = 0;  // pixels of row y_ written so far, from its left edge
};

// Whether the pixel data can make the picture its header describes.
bool DataCovers(std::span<const uint8_t> block, std::span<const uint8_t> data, const Header& h) {
  if (IsRle(h)) {
    // RLE rows are always stored bottom up.
    return !h.topDown && uint64_t(h.width) * uint64_t(h.height) <= MaxRlePixelsPerByte * data.size();
  }
  if (RowStride(h) * uint64_t(h.height) > data.size()) return false;
  return h.bitCount <= 8 || DirectMasks(block, h).has_value();
}

std::span<const uint8_t> PixelData(std::span<const uint8_t> block, const Header& h) {
  return block.subspan(static_cast<size_t>(h.PixelOffset()));
}

}  // namespace

uint32_t ColourCountFromBits(uint16_t bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

std::optional<uint32_t> FileSize(std::span<const uint8_t> fileHeader) {
  if (fileHeader.size() < FileHeaderSize || Word(fileHeader, 0) != FileType) return std::nullopt;
  return Dword(fileHeader, 2);
}

std::optional<Header> ReadHeader(std::span<const uint8_t> block) {
  if (block.size() < 4) return std::nullopt;
  const uint32_t size = Dword(block, 0);
  if (size == CoreHeaderSize && block.size() >= CoreHeaderSize) return CoreHeader(block);
  if (size >= InfoHeaderSize && block.size() >= InfoHeaderSize) return InfoHeader(block, size);
  return std::nullopt;
}

std::optional<std::vector<Colour>> ReadColourTable(std::span<const uint8_t> block, const Header& header) {
  if (!HoldsColourTable(block, header)) return std::nullopt;
  std::vector<Colour> colours(header.colourCount);
  for (uint32_t i = 0; i < header.colourCount; ++i) colours[i] = TableEntry(block, header, i);
  return colours;
}

std::optional<DeviceBitmap> Allocate(std::span<const uint8_t> block, const Header& header) {
  if (!HasSupportedFormat(header) || !FitsFields(header)) return std::nullopt;
  if (!HoldsColourTable(block, header)) return std::nullopt;
  if (!DataCovers(block, PixelData(block, header), header)) return std::nullopt;
  // A picture whose pixels find no memory is one that fails to convert.
  try {
    DeviceBitmap out;
    out.width = static_cast<int>(header.width);
    out.height = static_cast<int>(header.height);
    out.pixels.resize(static_cast<size_t>(header.width * header.height));
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void Decode(std::span<const uint8_t> block, const Header& header, DeviceBitmap& bitmap) {
  decodedBitmaps.fetch_add(1, std::memory_order_relaxed);
  const auto data = PixelData(block, header);
  if (IsRle(header)) {
    RleDecoder(data, header.compression == BI_RLE4, bitmap, IndexTable(block, header)).Run();
  } else {
    DecodeRows(block, data, header, bitmap);
  }
}

uint64_t DecodedBitmaps() { return decodedBitmaps.load(std::memory_order_relaxed); }

std::optional<DeviceBitmap> Convert(std::span<const uint8_t> block, const Header& header) {
  auto bitmap = Allocate(block, header);
  if (bitmap) Decode(block, header, *bitmap);
  return bitmap;
}

}  // namespace bitmapfile
