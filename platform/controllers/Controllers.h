// The controllers a host serves beside its keyboard: MIDI input played through a map as
// key messages, and MIDI clock out following the song clock. A host holds one, feeds it
// the song clock's changes and calls Service from its idle turns; the key messages it
// hands back go into the host's queue, so the program sees the keyboard's messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/controllers/ClockOut.h"
#include "platform/controllers/MidiMap.h"
#include "platform/controllers/MidiPorts.h"

namespace controllers {

struct ControllerOptions {
  MidiMap map = DefaultMidiMap();
  bool openInputs = false;  // open the machine's MIDI sources
  std::string inputFilter;  // only sources whose name contains it; empty: all
  std::string clockOut;     // the clock's port; empty: the map's setting
  MidiSystem system = MidiSystem::Jack;
  MidiSink* clockSink = nullptr;  // takes the clock instead of a port (it outlives us)
};

// The map named by `mapFile`, else `midi-map.toml` in `dataDir` when it is there, else
// the built-in one. Throws MidiMapError.
MidiMap ChooseMidiMap(const std::string& mapFile, const std::string& dataDir);
// The ports' names, a line each, as --midi-list prints them.
std::string DescribeMidiPorts(MidiSystem system);

using PostKey = std::function<void(const platform::Message&)>;

class Controllers {
 public:
  explicit Controllers(ControllerOptions options = {});
  ~Controllers();
  Controllers(const Controllers&) = delete;
  Controllers& operator=(const Controllers&) = delete;

  // MIDI bytes from elsewhere (a session script) through the same map.
  void Feed(const uint8_t* bytes, size_t size, const PostKey& post);
  // Takes the input that arrived, opens sources that appeared (every half second) and
  // sends the clock pulses due at host time `now`.
  void Service(uint32_t now, const PostKey& post);
  void SongClockChanged(const platform::SongClock& clock);
  // Outside ports are open: the host's clock must then be real time.
  bool Live() const { return inputs_ != nullptr || output_ != nullptr; }

 private:
  KeyTranslator translator_;
  std::unique_ptr<MidiInputs> inputs_;
  std::unique_ptr<MidiOutputPort> output_;
  std::unique_ptr<ClockOut> clock_;
  uint32_t lastScan_ = 0;
  std::vector<platform::Message> keys_;
};

}  // namespace controllers
