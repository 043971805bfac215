// The shell's one global record and its entry points.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/KeyMapping.h"
#include "platform/Platform.h"
#include "song/SongAction.h"
#include "sound/VGlobal.h"

class CTitle;
class CSong;

constexpr const char* kBaseCaption = "Dubrel95 Version 2.15 (Zeph)";
constexpr const char* kTitleFile = "drivers\\spin.imc";
constexpr const char* kIntroVideo = "drivers\\dubrel.avi";

struct ShellState {
  int32_t VideoPlaying = 0;
  int32_t TitleLoaded = 0;
  int32_t TitleShown = 0;
  int32_t SongLoaded = 0;
  CTitle* title = nullptr;
  CSong* song = nullptr;
  std::string CurrentSongFile;
  uint16_t SavedTitleSelection = 0;
  CVGlobal TitlePool;
  CVGlobal SongPool;
  std::unique_ptr<platform::VideoPlayer> video;
  int32_t videoEnd = 0;
  std::string AppCaption = kBaseCaption;
  int savedDrive = 0;
  std::string savedDirectory;
  std::string lastMixFolder;  // of the last mix opened or saved in this run
  KeyMappingState keys;
};

ShellState& Shell();
void ResetShell();  // a fresh record, as at program start (tests run several programs)

// The program: start-up, then the message loop. Returns the exit code.
// `argumentText` is everything after the program name; `commandLine` the whole line.
int AppMain(const std::string& argumentText, const std::string& commandLine);

// The directory start-up makes current for a non-empty argument text: the program's
// path, cut after its last backslash; empty when it has none. The path is the line
// before " " + `argumentText` when the line ends so (a folder may have a blank in its
// name), else the line before its first blank.
std::string ProgramDirectory(const std::string& commandLine, const std::string& argumentText);

// The loaders: 1 when the object was read completely, else 0 after one message box.
int LoadTitle(const std::string& name);
int LoadSong(const std::string& name);
int DeleteTitle();
// Deletes the song object, if any; the song pool stays reserved for the next song.
void DeleteSong();

// The song screen's commands. The mix commands share their names with the command
// codes that ask for them, so they live in a namespace of their own.
namespace shell {
void CmdOpenMix();
void CmdSaveMix();
void CmdSaveMixAs();
}  // namespace shell
void ShowTempoDialog();
void ShowEffectsDialog();

// Start-up steps 13 to 15: the engine's fill settings, the mixing library opened and its
// acceleration noted in the caption. False, after its message, when it cannot be opened.
bool OpenMixer();

// Start-up step 14: every code but 2 from the mixer after MixerEnableMMX means
// accelerated mixing, and the caption gains "(MMX)".
void NoteMixerAcceleration(std::string& caption, int32_t mixerError);

// One turn of the idle loop; always returns 1.
int IdleTick();

intptr_t MainWindowProc(const platform::Message& message);
