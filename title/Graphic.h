// A picture of the title or song screen: a bitmap file embedded in a title or song
// record, placed at a stored position and drawn into the window's framebuffer placed,
// shifted, centred or scaled.
//
// Loading keeps the bitmap file (its only copy, stored back as it was), finds the
// colour table and takes the device bitmap's memory, which decides whether the picture
// is valid; the pixels are decoded from the kept file at their first use (a draw or
// Bitmap()) and the palette made at its first, so a load only reads and judges.
//
// On a true-colour screen every picture shows with its own palette: the device bitmap
// holds resolved colours and the palette only travels with the picture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "archive/Object.h"
#include "platform/Platform.h"
#include "title/BitmapFile.h"

using RECT = platform::Rect;

constexpr uint8_t PC_NOCOLLAPSE = 4;

struct PALETTEENTRY {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
};

// A logical palette; empty until CreatePalette.
class CPalette {
 public:
  // False (and nothing made) for an empty entry list.
  bool CreatePalette(std::vector<PALETTEENTRY> entries);
  void DeleteObject() { entries_.clear(); }
  bool IsCreated() const { return !entries_.empty(); }
  const std::vector<PALETTEENTRY>& Entries() const { return entries_; }

 private:
  std::vector<PALETTEENTRY> entries_;
};

using HPALETTE = const CPalette*;

struct DrawPosition {
  int32_t x = 0;
  int32_t y = 0;
};

struct ScaleFactors {
  float sx = 1.0f;
  float sy = 1.0f;
};

class CGraphic : public CObject {
  DECLARE_SERIAL(CGraphic)

 public:
  CGraphic() = default;
  ~CGraphic() override = default;

  // The record: WORD x, WORD y, the 14-byte file header, the rest of the bitmap file as
  // a raw block. A bad or short bitmap leaves the picture empty and raises nothing;
  // archive errors for x and y pass through.
  void Serialize(CArchive& ar) override;

  // The same as loading a record holding (x, y, file): for building titles and songs.
  void SetBitmapFile(uint16_t atX, uint16_t atY, const std::vector<uint8_t>& file);
  // The bitmap file as it was read (at least the 14 header bytes when stored).
  std::span<const uint8_t> BitmapFileImage() const { return fileImage_; }

  // Selects and realizes the palette as the foreground palette. The framebuffer is
  // true colour, where every picture already shows with its own colours: nothing to map.
  void RealizePalette(platform::Framebuffer& window) const;
  // Every drawing copies srcRect of the bitmap into a rectangle worked out for it, never
  // changing x, y or destRect; none draws without a bitmap. Unequal sizes stretch
  // nearest pixel (COLORONCOLOR); pixels outside the framebuffer are clipped.
  void Draw(platform::Framebuffer& window) const;
  void DrawAt(platform::Framebuffer& window, int32_t dx, int32_t dy) const;
  // Centred where the window is larger than the picture, else at the stored position.
  DrawPosition DrawCentered(platform::Framebuffer& window) const;
  // Enlarged to the window, each factor at least 1.0.
  ScaleFactors DrawStretched(platform::Framebuffer& window) const;
  void DrawScaled(platform::Framebuffer& window, float sx, float sy) const;
  // Left and top edges inside, right and bottom outside.
  bool HitTest(int32_t px, int32_t py) const { return destRect.Contains(px, py); }
  bool IsValid() const { return valid != 0; }
  // The device bitmap, its pixels decoded at the first call; null exactly when the
  // picture is not valid.
  const bitmapfile::DeviceBitmap* Bitmap() const;
  // Whether the pixels have been decoded yet.
  bool IsDecoded() const { return decoded_; }
  // The picture's own palette, made from the kept file's colour table at the first
  // call; empty for a picture without a whole colour table.
  const CPalette& Palette() const;
  // The palette, or null for a picture without a whole colour table.
  HPALETTE PaletteHandle() const { return hasPalette_ ? &Palette() : nullptr; }

  RECT srcRect;
  RECT destRect;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t valid = 0;

 private:
  void Clear();
  void LoadBitmapFile(CArchive& ar);
  void StoreBitmapFile(CArchive& ar) const;
  std::span<const uint8_t> Image() const;
  void PrepareBitmap();
  void MakePalette() const;
  void Blit(platform::Framebuffer& window, const RECT& dest) const;
  void CopyRows(platform::Framebuffer& window, const RECT& dest, int32_t x0, int32_t x1, int32_t y0, int32_t y1) const;

  platform::UninitialisedBytes fileImage_;  // written by the read before it is used
  mutable std::optional<bitmapfile::DeviceBitmap> bitmap_;  // its pixels written at the first use
  mutable bool decoded_ = false;
  bool hasPalette_ = false;
  mutable CPalette palette_;
};
