// The one door between the program and its host.
//
// The core (app, title, song, midi, sound, archive) includes this header and nothing
// else of the host. A backend implements Host; the program installs one at start and
// every core routine reaches it through host(). Messages, key codes and answers keep
// the numbers the program has always used, so the shell logic reads as it always did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// --- Messages ---------------------------------------------------------------------

enum MessageId : uint32_t {
  WM_NULL = 0x0000,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
};

// Bit 30 of a key message's data: the key was already down (an auto-repeat).
constexpr uint32_t KeyRepeatBit = 1u << 30;

struct Message {
  uint32_t message = WM_NULL;
  uint32_t wParam = 0;  // key code, or the quit code
  uint32_t lParam = 0;  // key data, or x in the low and y in the high 16 bits
};

constexpr uint32_t PointParam(uint32_t x, uint32_t y) { return (x & 0xFFFF) | ((y & 0xFFFF) << 16); }
constexpr uint32_t PointX(uint32_t lParam) { return lParam & 0xFFFF; }
constexpr uint32_t PointY(uint32_t lParam) { return lParam >> 16; }

// --- Virtual-key codes (US layout) ---------------------------------------------------

enum VirtualKey : int {
  VK_BACK = 8, VK_TAB = 9, VK_CLEAR = 12, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17,
  VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36,
  VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45, VK_DELETE = 46,
  VK_NUMPAD0 = 96, VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3, VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6,
  VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9, VK_MULTIPLY = 106, VK_ADD = 107, VK_SUBTRACT = 109,
  VK_DECIMAL = 110, VK_DIVIDE = 111, VK_F1 = 112,
  VK_OEM_PLUS = 187, VK_OEM_COMMA = 188, VK_OEM_MINUS = 189, VK_OEM_PERIOD = 190,
  VK_OEM_2 = 191, VK_OEM_3 = 192,
};

// "VK_RETURN", "A", "65" -> code; -1 when the text names no key.
int VirtualKeyFromName(const std::string& name);
// The VK_ name of a code, or its decimal number when it has none.
std::string VirtualKeyName(int code);

// --- Drawing surface -----------------------------------------------------------------

// Pixels are 0xAARRGGBB words, rows top to bottom, no padding.
struct Framebuffer {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  void Resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
  }
  uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int32_t x, int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

enum class Cursor { Arrow, Wait };

// --- Message boxes -------------------------------------------------------------------

enum class Buttons { Ok, YesNo };
enum Answer : int { IDOK = 1, IDYES = 6, IDNO = 7 };

// --- Optional abilities --------------------------------------------------------------

// The intro video, playing in a child area of the main window.
class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;
  virtual int32_t EndPosition() = 0;  // in the player's own units
  virtual int32_t Position() = 0;
  virtual void Play() = 0;
  virtual void Close() = 0;           // stops and closes the device; the area stays
};

// What the sound-card probe found; the shell words each case.
enum class SoundProbe {
  Usable,        // a real output device with a driver
  Emulated,      // only an emulated device without a real driver
  CapsFailed,    // created, but its capabilities could not be read
  NoDriver,      // no device, or no driver
  Allocated,     // held exclusively by another program
  OutOfMemory,
  InvalidParam,
  NoAggregation,
  OtherError,
};

// The page-locking driver: an open handle that answers control requests.
class PageLockDevice {
 public:
  virtual ~PageLockDevice() = default;
  // Runs request `code` with two input words; fills two output words.
  // Returns false when the call itself fails.
  virtual bool Control(uint32_t code, const uint64_t in[2], uint64_t out[2]) = 0;
};

// A stream of interleaved 16-bit stereo frames to the sound output.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual uint32_t FramesWanted() = 0;  // frames it takes now without blocking
  virtual void Write(const int16_t* frames, uint32_t count) = 0;
};

// --- Dialogs -------------------------------------------------------------------------

// A modal dialog described as its template describes it (dialog units), so every
// backend builds the same dialog from the same description.
struct DialogControl {
  enum Kind { DefaultButton, Button, Static, Edit, Radio };
  Kind kind = Static;
  int id = -1;  // -1 for static text
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  bool groupStart = false;  // the first radio button of a group
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  int width = 0, height = 0;
  std::string font = "MS Sans Serif";
  int fontPoints = 8;
  std::vector<DialogControl> controls;
};

constexpr int IDCANCEL = 2;

// The open dialog, as its logic sees it.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;
  virtual void SetItemText(int id, const std::string& text) = 0;
  // Up to maxChars characters of the item's text.
  virtual std::string GetItemText(int id, size_t maxChars) = 0;
  // Marks `checked` among first..last and unmarks the others; outside the range: none.
  virtual void CheckRadioButton(int first, int last, int checked) = 0;
  // left = (screen width - dialog width) / 2, top likewise, truncating.
  virtual void CentreOnScreen() = 0;
  virtual void EndDialog(int result) = 0;
};

// The dialog's logic: called when it opens and for every button or radio click
// (IDOK, IDCANCEL, or the control's id). The close box arrives as IDCANCEL.
class DialogLogic {
 public:
  virtual ~DialogLogic() = default;
  virtual void OnInitDialog(DialogWindow& dialog) = 0;
  virtual void OnCommand(DialogWindow& dialog, int id) = 0;
};

// A pair of the file dialogs' filter list: what the user reads, and the pattern.
struct FileFilter {
  std::string description;
  std::string pattern;
};

struct FileDialogRequest {
  bool save = false;
  std::string caption;
  std::vector<FileFilter> filters;
  size_t maxPath = 256;         // the longest name the dialog hands back
  bool overwritePrompt = true;  // ask before a save replaces a file
  std::string folder;           // where the dialog opens; empty for the current folder
};

// The host folder a dialog opens in: the request's folder, made when missing, else (or
// when it cannot be made) the current folder.
std::string DialogStartFolder(const FileDialogRequest& request);
// The host path a dialog takes for a name given in it: a name without an extension
// gets the one the selected filter names alone ("*.mid"), unless an open dialog finds
// the file as it was typed.
std::string WithFilterExtension(const std::string& hostPath, const FileFilter& selected, bool save);

// --- The song clock ------------------------------------------------------------------

// The playback engine's clock, for outside gear that follows it. While `running`, the
// song stands at ((t - startTime) x tickRate) >> 8 ticks at host time t (ms).
struct SongClock {
  bool running = false;
  uint32_t startTime = 0;
  int32_t tickRate = 0;         // song ticks per millisecond, 8.8 fixed point
  int32_t ticksPerQuarter = 0;  // the song's division
};

// --- Files -----------------------------------------------------------------------------

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to n bytes; returns the count read (0 at the end), or -1 on a read error.
  virtual long Read(void* buffer, size_t n) = 0;
  virtual uint64_t Length() = 0;
};

// --- The host ----------------------------------------------------------------------------

using WindowProc = intptr_t (*)(const Message&);

class Host {
 public:
  virtual ~Host() = default;

  // Window. The client area is the framebuffer's size.
  virtual bool RegisterWindowClass(WindowProc proc) = 0;
  virtual bool CreateMainWindow() = 0;
  virtual void ShowMaximized() = 0;
  virtual void DestroyMainWindow() = 0;
  virtual Framebuffer& Screen() = 0;
  virtual void Invalidate(bool erase) = 0;  // a paint message follows when the queue is empty
  virtual void UpdateNow() = 0;             // paints at once when invalid
  virtual void SetCursor(Cursor cursor) = 0;

  // Message queue.
  virtual bool PeekMessage(Message& out) = 0;  // looks without removing
  virtual bool GetMessage(Message& out) = 0;   // takes the next; false for the quit message
  virtual void PostMessage(const Message& message) = 0;
  virtual void PostQuitMessage(int code) = 0;
  // Real time waits a moment; virtual time passes a step. Used where a machine would wait.
  virtual void WaitBriefly() = 0;

  // Modal message box; returns IDOK, IDYES or IDNO.
  virtual int MessageBox(const std::string& text, const std::string& caption, Buttons buttons) = 0;
  // Runs a modal dialog until its logic ends it; returns the EndDialog result. A host
  // without dialogs answers IDCANCEL at once.
  virtual int RunDialog(const DialogTemplate& dialog, DialogLogic& logic);
  // The open or save dialog; true with `path` (a full path, system form) when a file was
  // chosen. It may change the current directory: callers restore it. A host without
  // file dialogs answers false.
  virtual bool FileDialog(const FileDialogRequest& request, std::string& path);

  // Millisecond clock.
  virtual uint32_t TimeGetTime() = 0;

  // Machine facts.
  virtual uint16_t InstalledMemoryKB() = 0;  // kilobytes above the first megabyte, saturated
  virtual SoundProbe ProbeSoundCard() = 0;

  // Optional abilities; a null result means the host cannot.
  virtual std::unique_ptr<VideoPlayer> OpenVideo(const std::string& file, const Rect& area) = 0;
  virtual std::unique_ptr<AudioOutput> OpenAudioOutput(int rate) = 0;

  // Command strings to the CD-audio device ("open cdaudio", "play cdaudio from 2", ...).
  // Returns 0 on success or the device's error code (MciDeviceOpen when already open);
  // `reply` receives the device's reply text, empty when it gave none.
  virtual uint32_t MciSendString(const std::string& command, std::string& reply) = 0;

  // The song clock started or stopped. A host without outside gear to drive ignores it.
  virtual void SongClockChanged(const SongClock& clock);
};

constexpr uint32_t MciDeviceOpen = 265;    // the device was already open
constexpr uint32_t MciNoDevice = 263;      // no such device

// The installed host. InstallHost(nullptr) uninstalls.
Host& host();
void InstallHost(Host* h);

// --- Files and directories (shared by every backend) ---------------------------------

// A name as the program's files write it (Windows-1252, '\' separators, made on a
// case-insensitive disk) turned into a host path: '\' becomes '/', and each component
// that does not exist as written is matched case-insensitively. Drive letters are dropped.
std::string HostPath(const std::string& name);

std::unique_ptr<ReadableFile> OpenForReading(const std::string& name);
bool FileExists(const std::string& name);
// Saves the whole image as the named file: written beside it and renamed over it, or
// over the file itself when its folder takes no new file. A symbolic link's target is
// written; its permissions and owner are kept. False when the target is read-only or no
// plain file, or the write fails (a full disk, the file-size limit); no temporary file is
// left, and the old file is as it was unless a write over the file itself failed.
bool WriteFileReplacing(const std::string& name, const void* data, size_t size);
// The same for a host path (the headless host's outputs); errno says why it failed.
bool WriteHostFileReplacing(const std::string& path, const void* data, size_t size);
// From here on a write past the file-size limit fails with EFBIG, as on a full disk,
// instead of ending the process: for programs whose outputs are named on their command
// line, so that the failure is told and what they stage is cleaned up.
void FailWritesPastFileSizeLimit();

// What stood in the way of reading a file from outside (a host path) whole.
enum class FileRefusal {
  None,
  Missing,     // nothing at the path
  CannotOpen,  // there, but not to be opened or looked at (`error` says why)
  Folder,
  Fifo,
  Device,
  Socket,
  NotRegular,  // some other kind of entry
  TooLarge,    // its size, or the bytes it gave, passed the bound
  CannotRead,  // a read failed (`error` says why)
};

// The most a file may hold, and whose bound it is in words, to end a reason:
// "a build reads", "a settings file can have".
struct FileBound {
  uint64_t bytes = 0;
  const char* whose = "";
};

struct FileVerdict {
  FileRefusal refusal = FileRefusal::None;
  // Words to follow the file's name, empty when accepted: "does not exist", "is a FIFO,
  // not a file", "is 70.0 MB, more than the 64.0 MB a build reads".
  std::string reason;
  int error = 0;      // the system's error number behind CannotOpen and CannotRead
  uint64_t size = 0;  // the size the file gives; past the bound while read, the bytes read
  bool Accepted() const { return refusal == FileRefusal::None; }
  // Nothing could be had at the path at all, as against a file refused for what it is.
  bool Unreachable() const {
    return refusal == FileRefusal::Missing || refusal == FileRefusal::CannotOpen || refusal == FileRefusal::CannotRead;
  }
};

// Reads the regular file at `path` (links followed) whole, when it holds at most
// bound.bytes. Nothing but a regular file is opened, and that without waiting, so a FIFO
// or a device is refused at once; the bound holds for the bytes read too, so a file
// that claims less than it gives, or grows while read, is refused rather than taking
// the memory. The output is set only when the file is accepted.
FileVerdict ReadRegularFile(const std::string& path, const FileBound& bound, std::vector<uint8_t>& bytes);
FileVerdict ReadRegularFile(const std::string& path, const FileBound& bound, std::string& text);
// The same look at the file, opened and closed again without reading it.
FileVerdict CheckRegularFile(const std::string& path, const FileBound& bound);
// The same look, the file kept open for reading: its descriptor, or -1.
int OpenRegularFile(const std::string& path);
// "is 70.0 MB, more than the 64.0 MB " + bound.whose; in bytes where the two sizes
// would read the same.
std::string TooLargeReason(uint64_t size, const FileBound& bound);
// "1.5 MB", "300 KB", "12 bytes": sizes as the program's messages give them.
std::string SizeText(uint64_t bytes);

int GetCurrentDrive();                         // 1 = A:, 3 = C:
bool SetCurrentDrive(int drive);               // only the one drive exists here
std::string GetCurrentDirectoryName();
bool SetCurrentDirectoryName(const std::string& name);
// The user's own folder `relative` under $XDG_DATA_HOME (~/.local/share without it);
// empty when neither is set.
std::string UserDataFolder(const std::string& relative);
// The host path of `relative` under $XDG_CONFIG_HOME (~/.config without it); empty
// when neither is set. An XDG folder that is not absolute counts as unset.
std::string UserConfigPath(const std::string& relative);

// Windows-1252 bytes <-> UTF-8 for the host's names and screen text. Text the code
// page cannot spell becomes '?'; what Cp1252ToUtf8 gives is always valid UTF-8.
std::string Cp1252ToUtf8(const std::string& text);
std::string Utf8ToCp1252(const std::string& text);
// A host path as the program's name for it: Windows-1252 where the code page spells
// it, the host's own bytes quoted where not, so HostPath and Cp1252ToUtf8 give back
// exactly the host's bytes. Every path the host hands the program goes through this.
std::string NameFromHostPath(const std::string& hostPath);
// The host's own bytes of a program name, quoted bytes as they came: for the file system.
std::string HostSpelling(const std::string& name);
// Characters of UTF-8 text (a malformed byte counts as one).
size_t Utf8Length(const std::string& text);

// --- Memory ----------------------------------------------------------------------------

size_t PageSize();
void* CommitMemory(size_t size);  // read-write, zeroed; null on failure
void DecommitMemory(void* p, size_t size);
std::unique_ptr<PageLockDevice> OpenPageLockDevice(const std::string& path);

}  // namespace platform
