/*
 * Copies the fields of loaded title, song and track objects into ordered JSON, then prints it with
 * short values kept on one line. TitleJson and SongJson build the whole tree from the smaller
 * helpers, and keys come out in the order they are added here. The inspect verb merges their
 * result into an object that already holds keys such as "kind" and "loadResult", so a field added
 * under one of those names would replace it. Stored text has to pass through Text, because dump()
 * throws on bytes that are not valid UTF-8.
 */
#include "tools/InspectJson.h"

#include <string>

#include "platform/Platform.h"

#include "song/Song.h"
#include "sound/Sample.h"
#include "title/Title.h"

namespace tool {

namespace {

constexpr size_t OneLineWidth = 128;

// Text in the files is Windows-1252.
Json Text(const std::string& stored) { return platform::Cp1252ToUtf8(stored); }

// The values are the four edges, not a position and a size: a picture 10 wide at x 5 gives 5 and
// 15 as left and right.
Json RectJson(const RECT& r) { return Json::array({r.left, r.top, r.right, r.bottom}); }

// An empty slot becomes null instead of being left out, so an entry's index in the JSON is still
// its slot number.
template <class Slots>
Json Pictures(const Slots& slots) {
  Json out = Json::array();
  for (const auto& slot : slots) out.push_back(PictureJson(slot.get()));
  return out;
}

// The count is separate from the array because TitleJson prints only the song rectangles that are
// in use.
template <class RectArray>
Json Rects(const RectArray& rects, size_t count) {
  Json out = Json::array();
  for (size_t i = 0; i < count; ++i) out.push_back(RectJson(rects[i]));
  return out;
}

// Walks the track's events from the start, which moves its read position; that is why the track
// functions take non-const references. The list ends at the first ReadEvent that does not return
// 0, and stays empty if Rewind fails. Each event lists three bytes, whatever its status.
Json EventsJson(CMemMidiFile& image) {
  Json events = Json::array();
  uint32_t time = 0;
  MidiMessage m;
  // Saved here and restored after the walk, so that inspecting a track does not change where its
  // next read starts.
  const size_t kept = image.GetPosition();
  if (image.Rewind() == 0) {
    while (image.ReadEvent(time, m) == 0) events.push_back({{"time", time}, {"bytes", {m.status, m.data1, m.data2}}});
  }
  image.SeekTo(kept);
  return events;
}

template <class T>
Json Array(const T* values, size_t count) {
  Json out = Json::array();
  for (size_t i = 0; i < count; ++i) out.push_back(values[i]);
  return out;
}

// Starts from the fields shared by all tracks and appends the pad's own, so a field added to
// TrackJson shows up here as well.
Json PadJson(CDirectionTrack& pad) {
  Json out = TrackJson(pad);
  out["name"] = Text(pad.name);
  out["padIndex"] = pad.padIndex;
  out["directionKind"] = pad.directionKind;
  out["dirSpare1"] = pad.dirSpare1;
  out["companionMode"] = pad.companionMode;
  out["dirSpare2"] = pad.dirSpare2;
  out["holdTime"] = pad.holdTime;
  out["gridTicks"] = pad.gridTicks;
  out["chordWindow"] = pad.chordWindow;
  out["phraseGap"] = pad.phraseGap;
  out["padLinks"] = Array(pad.padLinks, CDirectionTrack::PadCount);
  return out;
}

Json BreakJson(CBreakTrack& track) {
  Json out = TrackJson(track);
  out["silencesMain"] = track.silencesMain;
  out["silenceMask"] = Array(track.silenceMask, CBreakTrack::PadCount);
  out["breakSpare1"] = track.breakSpare1;
  out["breakSpare2"] = track.breakSpare2;
  return out;
}

Json SampleJson(const CSample& s) {
  return Json{{"blockSize", s.blockSize},
              {"baseRate", s.baseRate},
              {"loaded", s.loaded},
              {"dataSource", s.dataSource},
              {"channel", s.channel},
              {"lowKey", s.lowKey},
              {"highKey", s.highKey},
              {"rootKey", s.rootKey},
              {"keyed", s.keyed},
              {"dataLength", s.HeaderDword(CSample::DataLengthAt)},
              {"pan", s.HeaderDword(CSample::PanAt)},
              {"spare1", s.spare1},
              {"spare7", s.spare7}};
}

Json SamplesJson(const CObArray& samples) {
  Json out = Json::array();
  for (const CObject* element : samples) {
    const auto* sample = dynamic_cast<const CSample*>(element);
    // An element that is null or not a CSample prints as null, which keeps the later samples at
    // their own index.
    out.push_back(sample != nullptr ? SampleJson(*sample) : Json());
  }
  return out;
}

Json MidiDelayJson(const CMidiDelay& d) {
  return Json{{"effectDown", d.effectDown},     {"accentWindow", d.accentWindow},
              {"meterDecay", d.meterDecay},     {"spareWord", d.spareWord},
              {"spareFloat", d.spareFloat},     {"spareWords", Array(d.spareWords, CMidiDelay::SpareWordCount)},
              {"spareFlag", d.spareFlag},       {"pitchEnabled", d.pitchEnabled},
              {"pitch", d.pitch},               {"filePitch", d.filePitch}};
}

Json SongScreenJson(const CSongUI& ui) {
  return Json{{"backgrounds", Pictures(ui.backgrounds)},
              {"padOffImages", Pictures(ui.padOffImages)},
              {"padOnImages", Pictures(ui.padOnImages)},
              {"padLatchedImages", Pictures(ui.padLatchedImages)},
              {"padEffectImages", Pictures(ui.padEffectImages)},
              {"padBreakImages", Pictures(ui.padBreakImages)},
              {"controlImages", Pictures(ui.controlImages)},
              {"meterOnImages", Pictures(ui.meterOnImages)},
              {"meterOffImages", Pictures(ui.meterOffImages)},
              {"buttonDownImages", Pictures(ui.buttonDownImages)},
              {"buttonUpImages", Pictures(ui.buttonUpImages)},
              {"buttonRects", Rects(ui.buttonRects, ui.buttonRects.size())},
              {"menuButtonDownImages", Pictures(ui.menuButtonDownImages)},
              {"menuButtonUpImages", Pictures(ui.menuButtonUpImages)},
              {"menuButtonRects", Rects(ui.menuButtonRects, ui.menuButtonRects.size())}};
}

// --- Printing ----------------------------------------------------------------------------

void PrintIndented(std::ostream& out, const Json& value, int depth) {
  // The value is first written flat to learn its length. Nested values are written again at each
  // level that has to be split.
  const std::string flat = value.dump();
  // Scalars and empty containers are printed flat at any length. Others must fit with their
  // indent: at depth 2 a text of 126 characters stays on one line and one of 127 is split. The key
  // before the value and the comma after it are not counted.
  if (!value.is_structured() || value.empty() || flat.size() + size_t(depth) <= OneLineWidth) {
    out << flat;
    return;
  }
  const std::string inner(size_t(depth) + 1, ' ');
  const bool object = value.is_object();
  out << (object ? "{" : "[");
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The comma is written ahead of the next element, so none follows the last one.
    out << (first ? "\n" : ",\n") << inner;
    first = false;
    // Passing the key through Json adds the quotes and escapes. key() may be called only on an
    // object's iterator; on an array's it throws.
    if (object) out << Json(it.key()).dump() << ": ";
    PrintIndented(out, it.value(), depth + 1);
  }
  out << "\n" << std::string(size_t(depth), ' ') << (object ? "}" : "]");
}

}  // namespace

// Gives the size of the palette but neither its colours nor the pixels. A null picture gives a
// JSON null.
Json PictureJson(const CGraphic* picture) {
  if (picture == nullptr) return Json();
  return Json{{"x", picture->x},
              {"y", picture->y},
              {"width", picture->width},
              {"height", picture->height},
              {"valid", picture->valid},
              {"srcRect", RectJson(picture->srcRect)},
              {"destRect", RectJson(picture->destRect)},
              {"paletteEntries", picture->Palette().Entries().size()}};
}

// "length" and "capacity" are read from the image beside its events, so stored size and decoded
// content can be compared.
Json TrackJson(CTrack& track) {
  CMemMidiFile& image = track.memFile;
  return Json{{"midiChan", track.midiChan},
              {"looping", track.looping},
              {"loopLength", track.loopLength},
              {"forceChannel", track.forceChannel},
              {"velocityOffset", track.velocityOffset},
              {"noteOffsRing", track.noteOffsRing},
              {"flushRing", track.flushRing},
              {"recordLoaded", track.recordLoaded},
              {"memFile",
               {{"format", image.format},
                {"ntrks", image.ntrks},
                {"ppq", image.ppq},
                {"length", image.GetLength()},
                {"capacity", image.GetCapacity()},
                {"events", EventsJson(image)}}}};
}

Json TitleJson(const CTitle& t) {
  Json files = Json::array();
  // songCount is printed as stored, but the loop also stops at MaxSongs, so a count beyond the
  // array cannot read past its end. A zero or negative count gives an empty list.
  for (int i = 0; i < t.songCount && i < CTitle::MaxSongs; ++i) files.push_back(Text(t.songFiles[size_t(i)]));
  // The number of names actually listed, not songCount, bounds the rectangles and images below, so
  // the four song lists have equal lengths.
  const size_t songs = files.size();
  Json out{{"songCount", t.songCount}, {"titleName", Text(t.titleName)}, {"songFiles", files},
           {"songRects", Rects(t.songRects, songs)}};
  // Set before the loop so that a title with no songs still shows an empty array instead of
  // lacking the key.
  out["songImages"] = Json::array();
  out["songHighlightImages"] = Json::array();
  for (size_t i = 0; i < songs; ++i) {
    out["songImages"].push_back(PictureJson(t.songImages[i].get()));
    out["songHighlightImages"].push_back(PictureJson(t.songHighlightImages[i].get()));
  }
  out["buttonRects"] = Rects(t.buttonRects, t.buttonRects.size());
  out["buttonPressedImages"] = Pictures(t.buttonPressedImages);
  out["buttonReleasedImages"] = Pictures(t.buttonReleasedImages);
  out["confirmControlRects"] = Rects(t.confirmControlRects, t.confirmControlRects.size());
  out["confirmControlPressedImages"] = Pictures(t.confirmControlPressedImages);
  out["confirmControlReleasedImages"] = Pictures(t.confirmControlReleasedImages);
  out["mainScreenImage"] = PictureJson(t.mainScreenImage.get());
  out["alternateScreenImage"] = PictureJson(t.alternateScreenImage.get());
  out["confirmScreenImage"] = PictureJson(t.confirmScreenImage.get());
  out["loadingImage"] = PictureJson(t.loadingImage.get());
  return out;
}

// The inspect verb also calls this for a song whose loading failed, so nothing here may depend on
// loadComplete being set.
Json SongJson(CSong& song) {
  Json out{{"loadComplete", song.loadComplete},
           {"nameText1", Text(song.nameText1)},
           {"nameText2", Text(song.nameText2)},
           {"tempo", song.tempo},
           {"fileTempo", song.fileTempo},
           {"beatsPerBar", song.beatsPerBar},
           {"loopBars", song.loopBars},
           {"trackGainStep", song.trackGainStep},
           {"beatTicks", song.beatTicks},
           {"mainUntransposed", song.mainUntransposed},
           {"spareByte1", song.spareByte1},
           {"spareByte2", song.spareByte2},
           {"spareByte3", song.spareByte3}};
  out["mainTrack"] = TrackJson(song.mainTrack);
  out["breakTrack"] = BreakJson(song.breakTrack);
  out["companionTracks"] = Json::array();
  out["padTracks"] = Json::array();
  // One index fills both lists, so entry i of companionTracks and entry i of padTracks belong to
  // the same pad number.
  for (int i = 0; i < CSong::PadCount; ++i) {
    out["companionTracks"].push_back(TrackJson(song.companionTracks[i]));
    out["padTracks"].push_back(PadJson(song.padTracks[i]));
  }
  out["demoMix"] = TrackJson(song.demoMix);
  out["samples"] = SamplesJson(song.samples);
  out["midiDelay"] = MidiDelayJson(song.midiDelay);
  out["songScreen"] = SongScreenJson(song.songScreen);
  return out;
}

void PrintJson(std::ostream& out, const Json& value) {
  PrintIndented(out, value, 0);
  out << "\n";
}

}  // namespace tool
