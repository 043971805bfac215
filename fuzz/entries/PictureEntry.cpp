// One embedded picture: read from its record, drawn every way the screens draw
// pictures, stored and read again.
#include <vector>

#include "archive/Archive.h"
#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FuzzEntries.h"
#include "title/Graphic.h"

namespace fuzzentry {

namespace {

// Null when the record's x and y are cut off; those are the record's only archive errors.
std::unique_ptr<CGraphic> ReadPicture(const uint8_t* data, size_t size) {
  auto picture = std::make_unique<CGraphic>();
  try {
    CArchive ar(data, size);
    picture->Serialize(ar);
  } catch (const CArchiveException&) {
    return nullptr;
  }
  return picture;
}

void DrawEveryWay(const CGraphic& picture, platform::Framebuffer& screen) {
  picture.RealizePalette(screen);
  picture.Draw(screen);
  picture.DrawAt(screen, -7, 5);
  picture.DrawAt(screen, 40, -300);
  picture.DrawCentered(screen);
  picture.DrawStretched(screen);
  picture.DrawScaled(screen, 0.5f, 2.0f);
  picture.DrawScaled(screen, 3.0f, 0.25f);
  picture.HitTest(picture.x, picture.y);
}

bool SamePicture(const CGraphic& a, const CGraphic& b) {
  if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height || a.valid != b.valid) return false;
  const bitmapfile::DeviceBitmap* bitmapA = a.Bitmap();
  const bitmapfile::DeviceBitmap* bitmapB = b.Bitmap();
  if ((bitmapA == nullptr) != (bitmapB == nullptr)) return false;
  if (bitmapA == nullptr) return true;
  return bitmapA->width == bitmapB->width && bitmapA->height == bitmapB->height && bitmapA->pixels == bitmapB->pixels;
}

// Storing writes the record as it was read, so reading that again gives the same picture.
std::string CheckRoundTrip(CGraphic& picture) {
  std::vector<uint8_t> stored;
  CArchive out(stored);
  picture.Serialize(out);
  const std::unique_ptr<CGraphic> again = ReadPicture(stored.data(), stored.size());
  if (again == nullptr) return "a stored picture could not be read back";
  if (!SamePicture(picture, *again)) return "a stored picture reads back as another picture";
  return {};
}

}  // namespace

std::string RunPictureRecord(const uint8_t* data, size_t size) {
  HeapMeter meter;
  const std::unique_ptr<CGraphic> picture = ReadPicture(data, size);
  if (picture == nullptr) return {};
  std::string broken = CheckHeap(meter, size, PictureBytesPerFileByte, "a picture record");
  platform::Framebuffer screen;
  screen.Resize(ScreenWidth, ScreenHeight);
  DrawEveryWay(*picture, screen);  // the first draw decodes the pixels
  if (picture->IsValid() && picture->Bitmap() == nullptr) broken = "a valid picture without a bitmap";
  if (broken.empty()) broken = CheckRoundTrip(*picture);
  return broken;
}

}  // namespace fuzzentry
