/*
 * Builds a whole TOML document in one string stream and writes it to disk at the end. Order in the
 * stream matters: a TOML key belongs to the last table header above it, so the helpers append keys
 * straight after the header that they or their caller wrote. MIDI parts and samples go to files of
 * their own while their tables are being written, and a failure there is remembered in the
 * writer's flag and joined with the result of the manifest's own write. The title manifest finds
 * each song by the path the song writer uses, songs/ID.toml under the same root.
 */
#include "demo/Manifests.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace demo {

namespace {

namespace fs = std::filesystem;

// Makes a TOML basic string. The quote and the backslash get a backslash in front, so
// songs\nightbus.sng comes out as "songs\\nightbus.sng". Other characters are copied as they are,
// so the text must be a single line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// `up` leads from the manifest's folder back to the root: "../" for songs/ID.toml, empty for
// demo.toml. Picture paths are therefore relative to the root in both cases.
std::string PicText(const Pic& p, const std::string& up) {
  return "{ bmp = " + Quoted(up + p.path) + ", x = " + std::to_string(p.x) + ", y = " + std::to_string(p.y) + " }";
}

std::string RectText(const std::array<int, 4>& r) {
  return "[" + std::to_string(r[0]) + ", " + std::to_string(r[1]) + ", " + std::to_string(r[2]) + ", " +
         std::to_string(r[3]) + "]";
}

// The prefix is plain text because std::showbase together with std::uppercase would print 0X, and
// TOML accepts only a lower-case 0x.
std::string Hex(int v) {
  std::ostringstream s;
  s << "0x" << std::uppercase << std::hex << v;
  return s.str();
}

bool WriteText(const fs::path& path, const std::string& text) {
  // An output stream does not make missing folders, so they must exist before it opens. Folders
  // already there are left alone.
  fs::create_directories(path.parent_path());
  // Binary mode keeps each "\n" a single byte on Windows too.
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

// Writes a song's part and its keys into `out` (the table header already written).
class SongWriter {
 public:
  // The song is held by reference and must outlive the writer; the root is kept as its own string.
  SongWriter(const SongDef& song, std::string root) : song_(song), root_(std::move(root)) {}

  // Goes false at the first part or sample that can't be written and stays so. Writing goes on, so
  // the rest of the manifest is still produced.
  bool ok = true;

  // Appends one track's keys under the header just written. `name` becomes the MIDI file's stem,
  // so it must differ between the tracks of a song: main, break, demo-mix, pad0, companion0 and so
  // on. Pass the song's own demoMix, not a copy, because the loop_length test further down
  // compares addresses.
  void Track(std::ostringstream& out, const TrackDef& t, const std::string& name) {
    if (t.inlineEvents) {
      out << "events = [\n";
      for (const Event& e : t.part.Events()) {
        // The casts matter: a uint8_t sent to a stream prints as a character, not as a number.
        out << "  [" << e.time << ", " << Hex(e.status) << ", " << int(e.data1) << ", " << int(e.data2) << "],\n";
      }
      out << "]\n";
    } else if (!t.part.Empty()) {
      // The file is opened under the root, but the key is read from songs/, hence the "../" added
      // below: pad 0 of nightbus gives midi = "../parts/nightbus/pad0.mid". An empty part that is
      // not inline gets neither file nor key.
      const std::string relative = "parts/" + song_.id + "/" + name + ".mid";
      fs::create_directories(fs::path(root_) / "parts" / song_.id);
      if (!WriteSmf((fs::path(root_) / relative).string(), t.part)) ok = false;
      out << "midi = " << Quoted("../" + relative) << "\n";
    }
    // A negative channel marks a part whose events carry channels of their own, such as the break,
    // so no single channel is written for it.
    if (t.channel < 0) {
      out << "force_channel = false\n";
    } else {
      out << "channel = " << t.channel << "\n";
    }
    // From here on keys appear only for values that differ from the plain case. Copper Sun, with
    // loop_bars 4, gets no loop_length on its pads, but its demo mix still gets 40 * 1920 = 76800.
    if (!t.looping) out << "looping = false\n";
    // With loop_bars the song sets every loop length at each start.
    if (t.loopLength != 0 && (song_.loopBars == 0 || &t == &song_.demoMix)) out << "loop_length = " << t.loopLength << "\n";
    if (t.velocityOffset != 0) out << "velocity_offset = " << t.velocityOffset << "\n";
    if (t.noteOffsRing) out << "note_offs_ring = true\n";
    if (t.flushRing) out << "flush_ring = true\n";
  }

  // `index` must lie within the song's pads; it is also what ties a pad to its numbered part
  // files.
  void Pad(std::ostringstream& out, int index) {
    const PadDef& p = song_.pads[size_t(index)];
    out << "\n[[pad]]\nindex = " << index << "\nname = " << Quoted(p.name) << "\n";
    Track(out, p.track, "pad" + std::to_string(index));
    out << "direction = " << Quoted(p.direction) << "\n";
    // 240 ticks, an eighth note, is the grid that is left unsaid.
    if (p.gridTicks != 240) out << "grid_ticks = " << p.gridTicks << "\n";
    if (!p.links.empty()) {
      out << "links = [";
      for (size_t i = 0; i < p.links.size(); ++i) out << (i ? ", " : "") << p.links[i];
      out << "]\n";
    }
    // The companion has to come last. After [pad.companion] each further key would belong to the
    // companion, so companion_mode, a key of the pad, is written before that header.
    if (!p.hasCompanion) return;
    out << "companion_mode = " << Quoted(p.companionMode) << "\n[pad.companion]\n";
    Track(out, p.companion, "companion" + std::to_string(index));
  }

  void Sample(std::ostringstream& out, const SampleDef& s) {
    out << "\n[[sample]]\nname = " << Quoted(s.name) << "\n";
    // A sample either brings its own wave, saved as a WAV file, or names another sample in
    // `shares` and writes no file: "sub" shares "bass".
    if (s.shares.empty()) {
      const std::string relative = "samples/" + song_.id + "/" + s.name + ".wav";
      fs::create_directories(fs::path(root_) / "samples" / song_.id);
      if (!WriteWav((fs::path(root_) / relative).string(), s.wave)) ok = false;
      out << "file = " << Quoted("../" + relative) << "\n";
    } else {
      out << "shares = " << Quoted(s.shares) << "\n";
    }
    out << "channel = " << s.channel << "\nkeys = [" << s.lowKey << ", " << s.highKey << "]\nroot_key = " << s.rootKey
        << "\n";
    if (s.keyed) out << "keyed = true\n";
    // Written in decimal: 0x7000 becomes 28672.
    if (s.pan != 0x8000) out << "pan = " << s.pan << "\n";
  }

 private:
  const SongDef& song_;
  std::string root_;
};

void Screen(std::ostringstream& out, const SongArt& art) {
  const std::string up = "../";
  out << "\n[screen]\nmain = " << PicText(art.backgrounds[0], up) << "\nalternate = " << PicText(art.backgrounds[1], up)
      << "\nmenu = " << PicText(art.backgrounds[2], up) << "\ncontrols = [\n";
  for (const Pic& c : art.controls) out << "  " << PicText(c, up) << ",\n";
  out << "]\n";
  // The order is that of the second index of art.pads: picture 0 of a pad goes under "off",
  // picture 4 under "break".
  static const char* const looks[5] = {"off", "on", "latched", "effect", "break"};
  for (int p = 0; p < Pads; ++p) {
    out << "\n[[screen.pad]]\nindex = " << p << "\n";
    for (int l = 0; l < 5; ++l) out << looks[l] << " = " << PicText(art.pads[size_t(p)][size_t(l)], up) << "\n";
  }
  // The count comes from meterOn alone, so meterOff must have at least as many pictures.
  for (size_t i = 0; i < art.meterOn.size(); ++i) {
    out << "\n[[screen.meter]]\non = " << PicText(art.meterOn[i], up) << "\noff = " << PicText(art.meterOff[i], up) << "\n";
  }
  // Generic so that the lists may be different containers of ButtonPic. The key picks the table:
  // "menu_button" gives [[screen.menu_button]].
  auto buttons = [&](const auto& list, const char* key) {
    for (const ButtonPic& b : list) {
      out << "\n[[screen." << key << "]]\nrect = " << RectText(b.rect) << "\ndown = " << PicText(b.down, up)
          << "\nup = " << PicText(b.up, up) << "\n";
    }
  };
  buttons(art.buttons, "button");
  buttons(art.menuButtons, "menu_button");
}

}  // namespace

bool WriteSongManifest(const SongDef& song, const SongArt& art, const std::string& root) {
  SongWriter w(song, root);
  std::ostringstream out;
  // These keys belong to the song as a whole, so they must stand before [main], the first table
  // header.
  out << "# " << song.title << ": made by dubrel-demo-gen; build with dubrel-tool build demo.toml\n"
      << "name = " << Quoted(song.title) << "\nsecond_name = " << Quoted(song.subtitle) << "\ntempo = " << song.tempo
      // The loops are made at the tempo: the song clock must keep it exactly.
      << "\ndivision = \"exact\"\nbeats_per_bar = 4\nloop_bars = " << song.loopBars << "\ngain_step = " << song.gainStep
      << "\nmain_untransposed = " << (song.mainUntransposed ? "true" : "false") << "\n\n[main]\n";
  w.Track(out, song.main, "main");
  out << "\n[break]\n";
  w.Track(out, song.breakTrack, "break");
  // Still inside [break]: Track opens no table of its own, so these keys join the ones it wrote.
  out << "silences_main = true\nsilence_pads = [";
  for (size_t i = 0; i < song.breakSilences.size(); ++i) out << (i ? ", " : "") << song.breakSilences[i];
  out << "]\n";
  for (int p = 0; p < Pads; ++p) w.Pad(out, p);
  out << "\n[demo_mix]\n";
  w.Track(out, song.demoMix, "demo-mix");
  for (const SampleDef& s : song.samples) w.Sample(out, s);
  out << "\n[effect]\npitch_enabled = true\npitch = " << song.effectPitch << "\n";
  Screen(out, art);
  // WriteText stands on the left of && so that the manifest is written even when a part or sample
  // failed; w.ok then still makes the result false.
  return WriteText(fs::path(root) / "songs" / (song.id + ".toml"), out.str()) && w.ok;
}

// The pictures and rectangles of the song entries are matched to songs by index, so entryRects,
// entries and highlights each need at least songs.size() elements.
bool WriteTitleManifest(const std::vector<SongDef>& songs, const TitleArt& art, const std::string& root) {
  std::ostringstream out;
  out << "# The bundled demo: made by dubrel-demo-gen.\n# dubrel-tool build demo.toml -o OUT\n\n[title]\n"
      << "name = \"Dubrel Demo\"\nmain = " << PicText(art.main, "") << "\nalternate = " << PicText(art.alternate, "")
      << "\nconfirm = " << PicText(art.confirm, "") << "\nloading = " << PicText(art.loading, "") << "\n";
  auto buttons = [&](const auto& list, const char* key) {
    for (const ButtonPic& b : list) {
      out << "\n[[title." << key << "]]\nrect = " << RectText(b.rect) << "\npressed = " << PicText(b.down, "")
          << "\nreleased = " << PicText(b.up, "") << "\n";
    }
  };
  buttons(art.buttons, "button");
  buttons(art.confirmControls, "confirm_control");
  for (size_t i = 0; i < songs.size(); ++i) {
    // The song file is named with a backslash, which Quoted doubles, while the manifest path uses
    // a forward slash.
    out << "\n[[song]]\nfile = " << Quoted("songs\\" + songs[i].id + ".sng") << "\nrect = " << RectText(art.entryRects[i])
        << "\nimage = " << PicText(art.entries[i], "") << "\nhighlight = " << PicText(art.highlights[i], "")
        << "\nmanifest = " << Quoted("songs/" + songs[i].id + ".toml") << "\n";
  }
  return WriteText(fs::path(root) / "demo.toml", out.str());
}

}  // namespace demo
