/*
 * Reads a TOML manifest into a TitleRecipe, checking values as it goes. ReadManifest handles the
 * title table, then each song entry, whose body stands either in the entry or in a manifest of its
 * own, and last compares the output names of all the songs. Mistakes go to one shared Diagnostics
 * and reading continues with a default or without the bad item, so that one run can report many of
 * them. A returned recipe therefore does not mean the manifest was good: the diagnostics decide
 * that. Finish on a table belongs after the last of its keys has been read.
 */
#include "tools/Manifest.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/Platform.h"

namespace tool {

// The position in the list is the number stored: "phrase" gives 5 and "one-shot" gives 7.
// Inserting or reordering names changes what existing manifests produce.
const std::array<const char*, 9> DirectionKindNames = {
    "plain",        "chord",         "chord-grid", "chord-window", "chord-window-grid",
    "phrase",       "phrase-grid",   "one-shot",   "one-shot-grid"};
// Positions are the stored numbers here too, so "lead-in" is 4. "none" must stay at 0, the value
// ReadPad takes to mean that no companion track is needed.
const std::array<const char*, 6> CompanionModeNames = {"none",   "along",   "alternate",
                                                       "silent", "lead-in", "lead-in-plain"};

namespace {

// These limits are the ranges of the 16-bit and 32-bit fields, and passing them to the readers is
// what keeps the narrowing casts below from losing digits.
constexpr int64_t MaxWord = 0xFFFF;
constexpr int64_t MaxDword = 0xFFFFFFFFLL;

// --- Small values --------------------------------------------------------------------

// Text stored in the files is Windows-1252; the manifest is UTF-8.
std::optional<std::string> FileText(ManifestTable& t, const std::string& key) {
  auto text = t.Text(key);
  if (!text) return std::nullopt;
  // Converting back and comparing reveals any character that was lost, whatever the converter put
  // in its place.
  const std::string stored = platform::Utf8ToCp1252(*text);
  if (platform::Cp1252ToUtf8(stored) != *text) {
    t.Error(key, "holds characters that Windows-1252 cannot store");
    return std::nullopt;
  }
  return stored;
}

// Returns nothing when there is no usable rectangle, and callers then keep their default. Has
// separates an absent key, reported here, from a value that was refused, which gets no second
// message.
std::optional<RectRecipe> ReadRect(ManifestTable& t, const std::string& key) {
  auto values = t.Integers(key, 0, MaxWord);
  if (!values) {
    if (!t.Has(key)) t.Error(key, "is missing: give [left, top, right, bottom]");
    return std::nullopt;
  }
  if (values->size() != 4) {
    t.Error(key, "must be [left, top, right, bottom]");
    return std::nullopt;
  }
  const auto& v = *values;
  // Equal edges pass, so an empty rectangle such as [10, 10, 10, 10] is accepted, while [10, 0, 5,
  // 20] is refused because 10 > 5.
  if (v[0] > v[2] || v[1] > v[3]) {
    t.Error(key, "right must not be left of left, nor bottom above top");
    return std::nullopt;
  }
  return RectRecipe{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3])};
}

// A picture: a BMP path placed at (x0, y0), or a table { bmp = "...", x = .., y = .. }.
PictureRecipe PictureFromNode(ManifestTable& t, const toml::node& node, const std::string& name, uint16_t x0,
                            uint16_t y0) {
  PictureRecipe picture;
  // Set before anything can go wrong, so that even a picture that could not be read knows its
  // file, line and name.
  picture.where = Place{t.File()->path, LineOf(node), name};
  if (const auto* path = node.as_string()) {
    return PictureRecipe{true, t.ResolvePath(path->get()), x0, y0, picture.where};
  }
  const auto* table = node.as_table();
  if (table == nullptr) {
    t.Report().Error(picture.where, name + ": a picture is \"FILE.bmp\" or { bmp = \"FILE.bmp\", x = .., y = .. }");
    return picture;
  }
  ManifestTable fields(t.File(), *table, name, t.Report());
  auto bmp = fields.Text("bmp");
  if (!bmp) {
    if (!fields.Has("bmp")) fields.ErrorHere("needs bmp = \"FILE.bmp\"");
  } else {
    // Only a bmp path makes the picture count as given. A table without one still has its position
    // read, but FillScreen treats the slot as empty.
    picture.given = true;
    picture.path = fields.ResolvePath(*bmp);
  }
  // The caller's corner is only the fallback: in a button whose rectangle starts at (40, 60), a
  // picture without x and y lands at (40, 60), and one with x = 0 lands at (0, 60).
  picture.x = static_cast<uint16_t>(fields.Integer("x", 0, MaxWord, x0));
  picture.y = static_cast<uint16_t>(fields.Integer("y", 0, MaxWord, y0));
  fields.Finish();
  return picture;
}

// An absent key gives an empty recipe and no message, because only the caller knows whether the
// picture is required. The root table has an empty name, so there the key stands alone in
// messages, without a leading dot.
PictureRecipe ReadPicture(ManifestTable& t, const std::string& key, uint16_t x0 = 0, uint16_t y0 = 0) {
  const toml::node* node = t.Node(key);
  if (node == nullptr) return PictureRecipe{};
  return PictureFromNode(t, *node, t.Name().empty() ? key : t.Name() + "." + key, x0, y0);
}

ButtonRecipe ReadButton(ManifestTable& t, const char* downKey, const char* upKey) {
  ButtonRecipe button;
  // The rectangle has to be read first, since its top left corner is the default position of both
  // pictures.
  if (auto rect = ReadRect(t, "rect")) button.rect = *rect;
  button.down = ReadPicture(t, downKey, button.rect.left, button.rect.top);
  button.up = ReadPicture(t, upKey, button.rect.left, button.rect.top);
  t.Finish();
  return button;
}

// Buttons in their order; those left out have an empty rectangle and no pictures.
template <size_t N>
void ReadButtons(ManifestTable& t, const std::string& key, std::array<ButtonRecipe, N>& buttons, const char* downKey,
                 const char* upKey) {
  auto tables = t.Tables(key);
  // Entries have no index: the first table is button 0, the second button 1. Extra ones are
  // reported, and the first N are still read so that their own mistakes show up in the same run.
  if (tables.size() > N) t.Error(key, "has " + std::to_string(tables.size()) + " entries; there are " + std::to_string(N));
  for (size_t i = 0; i < tables.size() && i < N; ++i) buttons[i] = ReadButton(tables[i], downKey, upKey);
}

// A kind given as a number or by its name.
std::optional<int16_t> NamedNumber(ManifestTable& t, const std::string& key, const char* const* names, size_t count) {
  // Gives nothing for an absent key or an unknown name; callers turn both into 0. For the
  // direction kinds, "chord-grid" and the number 2 have the same result. Names must match exactly,
  // including case.
  const toml::node* node = t.Node(key);
  if (node == nullptr) return std::nullopt;
  if (const auto* name = node->as_string()) {
    for (size_t i = 0; i < count; ++i) {
      if (name->get() == names[i]) return static_cast<int16_t>(i);
    }
    std::string known;
    for (size_t i = 0; i < count; ++i) known += std::string(i ? ", " : "") + names[i];
    t.Error(key, "unknown name \"" + name->get() + "\"; one of " + known + ", or 0.." + std::to_string(count - 1));
    return std::nullopt;
  }
  // Not a string, so the value is left to Integer, which gets the last valid index as its upper
  // limit.
  return static_cast<int16_t>(t.Integer(key, 0, int64_t(count) - 1, 0));
}

// --- Tracks --------------------------------------------------------------------------

std::vector<EventRecipe> ReadEvents(ManifestTable& t) {
  // A faulty event is reported and skipped, and the rest are still read, so the result holds just
  // the events that passed all the checks, in ascending time.
  std::vector<EventRecipe> events;
  const toml::node* node = t.Node("events");
  const auto* array = node != nullptr ? node->as_array() : nullptr;
  if (array == nullptr) {
    t.Error("events", "must be an array of [time, status, data1, data2]");
    return events;
  }
  const std::string name = t.Name() + ".events";
  for (const toml::node& entry : *array) {
    const Place at{t.File()->path, LineOf(entry)};
    const auto* fields = entry.as_array();
    std::array<int64_t, 4> v{};
    // Turns false at the first wrong field and ends the loop with it. It also guards the access to
    // fields, which is null when the entry is not an array.
    bool good = fields != nullptr && fields->size() == 4;
    for (size_t i = 0; good && i < 4; ++i) {
      const auto* value = (*fields)[i].as_integer();
      good = value != nullptr;
      if (good) v[i] = value->get();
    }
    if (!good) {
      t.Report().Error(at, name + ": every event is [time, status, data1, data2], whole numbers");
      continue;
    }
    // The time's limit applies in the song's ticks, once rescaled (FillPart).
    if (v[0] < 0 || v[0] > MaxDword) {
      t.Report().Error(at, name + ": time " + std::to_string(v[0]) + " is outside 0.." + std::to_string(MaxDword));
    } else if (!events.empty() && uint32_t(v[0]) < events.back().time) {
      // Equal times are allowed, so events on one tick keep their order. The comparison is with
      // the last accepted event: after 0 and 480, a time of 240 is refused and the next event is
      // again measured against 480. The range test has to come first, or the cast to 32 bits could
      // change the time.
      t.Report().Error(at, name + ": time " + std::to_string(v[0]) + " comes before the event ahead of it");
    } else if (v[1] < 0x80 || v[1] > 0xEF) {
      t.Report().Error(at, name + ": status " + std::to_string(v[1]) +
                               " is not a channel message (0x80..0xEF, 128..239)");
    } else if (v[2] < 0 || v[2] > 127 || v[3] < 0 || v[3] > 127) {
      t.Report().Error(at, name + ": data bytes must lie in 0..127");
    } else {
      // The line number stays with the event so that a check made after reading can still point to
      // it.
      events.push_back(EventRecipe{uint32_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3]), at.line});
    }
  }
  return events;
}

// The part and the stored settings; `extra` reads the keys of the derived track kinds.
TrackRecipe ReadTrackFields(ManifestTable& t) {
  // Does not call Finish, because breaks and pads have more keys to read from the same table; the
  // caller does it. "given" is set as soon as the table exists, even if none of its keys are
  // present.
  TrackRecipe track;
  track.given = true;
  track.where = t.Where();
  const bool hasMidi = t.Has("midi");
  const bool hasEvents = t.Has("events");
  // With both present the error is reported and midi is used. With neither, the track simply has
  // no part, and nothing is reported here.
  if (hasMidi && hasEvents) t.ErrorHere("give either midi or events, not both");
  if (hasMidi) {
    track.midiWhere = t.WhereKey("midi");
    track.midiWhere.what = t.Name() + ".midi";
    if (auto midi = t.Text("midi")) track.midiPath = t.ResolvePath(*midi);
  } else if (hasEvents) {
    track.where.what = t.Name() + ".events";
    track.events = ReadEvents(t);
    // Read only beside events. The fallback 0 lies outside the accepted range, so it cannot be
    // mistaken for a division that was written down.
    track.division = static_cast<int>(t.Integer("division", 1, MaxDivision, 0));
  }
  track.channel = static_cast<uint8_t>(t.Integer("channel", 0, 15, 0));
  track.looping = t.Flag("looping", true);
  track.loopLength = static_cast<uint32_t>(t.Integer("loop_length", 0, MaxDword, 0));
  track.forceChannel = t.Flag("force_channel", true);
  // The player adds the offset to 8-bit velocities: below 0 they wrap to full velocity.
  track.velocityOffset = static_cast<int16_t>(t.Integer("velocity_offset", 0, 127, 0));
  track.noteOffsRing = t.Flag("note_offs_ring", false);
  track.flushRing = t.Flag("flush_ring", false);
  return track;
}

// For tracks that have no keys beyond the common ones. Nothing is returned when the table is
// absent, and the caller's recipe then keeps its default, not marked as given.
std::optional<TrackRecipe> ReadTrack(ManifestTable& song, const std::string& key) {
  auto t = song.Table(key);
  if (!t) return std::nullopt;
  TrackRecipe track = ReadTrackFields(*t);
  t->Finish();
  return track;
}

// Turns a list of pad numbers into one byte per pad: [0, 3] sets entries 0 and 3. A number listed
// twice sets the same byte again. The limits passed to Integers are what keep the index inside the
// mask.
void ReadPadSet(ManifestTable& t, const std::string& key, std::array<uint8_t, PadCount>& mask) {
  auto pads = t.Integers(key, 0, PadCount - 1);
  if (!pads) return;
  for (int64_t pad : *pads) mask[size_t(pad)] = 1;
}

BreakRecipe ReadBreak(ManifestTable& song) {
  BreakRecipe brk;
  auto t = song.Table("break");
  // Without a [break] table the default recipe is returned, with a track that is not marked as
  // given.
  if (!t) return brk;
  brk.track = ReadTrackFields(*t);
  brk.silencesMain = t->Flag("silences_main", false);
  ReadPadSet(*t, "silence_pads", brk.silenceMask);
  t->Finish();
  return brk;
}

// Links name the pads that this pad stops when it starts, kept as one byte per pad like the
// silence mask.
void ReadPadLinks(ManifestTable& t, int pad, PadRecipe& recipe) {
  auto links = t.Integers("links", 0, PadCount - 1);
  if (!links) return;
  for (int64_t other : *links) {
    // Starting a pad would stop the pad itself right after starting it.
    if (other == pad) t.Error("links", "pad " + std::to_string(pad) + " cannot stop itself");
    recipe.padLinks[size_t(other)] = 1;
  }
}

void ReadPad(ManifestTable& t, std::array<PadRecipe, PadCount>& pads, std::set<int64_t>& seen) {
  auto index = t.OptionalInteger("index", 0, PadCount - 1);
  if (!index) {
    // The pad's other keys are not read: they belong to no pad, and are not unknown.
    if (!t.Has("index")) t.ErrorHere("needs index = 0..15");
    return;
  }
  // The table is still read after this message, so that its other mistakes are reported too.
  if (!seen.insert(*index).second) t.Error("index", "pad " + std::to_string(*index) + " is given twice");
  // The index alone chooses the slot, so pads can stand in any order in the manifest, and those
  // left out keep their default recipe.
  PadRecipe& pad = pads[size_t(*index)];
  pad.track = ReadTrackFields(t);
  if (auto name = FileText(t, "name")) pad.name = *name;
  pad.directionKind = NamedNumber(t, "direction", DirectionKindNames.data(), DirectionKindNames.size()).value_or(0);
  pad.companionMode =
      NamedNumber(t, "companion_mode", CompanionModeNames.data(), CompanionModeNames.size()).value_or(0);
  // The recipe's own value is passed as the fallback, so leaving the key out keeps the default set
  // there; the three keys after it work the same way.
  pad.holdTime = static_cast<uint32_t>(t.Integer("hold_time", 0, MaxDword, pad.holdTime));
  // The grid distance is taken modulo the grid: 0 would divide by zero.
  pad.gridTicks = static_cast<uint32_t>(t.Integer("grid_ticks", 1, MaxDword, pad.gridTicks));
  pad.chordWindow = static_cast<uint32_t>(t.Integer("chord_window", 0, MaxDword, pad.chordWindow));
  pad.phraseGap = static_cast<uint32_t>(t.Integer("phrase_gap", 0, MaxDword, pad.phraseGap));
  ReadPadLinks(t, int(*index), pad);
  if (auto companion = ReadTrack(t, "companion")) pad.companion = *companion;
  // Checked after the companion has been read. The reverse is not an error: a companion track may
  // be given while the mode is 0.
  if (pad.companionMode != 0 && !pad.companion.given) {
    t.Error("companion_mode", "needs a [companion] track");
  }
  t.Finish();
}

// --- Samples -------------------------------------------------------------------------

void ReadSampleSource(ManifestTable& t, SampleRecipe& sample, const std::map<std::string, size_t>& names,
                      size_t index) {
  const bool hasFile = t.Has("file");
  const toml::node* shares = t.Node("shares");
  // The two sides are equal when both keys are present and also when neither is, so this one test
  // demands exactly one of them.
  if (hasFile == (shares != nullptr)) t.ErrorHere("give either file (its own sound) or shares (another's)");
  if (hasFile) {
    sample.audioWhere = t.WhereKey("file");
    sample.audioWhere.what = t.Name() + ".file";
    if (auto file = t.Text("file")) sample.audioPath = t.ResolvePath(*file);
  }
  if (shares == nullptr) return;
  if (const auto* name = shares->as_string()) {
    // The map holds the samples read so far, including this one if it has a name, so a sample that
    // names itself is found here and is refused only by the last loop in ReadSamples.
    auto found = names.find(name->get());
    if (found == names.end()) {
      t.Error("shares", "no sample named \"" + name->get() + "\" stands before it");
    } else {
      sample.shares = found->second;
    }
  } else if (auto other = t.OptionalInteger("shares", 0, int64_t(index) - 1)) {
    // The upper limit is the sample just before this one. For sample 0 the range is 0..-1, which
    // holds no number, so the first sample cannot share by number.
    sample.shares = size_t(*other);
  }
}

SampleRecipe ReadSample(ManifestTable& t, std::map<std::string, size_t>& names, size_t index) {
  SampleRecipe sample;
  sample.where = t.Where();
  if (auto name = t.Text("name")) {
    sample.name = *name;
    // emplace leaves an existing entry alone, so after a repeated name, "shares" still finds the
    // first sample that had it.
    if (!names.emplace(*name, index).second) t.Error("name", "another sample is named \"" + *name + "\"");
  }
  ReadSampleSource(t, sample, names, index);
  sample.channel = static_cast<uint8_t>(t.Integer("channel", 0, 15, 0));
  if (auto keys = t.Integers("keys", 0, 127)) {
    // Equal keys are fine: [60, 60] is a sample for a single key. When "keys" is absent or
    // refused, the recipe's default range stays.
    if (keys->size() != 2) {
      t.Error("keys", "must be [low, high]");
    } else if ((*keys)[0] > (*keys)[1]) {
      t.Error("keys", "the range " + std::to_string((*keys)[0]) + ".." + std::to_string((*keys)[1]) +
                          " is empty: the low key is above the high key");
    } else {
      sample.lowKey = uint8_t((*keys)[0]);
      sample.highKey = uint8_t((*keys)[1]);
    }
  }
  sample.rootKey = static_cast<uint8_t>(t.Integer("root_key", 0, 127, sample.rootKey));
  sample.keyed = t.Flag("keyed", false);
  sample.pan = static_cast<uint16_t>(t.Integer("pan", 0, MaxWord, sample.pan));
  // Without this key baseRate keeps the recipe's default, which is why no fallback is passed.
  if (auto rate = t.OptionalInteger("rate", 1, 1000000)) sample.baseRate = uint32_t(*rate);
  if (t.Has("gain_db") && t.Has("shares")) {
    t.Error("gain_db", "a sample that shares another's sound plays it at the level the source was made at");
  }
  sample.gainDb = t.Number("gain_db", -60.0, 24.0, 0.0);
  t.Finish();
  return sample;
}

void ReadSamples(ManifestTable& song, SongRecipe& recipe) {
  std::map<std::string, size_t> names;
  auto tables = song.Tables("sample");
  // A recipe is added even for a faulty sample, so that recipe i, table i and the numbers used by
  // "shares" stay in step.
  for (size_t i = 0; i < tables.size(); ++i) recipe.samples.push_back(ReadSample(tables[i], names, i));
  // Shared data must be the source's own: the player follows no chains.
  for (size_t i = 0; i < recipe.samples.size(); ++i) {
    const auto& s = recipe.samples[i];
    // If sample 1 shares 0 and sample 2 shares 1, the error lands on sample 2. A sample that
    // shares itself is caught as well, because its source, being itself, has "shares" set.
    if (s.shares && recipe.samples[*s.shares].shares) {
      tables[i].Error("shares", "names a sample that itself shares another's data");
    }
  }
}

EffectRecipe ReadEffect(ManifestTable& song) {
  EffectRecipe effect;
  auto t = song.Table("effect");
  // Without an [effect] table the recipe's defaults stand; the keys that fall back on a recipe
  // field give the same value when only they are missing.
  if (!t) return effect;
  effect.pitchEnabled = t->Flag("pitch_enabled", false);
  effect.pitch = static_cast<int16_t>(t->Integer("pitch", -48, 48, 0));
  effect.accentWindow = static_cast<int32_t>(t->Integer("accent_window", 0, 240, effect.accentWindow));
  effect.meterDecay = static_cast<float>(t->Number("meter_decay", 0.0, 1.0, effect.meterDecay));
  t->Finish();
  return effect;
}

// --- The song screen ---------------------------------------------------------------

void ReadScreenPads(ManifestTable& screen, ScreenRecipe& recipe) {
  // These are the manifest's keys, and their order is the order of the look slots in a recipe's
  // pad. The list must stay LookCount long, since a missing name would be a null pointer passed on
  // as a key.
  static const char* const looks[ScreenRecipe::LookCount] = {"off", "on", "latched", "effect", "break"};
  // Counts the screen's pad tables apart from the song's own, so pad 3 may appear once in each.
  std::set<int64_t> seen;
  for (ManifestTable& t : screen.Tables("pad")) {
    auto index = t.OptionalInteger("index", 0, PadCount - 1);
    if (!index) {
      if (!t.Has("index")) t.ErrorHere("needs index = 0..15");
      continue;  // its looks belong to no pad, and are not unknown keys
    }
    if (!seen.insert(*index).second) {
      t.Error("index", "pad " + std::to_string(*index) + " is given twice");
    } else {
      // Reached only for the first table with this index, so a repeated one cannot replace the
      // pictures already read.
      for (int look = 0; look < ScreenRecipe::LookCount; ++look) recipe.pads[size_t(*index)][look] = ReadPicture(t, looks[look]);
    }
    t.Finish();
  }
}

template <size_t N>
void ReadPictureList(ManifestTable& t, const std::string& key, std::array<PictureRecipe, N>& slots) {
  const toml::node* node = t.Node(key);
  if (node == nullptr) return;
  const auto* array = node->as_array();
  // A list that is too long is refused as a whole, unlike buttons, where the first N are kept. A
  // shorter one leaves the remaining slots empty for FillScreen.
  if (array == nullptr || array->size() > N) {
    t.Error(key, "must be an array of at most " + std::to_string(N) + " pictures");
    return;
  }
  for (size_t i = 0; i < array->size(); ++i) {
    // The position goes into the name, so a message points to, say, controls[3] and not just to
    // the list.
    slots[i] = PictureFromNode(t, (*array)[i], t.Name() + "." + key + "[" + std::to_string(i) + "]", 0, 0);
  }
}

void ReadMeter(ManifestTable& screen, ScreenRecipe& recipe) {
  auto tables = screen.Tables("meter");
  if (tables.size() > recipe.meterOn.size()) screen.Error("meter", "has more than 20 segments");
  // A segment is numbered by its place in the manifest, and both of its pictures go under that
  // number.
  for (size_t i = 0; i < tables.size() && i < recipe.meterOn.size(); ++i) {
    recipe.meterOn[i] = ReadPicture(tables[i], "on");
    recipe.meterOff[i] = ReadPicture(tables[i], "off");
    tables[i].Finish();
  }
}

// Fills every slot the manifest left empty with the `fill` picture, or reports it: the
// player refuses a song with a missing picture.
void FillScreen(ManifestTable& screen, ScreenRecipe& recipe, const PictureRecipe& fill) {
  std::vector<std::string> missing;
  // Takes the slot by reference and copies the fill picture whole, position included, so all
  // filled slots show it at the same x and y.
  auto check = [&](PictureRecipe& slot, const std::string& name) {
    if (slot.given) return;
    if (fill.given) {
      slot = fill;
    } else {
      missing.push_back(name);
    }
  };
  // Must list the names in the order in which ReadScreen assigns the three backgrounds, or the
  // message would name the wrong picture.
  const char* const backgrounds[] = {"main", "alternate", "menu"};
  for (int i = 0; i < 3; ++i) check(recipe.backgrounds[i], backgrounds[i]);
  for (int p = 0; p < PadCount; ++p) {
    for (auto& look : recipe.pads[p]) check(look, "pad " + std::to_string(p));
  }
  for (auto& c : recipe.controls) check(c, "controls");
  for (size_t i = 0; i < recipe.meterOn.size(); ++i) {
    check(recipe.meterOn[i], "meter");
    check(recipe.meterOff[i], "meter");
  }
  for (auto& b : recipe.buttons) {
    check(b.down, "button");
    check(b.up, "button");
  }
  for (auto& b : recipe.menuButtons) {
    check(b.down, "menu_button");
    check(b.up, "menu_button");
  }
  if (missing.empty()) return;
  // One name can be added many times, such as a pad that lacks all five looks. unique drops only
  // neighbours, so the sort has to come first. It sorts as text, which puts "pad 10" ahead of "pad
  // 2".
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  std::string list;
  for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
  screen.ErrorHere("pictures missing for " + list + " (a song loads only with every picture; give fill = \"FILE.bmp\" for the rest)");
}

void ReadScreen(ManifestTable& song, ScreenRecipe& recipe) {
  auto screen = song.Table("screen");
  if (!screen) {
    song.ErrorHere("needs a [screen] table with the song's pictures");
    return;
  }
  const PictureRecipe fill = ReadPicture(*screen, "fill");
  recipe.backgrounds[0] = ReadPicture(*screen, "main");
  recipe.backgrounds[1] = ReadPicture(*screen, "alternate");
  recipe.backgrounds[2] = ReadPicture(*screen, "menu");
  ReadScreenPads(*screen, recipe);
  ReadPictureList(*screen, "controls", recipe.controls);
  ReadMeter(*screen, recipe);
  ReadButtons(*screen, "button", recipe.buttons, "down", "up");
  ReadButtons(*screen, "menu_button", recipe.menuButtons, "down", "up");
  // Has to follow all the readers above: only then is a slot that is still empty one that the
  // manifest left out.
  FillScreen(*screen, recipe, fill);
  screen->Finish();
}

// --- The song ------------------------------------------------------------------------

// division = 1..32767, or "exact".
void ReadSongDivision(ManifestTable& t, SongRecipe& song) {
  // Kept even when the key is absent, so that a later complaint about the division has a place to
  // point to.
  song.divisionWhere = t.WhereKey("division");
  const toml::node* node = t.Node("division");
  if (node == nullptr) return;
  if (const auto* text = node->as_string()) {
    if (text->get() == "exact") {
      song.division = ExactDivision;
    } else {
      t.Error("division", "is ticks per quarter note, 1.." + std::to_string(MaxDivision) + ", or \"exact\"");
    }
    return;
  }
  // Anything that is not a string is read as a number. An absent key has already returned above
  // and leaves the recipe's default.
  song.division = static_cast<int>(t.Integer("division", 1, MaxDivision, 0));
}

void ReadSongSettings(ManifestTable& t, SongRecipe& song) {
  // A name that is absent or cannot be stored leaves the field as it was.
  if (auto name = FileText(t, "name")) song.nameText1 = *name;
  if (auto name = FileText(t, "second_name")) song.nameText2 = *name;
  song.tempo = static_cast<float>(t.Number("tempo", 1.0, 999.0, 120.0));
  song.tempoWhere = t.WhereKey("tempo");
  ReadSongDivision(t, song);
  song.beatsPerBar = static_cast<uint16_t>(t.Integer("beats_per_bar", 1, 64, 4));
  song.loopBars = static_cast<uint16_t>(t.Integer("loop_bars", 0, 1024, 0));
  // The upper limit is one part in PadCount: with 16 pads it is 0.0625, and sixteen such steps add
  // up to 1.0.
  song.trackGainStep = static_cast<float>(t.Number("gain_step", 0.0, 1.0 / PadCount, 0.0));
  song.mainUntransposed = t.Flag("main_untransposed", false);
}

// Serves both forms of a song. For a body inside the title's entry, ReadSongEntry has already
// taken the file, rectangle and picture keys from the same table, so Finish at the end covers them
// too.
void ReadSongBody(ManifestTable& t, SongRecipe& song) {
  ReadSongSettings(t, song);
  if (auto main = ReadTrack(t, "main")) {
    song.mainTrack = *main;
  } else if (!t.Has("main")) {
    // Reached only when the key is absent.
    t.ErrorHere("needs a [main] track: its end ends a performance");
  }
  song.breakTrack = ReadBreak(t);
  std::set<int64_t> seen;
  for (ManifestTable& pad : t.Tables("pad")) ReadPad(pad, song.pads, seen);
  if (auto mix = ReadTrack(t, "demo_mix")) {
    song.demoMix = *mix;
    if (mix->loopLength == 0) {
      t.Error("demo_mix", "needs loop_length: the player refuses a demo mix whose loop length is 0 "
                          "(\"This song has no Demo mix!\")");
    }
  }
  ReadSamples(t, song);
  song.effect = ReadEffect(t);
  ReadScreen(t, song.screen);
  t.Finish();
}

// The song file name as the title holds it, and where it is written under the output.
bool ReadSongFileName(ManifestTable& entry, SongRecipe& song) {
  auto file = FileText(entry, "file");
  if (!file) {
    if (!entry.Has("file")) entry.ErrorHere("needs file = \"songs\\\\NAME.sng\"");
    return false;
  }
  std::string path = platform::Cp1252ToUtf8(*file);
  // The title keeps the name as written, in Windows-1252, while the output path is UTF-8 with
  // forward slashes: songs\groove.sng is written to songs/groove.sng.
  std::replace(path.begin(), path.end(), '\\', '/');
  // Counts as absolute when empty, when it starts with a slash, or when the second character is a
  // colon, as in a drive name.
  const bool absolute = path.empty() || path[0] == '/' || (path.size() > 1 && path[1] == ':');
  bool climbs = false;
  // Goes through the parts between slashes. A part that is ".." or empty is refused, but "..a" is
  // not. The loop runs while at equals the size so that the empty part after a trailing slash, as
  // in "songs/", is seen as well.
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (path.compare(at, end - at, "..") == 0 || end == at) climbs = true;
    at = end + 1;
  }
  if (absolute || climbs) {
    entry.Error("file", "must be a relative name inside the program folder, such as songs\\\\groove.sng");
    // Leaves outputPath unset, and CheckDistinctOutputs passes over songs without one.
    return false;
  }
  song.fileName = *file;
  song.outputPath = path;
  return true;
}

void ReadSongEntry(ManifestTable& entry, TitleRecipe& title, Diagnostics& diagnostics) {
  TitleEntryRecipe recipe;
  SongRecipe song;
  song.where = entry.Where();
  ReadSongFileName(entry, song);
  if (auto rect = ReadRect(entry, "rect")) recipe.rect = *rect;
  recipe.image = ReadPicture(entry, "image");
  recipe.highlight = ReadPicture(entry, "highlight");
  if (auto manifest = entry.Text("manifest")) {
    // Given the same diagnostics and input files as the title's manifest, so mistakes in either
    // file end up in one report.
    auto file = ParseManifestFile(entry.ResolvePath(*manifest), *entry.File()->files, diagnostics);
    if (file) {
      ManifestTable body(file, file->root, "", diagnostics);
      ReadSongBody(body, song);
    }
    // ReadSongBody finishes only the table it was given, here the separate file's root, so the
    // entry has to be finished on its own.
    entry.Finish();
  } else {
    ReadSongBody(entry, song);
  }
  // Both lists grow together, even after errors, so entry i describes song i and the numbers in
  // messages match the manifest.
  title.entries.push_back(recipe);
  title.songs.push_back(std::move(song));
}

// The program finds its files ignoring case, so two names that differ only in case are
// one file; and a name that is another's folder ("songs" and "songs\\a.sng") cannot be
// written beside it.
std::string OutputKey(std::string path) {
  // tolower is undefined for negative values, so the bytes are taken as unsigned char; UTF-8 names
  // can contain bytes above 127.
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return path;
}

// Expects keys from OutputKey. True when the names are equal or when the shorter is a folder of
// the longer: "songs" collides with "songs/a.sng" because a slash follows, but "songs/a" and
// "songs/ab.sng" do not collide.
bool Collide(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  return longer.compare(0, shorter.size(), shorter) == 0 &&
         (longer.size() == shorter.size() || longer[shorter.size()] == '/');
}

void CheckDistinctOutputs(const TitleRecipe& title, Diagnostics& diagnostics) {
  const std::string titleKey = OutputKey(TitleFilePath);
  std::vector<std::string> keys;
  for (size_t i = 0; i < title.songs.size(); ++i) {
    const std::string key = OutputKey(title.songs[i].outputPath);
    // Empty keys are stored too, so that keys[j] belongs to song j; the comparisons then skip
    // them.
    keys.push_back(key);
    if (key.empty()) continue;
    const std::string name = "song[" + std::to_string(i) + "].file: ";
    if (Collide(key, titleKey)) {
      diagnostics.Error(title.songs[i].where, name + title.songs[i].fileName + " would overwrite the title file " +
                                                  "(drivers\\spin.imc)");
      continue;
    }
    for (size_t j = 0; j < i; ++j) {
      if (keys[j].empty() || !Collide(key, keys[j])) continue;
      diagnostics.Error(title.songs[i].where, name + (key == keys[j] ? "song[" + std::to_string(j) + "] writes the same file"
                                                                    : "collides with song[" + std::to_string(j) + "].file, " +
                                                                          title.songs[j].fileName));
      // One report per song is enough: if three songs share a name, the second and the third are
      // each reported against the first.
      break;
    }
  }
}

void ReadTitle(ManifestTable& root, TitleRecipe& title) {
  auto t = root.Table("title");
  if (!t) {
    root.ErrorHere("needs a [title] table");
    return;
  }
  if (auto name = FileText(*t, "name")) title.titleName = *name;
  title.mainScreen = ReadPicture(*t, "main");
  // The main screen is the one picture the title must have; the others may stay empty, and there
  // is no fill picture here. Testing Has keeps a main picture that is present but faulty from
  // being reported as missing too.
  if (!title.mainScreen.given && !t->Has("main")) t->ErrorHere("needs main = \"FILE.bmp\": the main screen");
  title.alternateScreen = ReadPicture(*t, "alternate");
  title.confirmScreen = ReadPicture(*t, "confirm");
  title.loading = ReadPicture(*t, "loading");
  ReadButtons(*t, "button", title.buttons, "pressed", "released");
  ReadButtons(*t, "confirm_control", title.confirmControls, "pressed", "released");
  t->Finish();
}

}  // namespace

// Returns nothing only when the top manifest cannot be parsed. In other cases a recipe comes back
// even if errors were found, so callers have to look at the diagnostics before using it.
std::optional<TitleRecipe> ReadManifest(const std::string& path, const InputFiles& files, Diagnostics& diagnostics) {
  auto file = ParseManifestFile(path, files, diagnostics);
  if (!file) return std::nullopt;
  TitleRecipe title;
  ManifestTable root(file, file->root, "", diagnostics);
  ReadTitle(root, title);
  auto entries = root.Tables("song");
  if (entries.empty()) root.ErrorHere("needs at least one [[song]] entry");
  if (entries.size() > TitleRecipe::MaxSongs) root.Error("song", "a title holds at most 20 songs");
  // Entries past the limit are covered by the message above and are not read.
  for (size_t i = 0; i < entries.size() && i < TitleRecipe::MaxSongs; ++i) ReadSongEntry(entries[i], title, diagnostics);
  // Waits until all the songs are in the recipe, because the names are compared with each other.
  CheckDistinctOutputs(title, diagnostics);
  root.Finish();
  return title;
}

}  // namespace tool
