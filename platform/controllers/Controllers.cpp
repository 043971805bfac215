/*
 * Joins MIDI input, the key map and the clock output for a host. The constructor builds only the
 * parts the options ask for, so later calls test each pointer before using it. Service sends due
 * clock pulses first, then passes arrived bytes through Feed, which translates them and posts the
 * resulting keys.
 */
#include "platform/controllers/Controllers.h"

#include <filesystem>

namespace controllers {

MidiMap ChooseMidiMap(const std::string& mapFile, const std::string& dataDir) {
  if (!mapFile.empty()) return ReadMidiMapFile(mapFile);
  const std::filesystem::path beside = std::filesystem::path(dataDir.empty() ? "." : dataDir) / "midi-map.toml";
  // With an error code, exists gives false instead of throwing, so an unreachable directory falls
  // back to the built-in map.
  std::error_code ec;
  return std::filesystem::exists(beside, ec) ? ReadMidiMapFile(beside.string()) : DefaultMidiMap();
}

std::string DescribeMidiPorts(MidiSystem system) {
  std::string text = system == MidiSystem::Jack ? "MIDI system: JACK\n" : "MIDI system: ALSA\n";
  for (const std::string& name : ListMidiSources(system)) text += "in:  " + name + "\n";
  for (const std::string& name : ListMidiDestinations(system)) text += "out: " + name + "\n";
  return text;
}

namespace {
constexpr uint32_t kRescanMs = 500;
}

Controllers::Controllers(ControllerOptions options) : translator_(std::move(options.map)) {
  if (options.openInputs) inputs_ = std::make_unique<MidiInputs>(options.system, options.inputFilter);
  // Read from the translator because options.map has already been moved into it.
  const std::string clockPort = options.clockOut.empty() ? translator_.Map().clockOut : options.clockOut;
  if (options.clockSink != nullptr) {
    clock_ = std::make_unique<ClockOut>(*options.clockSink);
  } else if (!clockPort.empty()) {
    output_ = std::make_unique<MidiOutputPort>(options.system, clockPort);
    clock_ = std::make_unique<ClockOut>(*output_);
  }
}

// Members die in reverse order: clock_ goes before output_, so a running clock can still send its
// Stop through the port.
Controllers::~Controllers() = default;

void Controllers::Feed(const uint8_t* bytes, size_t size, const PostKey& post) {
  keys_.clear();
  translator_.Translate(bytes, size, keys_);
  for (const platform::Message& m : keys_) post(m);
}

void Controllers::Service(uint32_t now, const PostKey& post) {
  // Unsigned subtraction keeps the interval right when the host time wraps past zero.
  const bool rescan = now - lastScan_ >= kRescanMs;
  if (rescan) lastScan_ = now;
  if (output_ && rescan) output_->KeepOpen();
  if (clock_) clock_->Service(now);
  if (!inputs_) return;
  for (const ArrivedMessage& m : inputs_->Take()) Feed(m.bytes.data(), m.bytes.size(), post);
  if (rescan) inputs_->Rescan();
}

void Controllers::SongClockChanged(const platform::SongClock& clock) {
  if (clock_) clock_->Change(clock);
}

}  // namespace controllers
