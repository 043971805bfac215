/*
 * Reads and writes the title record and paints its screens. Serialize handles both directions with
 * one sequence of calls, so that sequence is the record's layout. PaintTitle centres the main
 * picture and keeps the resulting corner in originX and originY, by which the other pictures are
 * then shifted. It therefore has to run before them, and again when the window's size changes.
 */
#include "title/Title.h"

#include "archive/Archive.h"

IMPLEMENT_SERIAL(CTitle, CObject, 1)

namespace {

// Four WORDs left, top, right, bottom; unsigned, widened without sign.
void ExchangeRect(CArchive& ar, RECT& r) {
  for (int32_t* side : {&r.left, &r.top, &r.right, &r.bottom}) {
    if (ar.IsLoading()) {
      *side = ar.ReadWord();
    } else {
      // Just the low 16 bits are stored; edges that came from a record fit unchanged.
      ar.WriteWord(static_cast<uint16_t>(*side));
    }
  }
}

// Loading makes a new picture in the slot before reading it, so a picture cut short
// is still owned by the title. Storing an empty slot writes an empty picture.
void ExchangePicture(CArchive& ar, CTitle::Picture& slot) {
  if (ar.IsLoading()) {
    slot = std::make_unique<CGraphic>();
    slot->Serialize(ar);
  } else if (slot) {
    slot->Serialize(ar);
  } else {
    // This writes two zero WORDs and a 14-byte zero header, 18 bytes in all. Reading it back gives
    // a picture without a bitmap, not an empty slot.
    CGraphic().Serialize(ar);
  }
}

}  // namespace

void CTitle::Serialize(CArchive& ar) {
  ar.Exchange(songCount);
  // The count bounds the loop over the song arrays below, so it is checked before any entry is
  // touched, when storing too.
  if (songCount > MaxSongs) throw CArchiveException(CArchiveException::badIndex, ar.GetFileName());
  ar.Exchange(titleName);
  for (int i = 0; i < songCount; ++i) {
    ExchangeRect(ar, songRects[i]);
    ar.Exchange(songFiles[i]);
    ExchangePicture(ar, songImages[i]);
    ExchangePicture(ar, songHighlightImages[i]);
  }
  // Unlike the songs, buttons and confirm controls have no count in the record: every slot is
  // present, used or not.
  for (int i = 0; i < ButtonCount; ++i) {
    ExchangeRect(ar, buttonRects[i]);
    ExchangePicture(ar, buttonPressedImages[i]);
    ExchangePicture(ar, buttonReleasedImages[i]);
  }
  for (int i = 0; i < ConfirmControlCount; ++i) {
    ExchangeRect(ar, confirmControlRects[i]);
    ExchangePicture(ar, confirmControlPressedImages[i]);
    ExchangePicture(ar, confirmControlReleasedImages[i]);
  }
  ExchangePicture(ar, mainScreenImage);
  ExchangePicture(ar, alternateScreenImage);
  ExchangePicture(ar, confirmScreenImage);
  ExchangePicture(ar, loadingImage);
}

// The result is 0 even when there are no songs, so users of selectedSong still have to ask
// HasSong.
void CTitle::RestoreSelection(int kept) { selectedSong = HasSong(kept) ? kept : 0; }

// --- Drawing ---------------------------------------------------------------------------

void CTitle::DrawAtOrigin(platform::Framebuffer& window, const Picture& picture) const {
  // The shift adds to the picture's stored position: one stored at (20, 30) with an origin of (80,
  // 60) lands at (100, 90).
  if (picture) picture->DrawAt(window, originX, originY);
}

void CTitle::PaintTitle(platform::Framebuffer& window) {
  if (mainScreenImage) {
    mainScreenImage->RealizePalette(window);
    // A main picture of 640 by 480 in a window of 800 by 600 gives the origin (80, 60). Without a
    // main picture the former origin stays.
    const DrawPosition origin = mainScreenImage->DrawCentered(window);
    originX = origin.x;
    originY = origin.y;
  }
  // With no song entries there is nothing to highlight.
  if (HasSong(selectedSong)) DrawAtOrigin(window, songHighlightImages[selectedSong]);
  alternateShown = 0;
  confirmShown = 0;
}

void CTitle::ShowScreen(platform::Framebuffer& window, const Picture& screen) {
  if (screen) screen->RealizePalette(window);
  DrawAtOrigin(window, screen);
}

void CTitle::ShowAlternateScreen(platform::Framebuffer& window) {
  ShowScreen(window, alternateScreenImage);
  // The flags change even when the screen has no picture, and at most one of the two is set after
  // any of these calls.
  alternateShown = 1;
  confirmShown = 0;
}

void CTitle::ShowConfirmScreen(platform::Framebuffer& window) {
  ShowScreen(window, confirmScreenImage);
  alternateShown = 0;
  confirmShown = 1;
}

// Both flags are left alone, so the loading picture does not count as a change of screen.
void CTitle::ShowLoadingImage(platform::Framebuffer& window) { ShowScreen(window, loadingImage); }

void CTitle::DrawButtonReleased(platform::Framebuffer& window, int i) const {
  if (i >= 0 && i < ButtonCount) DrawAtOrigin(window, buttonReleasedImages[i]);
}

void CTitle::DrawButtonPressed(platform::Framebuffer& window, int i) const {
  if (i >= 0 && i < ButtonCount) DrawAtOrigin(window, buttonPressedImages[i]);
}

void CTitle::DrawConfirmControlReleased(platform::Framebuffer& window, int i) const {
  if (i >= 0 && i < ConfirmControlCount) DrawAtOrigin(window, confirmControlReleasedImages[i]);
}

void CTitle::DrawConfirmControlPressed(platform::Framebuffer& window, int i) const {
  if (i >= 0 && i < ConfirmControlCount) DrawAtOrigin(window, confirmControlPressedImages[i]);
}

// The limit here is the loaded song count, not the array size; other indices draw nothing.
void CTitle::DrawSongNormal(platform::Framebuffer& window, int i) const {
  if (HasSong(i)) DrawAtOrigin(window, songImages[i]);
}

void CTitle::DrawSongHighlighted(platform::Framebuffer& window, int i) const {
  if (HasSong(i)) DrawAtOrigin(window, songHighlightImages[i]);
}
