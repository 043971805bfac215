// The command strings the device reads: the title's own, other spellings, and what it
// must refuse rather than half understand.
#include <gtest/gtest.h>

#include "platform/media/cdaudio/CdCommand.h"

using platform::CdCommand;
using platform::ParseCdCommand;

namespace {

// One row of the table. In the refused rows `fromTrack` is None, so a half-read number must not
// leak out.
struct ParseCase {
  const char* text;
  CdCommand::Verb verb;
  int fromTrack;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

// Differs from track 0: "play cdaudio from 0" parses as a Play with 0, while a bare "play cdaudio"
// gives None.
constexpr int None = CdCommand::NoTrack;

class CdCommandParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CdCommandParse, GivesTheVerbAndTrack) {
  const ParseCase& c = GetParam();
  const CdCommand got = ParseCdCommand(c.text);
  // Both fields are checked for refusals too: "play cdaudio from 2 to 5" must give Unknown and
  // None, not Unknown with 2.
  EXPECT_EQ(got.verb, c.verb) << c.text;
  EXPECT_EQ(got.fromTrack, c.fromTrack) << c.text;
}

// Flags are judged per verb: "shareable" is accepted after open but refused after stop. A position
// counts only at the start of a track, so 3:00:00:00 is track 3 and 2:30:00:00 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, CdCommandParse,
    testing::Values(
        // What the title sends.
        ParseCase{"Open CDAudio", CdCommand::Open, None},
        ParseCase{"Set CDAudio Time Format TMSF", CdCommand::SetTmsf, None},
        ParseCase{"Play CDAudio from 2", CdCommand::Play, 2},
        ParseCase{"Play CDAudio from 21", CdCommand::Play, 21},
        ParseCase{"Stop CDAudio", CdCommand::Stop, None},
        ParseCase{"Close CDAudio", CdCommand::Close, None},
        // Any case, any spacing, the flags that change nothing here.
        ParseCase{"open cdaudio", CdCommand::Open, None},
        ParseCase{"OPEN CDAUDIO SHAREABLE WAIT", CdCommand::Open, None},
        ParseCase{"  set   cdaudio time format tmsf wait ", CdCommand::SetTmsf, None},
        ParseCase{"play cdaudio from 02 notify", CdCommand::Play, 2},
        ParseCase{"play cdaudio from 3:00:00:00", CdCommand::Play, 3},
        ParseCase{"play cdaudio", CdCommand::Play, None},
        ParseCase{"play cdaudio from 0", CdCommand::Play, 0},
        ParseCase{"stop cdaudio wait", CdCommand::Stop, None},
        // Refused: other devices, other formats, positions inside a track, stray words.
        ParseCase{"", CdCommand::Unknown, None},
        ParseCase{"open", CdCommand::Unknown, None},
        ParseCase{"open waveaudio", CdCommand::Unknown, None},
        ParseCase{"pause cdaudio", CdCommand::Unknown, None},
        ParseCase{"set cdaudio time format milliseconds", CdCommand::Unknown, None},
        ParseCase{"set cdaudio door open", CdCommand::Unknown, None},
        ParseCase{"play cdaudio from", CdCommand::Unknown, None},
        ParseCase{"play cdaudio from two", CdCommand::Unknown, None},
        ParseCase{"play cdaudio from -2", CdCommand::Unknown, None},
        ParseCase{"play cdaudio from 2:30:00:00", CdCommand::Unknown, None},
        ParseCase{"play cdaudio from 2 to 5", CdCommand::Unknown, None},
        ParseCase{"stop cdaudio shareable", CdCommand::Unknown, None},
        ParseCase{"close cdaudio now", CdCommand::Unknown, None}),
    [](const auto& test) {
      // Test names must be unique and made of letters, digits and underscores. Each run of other
      // characters becomes one underscore, so "play cdaudio from -2" is play_cdaudio_from_2; a new
      // row "play cdaudio from 2" would clash with it.
      std::string name;
      for (const char* c = test.param.text; *c != '\0'; ++c) {
        // The cast matters because isalnum is undefined for negative char values.
        if (std::isalnum(uint8_t(*c))) name += *c;
        else if (!name.empty() && name.back() != '_') name += '_';
      }
      if (!name.empty() && name.back() == '_') name.pop_back();
      // The empty command leaves no characters, and GoogleTest rejects an empty name.
      return name.empty() ? std::string("Empty") : name;
    });

}  // namespace
