/*
 * Composes the demo songs from a small table of recipes. Each recipe drives a main groove, a
 * break, a set of pad parts, a scripted demo mix and a list of synthesised samples, with a harmony
 * helper turning scale degrees into keys for the melodic parts. Parts and samples meet only
 * through channel and key number: a note needs a sample on its channel whose key range includes
 * it, so a change to a part's octave or channel must be checked against the sample list. Pad parts
 * are written against the same four-bar span, so their chords line up when they loop together.
 */
#include "demo/Songs.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "demo/Canvas.h"

namespace demo {

namespace {

// 1920 ticks, so a part of four bars is 7680.
constexpr uint32_t Bar = 4 * Beat;
constexpr uint32_t PartBars = 4;
constexpr uint32_t PartLength = PartBars * Bar;

// Channels of the instruments.
enum Channel : uint8_t {
  // Counted from 0, since the number goes straight into the low four bits of the status byte; it
  // must stay below 16.
  BassCh = 1, StabCh = 2, PadCh = 3, LeadCh = 4, ArpCh = 5, BellCh = 6, OrganCh = 7, SubCh = 8,
  DrumCh = 9, FxCh = 10, VoxCh = 11,
};

// Keys of the drum and effect sounds.
enum Key : int {
  // Some numbers are used twice: 63 is both the low conga and the zap. The channel tells them
  // apart, drums on DrumCh and effects on FxCh.
  KickKey = 36, RimKey = 37, SnareKey = 38, ClapKey = 39, HatKey = 42, OpenHatKey = 46, CrashKey = 49,
  RideKey = 51, CongaHiKey = 62, CongaLoKey = 63, ShakerKey = 70,
  RiserKey = 60, ImpactKey = 61, ZapKey = 63,
};

// Roots of the keyed samples: the key at which each sounds as synthesised.
constexpr int BassRoot = 45, StabRoot = 60, PadRoot = 60, LeadRoot = 72, BellRoot = 72, OrganRoot = 60,
              VoxRoot = 64;

enum class Groove { House, Breaks, Halftime };

// Filled by position in ComposeSongs, so a field moved or put in the middle shifts the values
// after it in each recipe.
struct Recipe {
  std::string id, title, subtitle;
  double tempo;
  int tonic;  // key of the tonic near middle C
  // Semitones above the tonic for degrees 0 to 6.
  std::array<int, 7> scale;
  // Degrees count from 0. In A minor {0, 5, 2, 6} gives chords on A, F, C and G.
  std::array<int, 4> chordDegrees;  // one chord a bar
  Groove groove;
  int effectPitch;
  bool mainUntransposed;
  int loopBars;
  int hueA, hueB, hueBackground;
  Timbre timbre;
  double kickTune;
  uint32_t bars;
};

// Both arguments count from 0: At(1, 2) is 1920 + 240 = 2160.
uint32_t At(uint32_t bar, uint32_t sixteenth) { return bar * Bar + sixteenth * Sixteenth; }

// --- Harmony -----------------------------------------------------------------------------

struct Harmony {
  // Only a reference, so the recipe must outlive the harmony.
  const Recipe& r;

  // Degrees may go below 0 or above 6. The octave is rounded down, because plain division rounds
  // towards 0 and would leave a negative index into the scale. With tonic 57 in minor, degree 7
  // gives 69, and degree -1 gives octave -1, step 6: 57 - 12 + 10 = 55.
  int Note(int degree, int octaveShift = 0) const {
    const int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
    const int step = degree - octave * 7;
    return r.tonic + 12 * (octave + octaveShift) + r.scale[size_t(step)];
  }
  // The progression repeats after four bars, in step with the length of the pad parts.
  int ChordDegree(uint32_t bar) const { return r.chordDegrees[bar % 4]; }
  // Four chord tones (root, third, fifth, seventh) folded into 55..74.
  std::vector<int> Chord(uint32_t bar) const {
    std::vector<int> tones;
    // Chord tones are every second degree of the scale. The range they are folded into is wider
    // than an octave, so a tone always finds a place in it.
    for (int k = 0; k < 4; ++k) {
      int n = Note(ChordDegree(bar) + 2 * k);
      while (n < 55) n += 12;
      while (n > 74) n -= 12;
      tones.push_back(n);
    }
    // Callers pick tones by height, and after folding the lowest need not be the root. Degree 5 in
    // A minor starts as 65, 69, 72, 76; 76 folds to 64, which gives 64, 65, 69, 72.
    std::sort(tones.begin(), tones.end());
    return tones;
  }
  // Folds the chord's root into 36..47, one octave, so the bass stays low whatever the chord: the
  // 57 of A minor becomes 45.
  int BassNote(uint32_t bar) const {
    int n = Note(ChordDegree(bar));
    while (n >= 48) n -= 12;
    while (n < 36) n += 12;
    return n;
  }
  // Adds the distance measured before folding, so the fifth always lies above the bass note: 45 +
  // 7 = 52 for the first chord of A minor.
  int Fifth(uint32_t bar) const { return BassNote(bar) + (Note(ChordDegree(bar) + 4) - Note(ChordDegree(bar))); }
};

// --- Drums -------------------------------------------------------------------------------

void Hit(Part& p, uint32_t at, int key, int velocity) { p.Note(at, 60, DrumCh, key, velocity); }

// Steps are sixteenths, with a beat every fourth. The loud hats take steps 2, 6, 10 and 14, and
// `full` adds quiet ones on the odd steps at velocity 42 or 50, so no step gets two hats.
void HouseBar(Part& p, uint32_t bar, bool kick, bool full) {
  for (uint32_t s = 0; s < 16; ++s) {
    if (kick && s % 4 == 0) Hit(p, At(bar, s), KickKey, s == 0 ? 112 : 104);
    if (s == 4 || s == 12) Hit(p, At(bar, s), ClapKey, 96);
    if (s % 4 == 2) Hit(p, At(bar, s), HatKey, 92);
    if (full && s % 2 == 1) Hit(p, At(bar, s), HatKey, 38 + int(s % 4) * 4);
  }
}

// A two-bar pattern: even bars put an extra kick on step 3, odd bars on step 7. `full` adds two
// very soft snares, on steps 9 and 15.
void BreaksBar(Part& p, uint32_t bar, bool kick, bool full) {
  const bool odd = bar % 2 == 1;
  for (uint32_t s = 0; s < 16; ++s) {
    if (kick && (s == 0 || s == 10 || (odd && s == 7) || (!odd && s == 3))) Hit(p, At(bar, s), KickKey, s == 0 ? 115 : 100);
    if (s == 4 || s == 12) Hit(p, At(bar, s), SnareKey, 108);
    if (full && (s == 9 || s == 15)) Hit(p, At(bar, s), SnareKey, 34);
    if (s % 2 == 0) Hit(p, At(bar, s), HatKey, s % 4 == 0 ? 88 : 58);
  }
}

// One clap a bar, on the third beat, is what makes the tempo feel halved. Hat velocities come from
// the step's place in its beat; without `full` only the 80 and 60 of the even steps are heard.
void HalftimeBar(Part& p, uint32_t bar, bool kick, bool full) {
  for (uint32_t s = 0; s < 16; ++s) {
    if (kick && (s == 0 || s == 11 || (bar % 2 == 1 && s == 14))) Hit(p, At(bar, s), KickKey, 112);
    if (s == 8) Hit(p, At(bar, s), ClapKey, 104);
    if (full || s % 2 == 0) Hit(p, At(bar, s), HatKey, std::array{80, 36, 60, 40}[s % 4]);
    if (full && s == 6) Hit(p, At(bar, s), RimKey, 64);
  }
}

// The main groove: an intro without the hats' 16ths, a four-bar drop without the kick
// halfway, and a kick-only last bar.
Part MainGroove(const Recipe& r) {
  Part p;
  for (uint32_t bar = 0; bar < r.bars; ++bar) {
    // With 48 bars the intro is bars 0 to 3, the drop bars 24 to 27 and the last bar 47.
    const bool intro = bar < 4;
    const bool drop = bar >= r.bars / 2 && bar < r.bars / 2 + 4;
    const bool last = bar + 1 == r.bars;
    // Skips the groove and the eight-bar crash below, so nothing else sounds in the closing bar.
    if (last) {
      Hit(p, At(bar, 0), KickKey, 120);
      Hit(p, At(bar, 0), CrashKey, 100);
      continue;
    }
    const bool kick = !drop;
    const bool full = !intro && !drop;
    switch (r.groove) {
      case Groove::House: HouseBar(p, bar, kick, full); break;
      case Groove::Breaks: BreaksBar(p, bar, kick, full); break;
      case Groove::Halftime: HalftimeBar(p, bar, kick, full); break;
    }
    // Marks each new group of eight bars; bar 0 is left out so that the song opens without a
    // crash.
    if (bar % 8 == 0 && bar > 0) Hit(p, At(bar, 0), CrashKey, 84);
  }
  return p;
}

// --- Pad parts (four bars each) ---------------------------------------------------------

Part Bassline(const Recipe& r, const Harmony& h) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    const int root = h.BassNote(bar), fifth = h.Fifth(bar);
    switch (r.groove) {
      case Groove::House:
        for (uint32_t s : {2u, 6u, 10u, 14u}) p.Note(At(bar, s), 100, BassCh, s == 14 ? root + 12 : root, 100);
        p.Note(At(bar, 11), 60, BassCh, fifth, 70);
        break;
      case Groove::Breaks:
        p.Note(At(bar, 0), 200, BassCh, root, 108);
        p.Note(At(bar, 3), 80, BassCh, root + 12, 80);
        p.Note(At(bar, 6), 100, BassCh, fifth, 92);
        p.Note(At(bar, 10), 150, BassCh, root, 100);
        p.Note(At(bar, 13), 80, BassCh, root + 10, 78);
        p.Note(At(bar, 14), 80, BassCh, root + 12, 86);
        break;
      case Groove::Halftime:
        // 700 ticks end just short of step 6 at 720, so the same key is released before it is
        // struck again.
        p.Note(At(bar, 0), 700, BassCh, root, 110);
        p.Note(At(bar, 6), 200, BassCh, root, 84);
        p.Note(At(bar, 10), 300, BassCh, fifth, 96);
        p.Note(At(bar, 14), 100, BassCh, root + 12, 80);
        break;
    }
  }
  return p;
}

// Written an octave above the bass: the sub sample plays it an octave down.
Part SubLine(const Harmony& h) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    // An octave up, the notes lie in 48..59, inside the 36..71 of the sub sample.
    p.Note(At(bar, 0), 840, SubCh, h.BassNote(bar) + 12, 112);
    p.Note(At(bar, 9), 600, SubCh, h.BassNote(bar) + 12, 96);
  }
  return p;
}

// Eighths that alternate between one and two octaves above the bass note. The higher ones reach 47
// + 24 = 71, exactly the top key of the sub sample, so the line can't go higher without widening
// its range.
Part OctaveBounce(const Harmony& h) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    for (uint32_t s = 0; s < 16; s += 2) p.Note(At(bar, s), 110, SubCh, h.BassNote(bar) + (s % 4 == 0 ? 12 : 24), 96);
  }
  return p;
}

// With a strum each tone starts that many ticks after the one before, lowest first when the tones
// are sorted. Each keeps its full length, so with 30 ticks the fourth tone starts and ends 90
// ticks after the first.
void ChordAt(Part& p, uint32_t at, uint32_t length, uint8_t channel, const std::vector<int>& tones, int velocity,
             uint32_t strum = 0) {
  for (size_t i = 0; i < tones.size(); ++i) p.Note(at + uint32_t(i) * strum, length, channel, tones[i], velocity);
}

Part Stabs(const Recipe& r, const Harmony& h) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    const auto tones = h.Chord(bar);
    switch (r.groove) {
      case Groove::House:
        for (uint32_t s : {3u, 6u, 10u}) ChordAt(p, At(bar, s), 150, StabCh, tones, 72);
        break;
      case Groove::Breaks:
        ChordAt(p, At(bar, 0), 300, StabCh, tones, 76);
        ChordAt(p, At(bar, 6), 120, StabCh, tones, 64);
        ChordAt(p, At(bar, 10), 200, StabCh, tones, 70);
        break;
      case Groove::Halftime:
        // 900 ticks stop before the second chord at step 8, tick 960, which repeats the same keys.
        ChordAt(p, At(bar, 0), 900, StabCh, tones, 74);
        ChordAt(p, At(bar, 8), 600, StabCh, tones, 62);
        break;
    }
  }
  return p;
}

Part PadChords(const Harmony& h) {
  Part p;
  // The 60 ticks left at the end release the chord before the next one, so a tone the two share is
  // struck again.
  for (uint32_t bar = 0; bar < PartBars; ++bar) ChordAt(p, At(bar, 0), Bar - 60, PadCh, h.Chord(bar), 62);
  return p;
}

Part BellLine(const Harmony& h, uint8_t channel) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    const auto tones = h.Chord(bar);
    // The highest chord tone first, then the one below it, both an octave up.
    p.Note(At(bar, 2), 400, channel, tones[3] + 12, 60);
    p.Note(At(bar, 10), 400, channel, tones[2] + 12, 54);
  }
  return p;
}

// Two bars of melody, its last note ending exactly at the end of the second bar so that
// the captured phrase loops in time, then two bars of rest.
Part LeadPhrase(const Harmony& h) {
  // Times are in sixteenths from the start of the phrase; degrees are those of the scale, not of
  // the chord.
  struct Step {
    uint32_t at, length;
    int degree;
  };
  // Each step starts where the one before ends, and the last, 24 + 8 = 32 sixteenths, fills the
  // two bars exactly. Changing a length means moving the steps after it.
  static constexpr Step motif[] = {{0, 3, 4},  {3, 1, 3},  {4, 2, 2},  {6, 2, 0},  {8, 4, 2},   {12, 2, 4},
                                   {14, 2, 5}, {16, 3, 4}, {19, 1, 2}, {20, 4, 0}, {24, 8, -1}};
  Part p;
  // Seven degrees more lift the phrase by an octave, so the closing -1 becomes degree 6: 67 in A
  // minor.
  for (const Step& s : motif) p.Note(s.at * Sixteenth, s.length * Sixteenth, LeadCh, h.Note(s.degree + 7), 92);
  return p;
}

// A bar of sixteenths up and down the chord, a bar of rest, twice.
Part Arpeggio(const Harmony& h) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; bar += 2) {
    auto tones = h.Chord(bar);
    // Repeats the four tones an octave up to make the eight that `order` indexes. With the further
    // octave added below, the line can reach 74 + 24 = 98, still under the arp sample's top key of
    // 100.
    for (int i = 0; i < 4; ++i) tones.push_back(tones[size_t(i)] + 12);
    static constexpr int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 1, 2, 3};
    for (uint32_t s = 0; s < 16; ++s) p.Note(At(bar, s), Sixteenth, ArpCh, tones[size_t(order[s])] + 12, s % 4 == 0 ? 90 : 70);
  }
  return p;
}

Part StrummedBells(const Harmony& h) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    auto tones = h.Chord(bar);
    // Chord returns a fresh vector, so raising its tones here changes no other part.
    for (int& t : tones) t += 12;
    ChordAt(p, At(bar, 0), 600, BellCh, tones, 66, 30);
    ChordAt(p, At(bar, 8), 600, BellCh, tones, 56, 30);
  }
  return p;
}

Part OrganSkank(const Harmony& h) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    // The second lowest tone after folding, whichever chord tone that is: 64, 65, 69, 72 gives 65,
    // the root of that chord.
    const int third = h.Chord(bar)[1];
    for (uint32_t s : {2u, 6u, 10u, 14u}) p.Note(At(bar, s), 150, OrganCh, third + 12, 70);
  }
  return p;
}

Part Shakers() {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    // Four velocities repeat on each beat, with the accent on the beat itself.
    for (uint32_t s = 0; s < 16; ++s) Hit(p, At(bar, s), ShakerKey, std::array{72, 40, 56, 44}[s % 4]);
  }
  return p;
}

Part Congas() {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    Hit(p, At(bar, 3), CongaHiKey, 84);
    Hit(p, At(bar, 6), CongaLoKey, 90);
    Hit(p, At(bar, 10), CongaHiKey, 78);
    Hit(p, At(bar, 11), CongaHiKey, 64);
    Hit(p, At(bar, 14), CongaLoKey, 88);
  }
  return p;
}

// A two-bar rise into an impact, then silence until the part starts again.
Part RiserPhrase() {
  Part p;
  // The note lasts as long as the riser sample, which Samples makes two bars long at the song's
  // tempo. Changing one means changing the other.
  p.Note(0, 2 * Bar, FxCh, RiserKey, 96);
  p.Note(2 * Bar, Beat, FxCh, ImpactKey, 110);
  return p;
}

Part Heys(const Harmony& h) {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    // Degrees 7, 9 and 11 are the tonic, third and fifth an octave up. They follow the key, not
    // the chord of the bar.
    p.Note(At(bar, 0), 300, VoxCh, h.Note(bar % 2 == 0 ? 7 : 11), 96);
    p.Note(At(bar, 3), 300, VoxCh, h.Note(bar % 2 == 0 ? 9 : 7), 84);
  }
  return p;
}

Part Crashes() {
  Part p;
  // A single hit that comes back every four bars, because Track gives the part the full loop
  // length.
  Hit(p, 0, CrashKey, 104);
  Hit(p, 0, KickKey, 110);
  return p;
}

// Sixteenth snares growing louder over the four bars: the lead-in of a drop.
Part SnareRoll() {
  Part p;
  // Velocity climbs from 30 at step 0 to 30 + 63 * 80 / 64 = 108 at the last of the 64 steps.
  for (uint32_t s = 0; s < 16 * PartBars; ++s) Hit(p, s * Sixteenth, SnareKey, 30 + int(s) * 80 / int(16 * PartBars));
  return p;
}

Part Rides() {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    for (uint32_t s : {0u, 4u, 8u, 12u}) Hit(p, At(bar, s), RideKey, s == 0 ? 84 : 66);
  }
  return p;
}

Part RimPickup() {
  Part p;
  for (uint32_t s = 0; s < 16 * PartBars; ++s) Hit(p, s * Sixteenth, RimKey, s % 2 == 0 ? 70 : 46);
  return p;
}

Part Claps() {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    // Off the beat on purpose: steps 7, 13 and 15 stay clear of the backbeats on 4, 8 and 12 in
    // the main grooves.
    Hit(p, At(bar, 7), ClapKey, 70);
    Hit(p, At(bar, 15), SnareKey, 52);
    if (bar % 2 == 1) Hit(p, At(bar, 13), ClapKey, 60);
  }
  return p;
}

Part OpenHats() {
  Part p;
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    for (uint32_t s : {2u, 6u, 10u, 14u}) Hit(p, At(bar, s), OpenHatKey, 70);
  }
  return p;
}

Part Zaps() {
  Part p;
  for (uint32_t bar : {1u, 3u}) {
    // The first zap ends on the tick where the second begins. Events puts the note-off first, so
    // the second is not cut off by it.
    p.Note(At(bar, 14), 120, FxCh, ZapKey, 84);
    p.Note(At(bar, 15), 120, FxCh, ZapKey, 64);
  }
  return p;
}

// The break: an impact, the pad chords, congas and a closing snare roll, on their own
// channels.
Part BreakPart(const Harmony& h) {
  Part p;
  p.Note(0, Beat, FxCh, ImpactKey, 110);
  for (uint32_t bar = 0; bar < PartBars; ++bar) {
    ChordAt(p, At(bar, 0), Bar - 60, PadCh, h.Chord(bar), 70);
    Hit(p, At(bar, 6), CongaLoKey, 84);
    Hit(p, At(bar, 10), CongaHiKey, 76);
  }
  // Snares over the last two beats of the fourth bar, rising from velocity 82 to 110 to lead back
  // into the song.
  for (uint32_t s = 8; s < 16; ++s) Hit(p, At(PartBars - 1, s), SnareKey, 50 + int(s) * 4);
  return p;
}

// --- The demo mix --------------------------------------------------------------------------

enum Action : uint8_t { LatchAction = 17, BreakAction = 18, EffectAction = 19 };

// Records a performance as button presses instead of music: a note-on is a press, a note-off a
// release, and the key is a pad number or an action code. Pad numbers must therefore stay below
// 17, the first action code.
class MixScript {
 public:
  void Press(uint32_t at, uint8_t action) { part_.Raw(at, 0x90, action, 64); }
  void Release(uint32_t at, uint8_t action) { part_.Raw(at, 0x80, action, 64); }
  // Latch held while the pad goes down and up: the pad stays on (or, latched, goes off).
  void ToggleLatch(uint32_t bar, uint8_t pad) {
    // The latch goes down 10 ticks before the pad and up 20 after it, so the pad's whole press
    // falls inside the latch's.
    const uint32_t t = bar * Bar;
    Press(t, LatchAction);
    Press(t + 10, pad);
    Release(t + 60, pad);
    Release(t + 80, LatchAction);
  }
  void Hold(uint32_t fromBar, uint32_t toBar, uint8_t action) {
    Press(fromBar * Bar, action);
    // Let go 20 ticks early so that the release comes before anything pressed at the start of that
    // bar. The break held from bar 20 to 22 ends at 42220, and the latch of bar 22 goes down at
    // 42240.
    Release(toBar * Bar - 20, action);
  }
  const Part& Result() const { return part_; }

 private:
  Part part_;
};

// Holds may overlap and need not be entered in time order: the lead phrase is released in bar 18,
// after the riser that is entered below it, and Events sorts them out.
Part DemoMix() {
  MixScript m;
  m.ToggleLatch(4, 0);      // bass
  m.ToggleLatch(8, 1);      // chord stabs
  m.ToggleLatch(10, 5);     // shakers, congas along
  m.Hold(12, 18, 3);        // the lead phrase
  m.Hold(14, 15, 6);        // riser into impact
  m.ToggleLatch(16, 14);    // open hats
  m.Hold(20, 22, BreakAction);
  m.ToggleLatch(22, 2);     // pad chords
  m.Hold(24, 28, EffectAction);
  m.ToggleLatch(28, 8);     // sub bass: its link stops the bass
  m.Hold(30, 34, 4);        // arpeggio on the bar grid
  m.Hold(33, 34, 11);       // snare roll lead-in to the crash
  m.ToggleLatch(34, 10);    // strummed bells
  m.Hold(36, 38, 7);        // heys
  m.Hold(40, 42, BreakAction);
  // The second toggle of pad 1, after the one in bar 8, switches it off again.
  m.ToggleLatch(42, 1);     // stabs off
  return m.Result();
}

// --- Samples -----------------------------------------------------------------------------

SampleDef Drum(const std::string& name, Wave wave, int key, int pan = 0x8000) {
  // The wave is taken by value, so it can be levelled in place and then moved. The kick is set
  // louder than the other drums. Low key, high key and root are the same, so a drum answers to one
  // key only.
  Normalise(wave, key == KickKey ? 0.5 : 0.36);
  return SampleDef{name, std::move(wave), "", DrumCh, key, key, key, false, pan};
}

SampleDef Keyed(const std::string& name, Wave wave, int channel, int low, int high, int root, double peak,
                int pan = 0x8000) {
  Normalise(wave, peak);
  return SampleDef{name, std::move(wave), "", channel, low, high, root, true, pan};
}

// An empty wave and the name of its source: the manifest writer then refers to that sample and
// saves no second WAV file.
SampleDef Shared(const std::string& name, const std::string& source, int channel, int low, int high, int root,
                 int pan) {
  return SampleDef{name, {}, source, channel, low, high, root, true, pan};
}

std::vector<SampleDef> Samples(const Recipe& r) {
  const Timbre& t = r.timbre;
  // Four beats of 60 / tempo seconds each: about 1.97 seconds at tempo 122.
  const double barSeconds = 4.0 * 60.0 / r.tempo;
  // The key ranges must cover what the parts play. "sub" reuses the bass wave with a root 12 keys
  // higher, so key 57 sounds as the bass does at 45, an octave down. The riser starts without a
  // wave, since its length depends on the tempo.
  std::vector<SampleDef> s = {
      Drum("kick", Kick(r.kickTune), KickKey),
      Drum("rim", Rim(), RimKey, 0x9800),
      Drum("snare", Snare(r.kickTune), SnareKey),
      Drum("clap", Clap(), ClapKey, 0x7000),
      Drum("hat", ClosedHat(), HatKey, 0x9000),
      Drum("open-hat", OpenHat(), OpenHatKey, 0x9400),
      Drum("crash", Crash(), CrashKey, 0x6800),
      Drum("ride", Ride(), RideKey, 0xA000),
      Drum("conga-high", Conga(330.0), CongaHiKey, 0x5800),
      Drum("conga-low", Conga(220.0), CongaLoKey, 0xA800),
      Drum("shaker", Shaker(), ShakerKey, 0xA400),
      Keyed("bass", Bass(BassRoot, t), BassCh, 24, 59, BassRoot, 0.42),
      Shared("sub", "bass", SubCh, 36, 71, BassRoot + 12, 0x8000),
      Keyed("stab", Stab(StabRoot, t), StabCh, 48, 84, StabRoot, 0.2, 0x7400),
      Keyed("pad", PadTone(PadRoot, t), PadCh, 36, 84, PadRoot, 0.17),
      Keyed("lead", Lead(LeadRoot, t), LeadCh, 55, 96, LeadRoot, 0.24, 0x8C00),
      Shared("arp", "lead", ArpCh, 55, 100, LeadRoot, 0x4000),
      Keyed("bell", Bell(BellRoot, t), BellCh, 60, 100, BellRoot, 0.18, 0xB000),
      Keyed("organ", Organ(OrganRoot, t), OrganCh, 48, 96, OrganRoot, 0.18, 0x6000),
      SampleDef{"riser", {}, "", FxCh, RiserKey, RiserKey, RiserKey, false, 0x8000},
      Drum("impact", Impact(), ImpactKey),
      Drum("zap", Zap(), ZapKey, 0xC000),
      Keyed("vox", Vox(VoxRoot), VoxCh, 52, 84, VoxRoot, 0.3),
  };
  // The riser lasts two bars of this song's tempo.
  s[19].wave = Riser(2.0 * barSeconds);
  // 19 is the riser's place in the list, counted from 0, so an entry put in before it must move
  // this number as well. The riser is levelled here because it was not made through Drum or Keyed.
  Normalise(s[19].wave, 0.22);
  // Drum puts its samples on DrumCh, but the parts play these two on FxCh. Left there, the zap
  // would also share key 63 with the low conga.
  for (const char* fx : {"impact", "zap"}) {
    for (SampleDef& d : s) {
      if (d.name == fx) d.channel = FxCh;
    }
  }
  return s;
}

// --- A song from its recipe ----------------------------------------------------------------

TrackDef Track(Part part, int channel, bool drums = false) {
  TrackDef t;
  t.part = std::move(part);
  t.channel = channel;
  // Short phrases loop over four bars too, and the remainder is rest. Compose replaces this for
  // the main part, which does not loop.
  t.loopLength = PartLength;
  t.noteOffsRing = drums;
  return t;
}

PadDef Pad(const std::string& label, const std::string& name, TrackDef track, const std::string& direction) {
  PadDef p;
  p.label = label;
  p.name = name;
  p.track = std::move(track);
  p.direction = direction;
  return p;
}

// Call it after the pad has been assigned, since that assignment replaces the whole pad, companion
// included.
void WithCompanion(PadDef& pad, TrackDef companion, const std::string& mode, bool ownChannel) {
  pad.hasCompanion = true;
  pad.companion = std::move(companion);
  pad.companionMode = mode;
  // The song gives a companion its pad's channel; one with an instrument of its own
  // keeps the channels of its part.
  if (ownChannel) pad.companion.channel = -1;
}

// The index is the pad's number everywhere: in links, in breakSilences and in the script of
// DemoMix. Moving a pad means changing all three.
std::array<PadDef, Pads> PadSet(const Recipe& r, const Harmony& h) {
  std::array<PadDef, Pads> pads;
  pads[0] = Pad("BASS", "bass", Track(Bassline(r, h), BassCh), "chord");
  WithCompanion(pads[0], Track(OctaveBounce(h), SubCh), "alternate", true);
  // Links are entered on both pads, here 0 to 8 and below 8 to 0; pads 3 and 10 are paired in the
  // same way.
  pads[0].links = {8};
  pads[1] = Pad("STAB", "chord stabs", Track(Stabs(r, h), StabCh), "chord-window");
  pads[2] = Pad("PAD", "pad chords", Track(PadChords(h), PadCh), "chord-window-grid");
  // Grids are in ticks: a beat is 480, the arpeggio's bar 1920 and the two beats of the heys 960.
  pads[2].gridTicks = Beat;
  WithCompanion(pads[2], Track(BellLine(h, BellCh), BellCh), "silent", true);
  pads[3] = Pad("LEAD", "lead phrase", Track(LeadPhrase(h), LeadCh), "phrase");
  pads[3].links = {10};
  pads[4] = Pad("ARP", "arpeggio", Track(Arpeggio(h), ArpCh), "phrase-grid");
  pads[4].gridTicks = Bar;
  pads[5] = Pad("SHAKE", "shakers", Track(Shakers(), DrumCh, true), "plain");
  WithCompanion(pads[5], Track(Congas(), DrumCh, true), "along", false);
  // Lists this companion's events in the manifest, so no MIDI file is written for it.
  pads[5].companion.inlineEvents = true;
  pads[6] = Pad("RISE", "riser", Track(RiserPhrase(), FxCh), "one-shot");
  pads[7] = Pad("HEY", "heys", Track(Heys(h), VoxCh), "one-shot-grid");
  pads[7].gridTicks = 2 * Beat;
  pads[7].track.flushRing = true;
  pads[8] = Pad("SUB", "sub bass", Track(SubLine(h), SubCh), "plain");
  pads[8].links = {0};
  pads[9] = Pad("ORGAN", "organ", Track(OrganSkank(h), OrganCh), "chord-grid");
  pads[10] = Pad("BELLS", "bells", Track(StrummedBells(h), BellCh), "chord-window");
  pads[10].links = {3};
  pads[11] = Pad("DROP", "crash, led in by a roll", Track(Crashes(), DrumCh, true), "plain");
  WithCompanion(pads[11], Track(SnareRoll(), DrumCh, true), "lead-in", false);
  pads[12] = Pad("RIDE", "ride", Track(Rides(), DrumCh, true), "plain");
  WithCompanion(pads[12], Track(RimPickup(), DrumCh, true), "lead-in-plain", false);
  pads[12].companion.inlineEvents = true;
  pads[13] = Pad("CLAP", "claps", Track(Claps(), DrumCh, true), "plain");
  pads[14] = Pad("OPEN", "open hats", Track(OpenHats(), DrumCh, true), "plain");
  pads[14].track.velocityOffset = 10;
  // The last argument only lets note-offs ring, as for drums; the channel is still FxCh.
  pads[15] = Pad("ZAP", "zaps", Track(Zaps(), FxCh, true), "plain");
  return pads;
}

SongDef Compose(const Recipe& r) {
  const Harmony h{r};
  SongDef s;
  s.id = r.id;
  s.title = r.title;
  s.subtitle = r.subtitle;
  s.tempo = r.tempo;
  s.loopBars = r.loopBars;
  s.gainStep = 0.03;
  s.mainUntransposed = r.mainUntransposed;
  s.effectPitch = r.effectPitch;
  s.hueA = r.hueA;
  s.hueB = r.hueB;
  s.hueBackground = r.hueBackground;
  s.bars = r.bars;
  s.main = Track(MainGroove(r), DrumCh, true);
  // The main part plays through once, so the loop that Track set up is taken back.
  s.main.looping = false;
  s.main.loopLength = 0;
  // -1 because the break mixes effects, pad chords and drums, and forcing a single channel would
  // send them all to one instrument.
  s.breakTrack = Track(BreakPart(h), -1);
  // Pad numbers: bass, shakers, sub bass, claps and open hats.
  s.breakSilences = {0, 5, 8, 13, 14};
  s.pads = PadSet(r, h);
  // Built without Track, so it gets neither a channel nor the four-bar loop.
  s.demoMix.part = DemoMix();
  s.demoMix.inlineEvents = true;
  // A demo mix is there when its loop length is not 0; this one outlasts the song.
  s.demoMix.loopLength = r.bars * Bar;
  s.samples = Samples(r);
  return s;
}

// Semitones above the tonic. Dorian differs only in its sixth degree, 9 instead of 8.
constexpr std::array<int, 7> Minor = {0, 2, 3, 5, 7, 8, 10};
constexpr std::array<int, 7> Dorian = {0, 2, 3, 5, 7, 9, 10};

}  // namespace

std::vector<SongDef> ComposeSongs() {
  // The first field names the song's manifest and its folders of parts and samples, so it must be
  // unique and fit for a file name. The last is the length in bars: 48 at tempo 122 last about 94
  // seconds.
  const std::vector<Recipe> recipes = {
      {"nightbus", "Night Bus", "deep house in A minor", 122.0, 57, Minor, {0, 5, 2, 6}, Groove::House, 5, true, 0,
       Cyan, Magenta, Indigo, Timbre{1.0, 0.006, 1.0}, 1.0, 48},
      {"coppersun", "Copper Sun", "breakbeat funk in D dorian", 98.0, 50, Dorian, {0, 3, 6, 3}, Groove::Breaks, -2,
       false, 4, Orange, Yellow, Brown, Timbre{0.7, 0.009, 1.1}, 0.9, 40},
      {"glassgarden", "Glass Garden", "half-time electro in C minor", 112.0, 60, Minor, {0, 5, 3, 4},
       Groove::Halftime, 7, true, 0, Lime, Teal, Green, Timbre{1.3, 0.004, 0.9}, 1.1, 44},
  };
  std::vector<SongDef> songs;
  for (const Recipe& r : recipes) songs.push_back(Compose(r));
  return songs;
}

}  // namespace demo
