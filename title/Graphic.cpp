/*
 * Loads a picture record, keeps its bitmap file as bytes and copies the picture into a framebuffer
 * at a computed rectangle. Loading runs from Serialize through LoadBitmapFile to PrepareBitmap,
 * which is reached only with a whole block and sets the rectangles, hasPalette_ and bitmap_.
 * Pixels and palette entries are worked out later from fileImage_ by const methods that write
 * mutable members, so those bytes must not change while either is still to be made. The drawing
 * methods differ in the rectangle they pass; Blit clips it and picks a row copy or a stretch.
 */
#include "title/Graphic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "archive/Archive.h"

IMPLEMENT_SERIAL(CGraphic, CObject, 9)

namespace {

// Products of coordinates and factors, truncated toward zero as the integer
// conversion does; values beyond the coordinate range are held at its ends.
int32_t Truncate(float value) {
  // std::clamp would let NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(value)) return 0;
  constexpr float lowest = static_cast<float>(std::numeric_limits<int32_t>::min());
  constexpr float highest = 2147483520.0f;  // the largest float below 2^31
  // Clamped before the cast, because converting a float outside the integer's range is undefined:
  // -3.7 gives -3, 3e9 gives 2147483520.
  return static_cast<int32_t>(std::clamp(value, lowest, highest));
}

float Factor(int32_t windowSide, int32_t pictureEnd) {
  // An end at or left of zero gives no usable ratio and counts as 1.0. A window of 640 and an end
  // of 320 give 2.0; an end of 800 gives 0.8, which the next line raises to 1.0.
  const float f = pictureEnd > 0 ? static_cast<float>(windowSide) / static_cast<float>(pictureEnd) : 1.0f;
  return f < 1.0f ? 1.0f : f;
}

}  // namespace

bool CPalette::CreatePalette(std::vector<PALETTEENTRY> entries) {
  entries_ = std::move(entries);
  return IsCreated();
}

// --- Loading and storing -----------------------------------------------------------

void CGraphic::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << x << y;
    StoreBitmapFile(ar);
    return;
  }
  // Cleared before the reads, so an archive error in x or y leaves an empty picture and not the
  // previous bitmap.
  Clear();
  ar >> x >> y;
  LoadBitmapFile(ar);
}

// Goes through a record in memory and Serialize, so a picture set here meets the same checks as
// one read from a title file.
void CGraphic::SetBitmapFile(uint16_t atX, uint16_t atY, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> record;
  CArchive out(record);
  out << atX << atY;
  out.Write(file.data(), file.size());
  CArchive in(record.data(), record.size());
  Serialize(in);
}

void CGraphic::Clear() {
  bitmap_.reset();
  // Must fall together with bitmap_: left true, it would make Bitmap() hand out the next file's
  // pixels undecoded.
  decoded_ = false;
  palette_.DeleteObject();
  hasPalette_ = false;
  srcRect = destRect = RECT{};
  width = height = 0;
  valid = 0;
  fileImage_.clear();
}

void CGraphic::LoadBitmapFile(CArchive& ar) {
  uint8_t header[bitmapfile::FileHeaderSize] = {};
  const size_t headerBytes = ar.Read(header, sizeof header);
  const auto total = bitmapfile::FileSize(std::span<const uint8_t>(header, headerBytes));
  if (!total || *total < bitmapfile::FileHeaderSize) {
    // The bytes read are kept even when unusable; StoreBitmapFile writes them back, filled up to a
    // whole header.
    fileImage_.assign(header, header + headerBytes);
    return;
  }
  // Cannot wrap, since smaller totals have returned above.
  const uint64_t blockSize = *total - bitmapfile::FileHeaderSize;
  // A block longer than the rest of the stream takes that rest and stays empty.
  const bool whole = blockSize <= ar.BytesLeft();
  // Bounded by what the stream still holds, so a huge size in the header does not cause a huge
  // allocation.
  const size_t wanted = static_cast<size_t>(whole ? blockSize : ar.BytesLeft());
  fileImage_.resize(sizeof header + wanted);
  std::copy(header, header + sizeof header, fileImage_.begin());
  // Pictures smaller than the default buffer come through the archive's buffer, so a
  // song's many small pictures arrive in a few large reads; larger ones skip the copy.
  uint8_t* block = fileImage_.data() + sizeof header;
  const size_t got = wanted < CArchive::LoadBufferSize ? ar.Read(block, wanted) : ar.ReadRawBlock(block, wanted);
  fileImage_.resize(sizeof header + got);
  if (whole && got == wanted) PrepareBitmap();
}

void CGraphic::StoreBitmapFile(CArchive& ar) const {
  ar.Write(fileImage_.data(), fileImage_.size());
  // A picture that never held a file stores a header that reads back as empty.
  const uint8_t zeros[bitmapfile::FileHeaderSize] = {};
  if (fileImage_.size() < sizeof zeros) ar.Write(zeros, sizeof zeros - fileImage_.size());
}

// The image part of the kept file: everything after its file header.
std::span<const uint8_t> CGraphic::Image() const {
  // Needs at least the header's bytes in fileImage_. That holds for each caller: PrepareBitmap
  // runs after a whole header was stored, the others only once bitmap_ or hasPalette_ is set.
  return std::span<const uint8_t>(fileImage_).subspan(bitmapfile::FileHeaderSize);
}

void CGraphic::PrepareBitmap() {
  const auto header = bitmapfile::ReadHeader(Image());
  // Size and rectangles are set from any readable header, so HitTest works from them even when the
  // picture turns out not valid.
  if (header) {
    width = static_cast<uint16_t>(header->width);
    height = static_cast<uint16_t>(header->height);
  }
  srcRect = RECT{0, 0, width, height};
  destRect = RECT{x, y, x + width, y + height};
  // Without a whole colour table the picture is not valid.
  if (!header || header->colourCount == 0 || !bitmapfile::HoldsColourTable(Image(), *header)) return;
  // Set before the allocation is tried: a picture whose pixels cannot be used still offers its
  // palette.
  hasPalette_ = true;
  bitmap_ = bitmapfile::Allocate(Image(), *header);
  valid = bitmap_ ? 1 : 0;
}

const bitmapfile::DeviceBitmap* CGraphic::Bitmap() const {
  if (bitmap_ && !decoded_) {
    // The header is dereferenced unchecked because bitmap_ exists only if these same bytes gave
    // one before.
    bitmapfile::Decode(Image(), *bitmapfile::ReadHeader(Image()), *bitmap_);
    decoded_ = true;
  }
  return bitmap_ ? &*bitmap_ : nullptr;
}

const CPalette& CGraphic::Palette() const {
  if (hasPalette_ && !palette_.IsCreated()) MakePalette();
  return palette_;
}

void CGraphic::MakePalette() const {
  const std::span<const uint8_t> image = Image();
  const auto header = bitmapfile::ReadHeader(image);
  // hasPalette_ implies a header with at least one colour, so the palette counts as created
  // afterwards and is built once.
  std::vector<PALETTEENTRY> entries(header->colourCount);
  for (uint32_t i = 0; i < header->colourCount; ++i) {
    const bitmapfile::Colour c = bitmapfile::TableEntry(image, *header, i);
    entries[i] = PALETTEENTRY{c.red, c.green, c.blue, PC_NOCOLLAPSE};
  }
  palette_.CreatePalette(std::move(entries));
}

// --- Drawing ---------------------------------------------------------------------------

void CGraphic::RealizePalette(platform::Framebuffer& window) const { (void)window; }

void CGraphic::Blit(platform::Framebuffer& window, const RECT& dest) const {
  const bitmapfile::DeviceBitmap* bitmap = Bitmap();
  if (!bitmap) return;
  // In 64 bits, as the difference of two extreme 32-bit edges would overflow.
  const int64_t dw = int64_t(dest.right) - dest.left, dh = int64_t(dest.bottom) - dest.top;
  const int64_t sw = srcRect.Width(), sh = srcRect.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // srcRect is a public member, so it is checked at each draw; the copying below indexes the
  // bitmap by it.
  if (srcRect.left < 0 || srcRect.top < 0 || srcRect.right > bitmap->width || srcRect.bottom > bitmap->height) return;
  const int32_t x0 = std::max(dest.left, 0), x1 = std::min(dest.right, window.width);
  const int32_t y0 = std::max(dest.top, 0), y1 = std::min(dest.bottom, window.height);
  if (dw == sw && dh == sh) {
    CopyRows(window, dest, x0, x1, y0, y1);
    return;
  }
  for (int32_t py = y0; py < y1; ++py) {
    // Measured from dest.top and not from the clipped y0, so clipping does not shift the picture.
    // Two source rows over five give 0, 0, 0, 1, 1; the result stays below sh because the offset
    // is below dh.
    const int64_t sy = srcRect.top + (int64_t(py) - dest.top) * sh / dh;
    for (int32_t px = x0; px < x1; ++px) {
      const int64_t sx = srcRect.left + (int64_t(px) - dest.left) * sw / dw;
      window.At(px, py) = bitmap->At(int(sx), int(sy));
    }
  }
}

// The same size both sides: whole rows, no stretching.
void CGraphic::CopyRows(platform::Framebuffer& window, const RECT& dest, int32_t x0, int32_t x1, int32_t y0,
                        int32_t y1) const {
  // With nothing visible across, x0 may lie outside the framebuffer and must not be used to
  // address it.
  if (x0 >= x1) return;
  for (int32_t py = y0; py < y1; ++py) {
    // Reads bitmap_ directly, relying on Blit having decoded it. With dest.top at -3, window row 0
    // takes the fourth source row.
    const uint32_t* from = &bitmap_->pixels[size_t(srcRect.top + py - dest.top) * bitmap_->width];
    std::copy(from + (srcRect.left + x0 - dest.left), from + (srcRect.left + x1 - dest.left), &window.At(x0, py));
  }
}

void CGraphic::Draw(platform::Framebuffer& window) const { Blit(window, destRect); }

void CGraphic::DrawAt(platform::Framebuffer& window, int32_t dx, int32_t dy) const {
  Blit(window, RECT{destRect.left + dx, destRect.top + dy, destRect.right + dx, destRect.bottom + dy});
}

DrawPosition CGraphic::DrawCentered(platform::Framebuffer& window) const {
  // Each axis decides for itself: a window 640 wide centres a 320 picture at 160, while equal
  // sides use the stored position.
  const DrawPosition at{window.width > width ? (window.width - width) / 2 : x,
                        window.height > height ? (window.height - height) / 2 : y};
  Blit(window, RECT{at.x, at.y, at.x + width, at.y + height});
  return at;
}

ScaleFactors CGraphic::DrawStretched(platform::Framebuffer& window) const {
  const ScaleFactors f{Factor(window.width, destRect.right), Factor(window.height, destRect.bottom)};
  // The top left corner stays put and only the far edges scale. With x 10, right edge 330 and a
  // window of 660, the factor is 2.0 and the picture covers 10 to 660.
  Blit(window, RECT{x, y, Truncate(float(destRect.right) * f.sx), Truncate(float(destRect.bottom) * f.sy)});
  return f;
}

void CGraphic::DrawScaled(platform::Framebuffer& window, float sx, float sy) const {
  if (sx == 1.0f && sy == 1.0f) {
    Draw(window);
    return;
  }
  // Edges are scaled, not sizes, so pictures that share an edge still meet: at 1.5 an edge at 101
  // becomes 151 for both.
  Blit(window, RECT{Truncate(float(x) * sx), Truncate(float(y) * sy), Truncate(float(destRect.right) * sx),
                    Truncate(float(destRect.bottom) * sy)});
}
