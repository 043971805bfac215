// The MIDI ports of the machine through RtMidi: the ALSA sequencer, or JACK when asked
// or when the machine has no sequencer. Inputs arrive on RtMidi's own thread and wait
// in a queue until the host's loop takes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/controllers/ClockOut.h"

class RtMidiIn;

namespace controllers {

enum class MidiSystem { Alsa, Jack };

// ALSA unless JACK is asked for or there is no sequencer device.
MidiSystem ChooseMidiSystem(bool jackAsked);

// The names of the ports that send MIDI (inputs to us) and that take it (outputs).
std::vector<std::string> ListMidiSources(MidiSystem system);
std::vector<std::string> ListMidiDestinations(MidiSystem system);

// One MIDI message as it arrived.
struct ArrivedMessage {
  std::vector<uint8_t> bytes;
  std::chrono::steady_clock::time_point arrived;
};

// Every source whose name contains `filter` (all when empty), opened at start and on each
// Rescan, so a controller plugged in later is played too. The program's own ports are left out.
class MidiInputs {
 public:
  MidiInputs(MidiSystem system, std::string filter);
  ~MidiInputs();
  MidiInputs(const MidiInputs&) = delete;
  MidiInputs& operator=(const MidiInputs&) = delete;

  // Opens the sources that appeared and forgets the ones that went away.
  void Rescan();
  // Takes what has arrived, oldest first.
  std::vector<ArrivedMessage> Take();

  struct Port;  // public for RtMidi's callback

 private:
  MidiSystem system_;
  std::string filter_;
  std::unique_ptr<RtMidiIn> scanner_;  // lists the sources; opened once a server answers
  std::vector<std::unique_ptr<Port>> ports_;
  std::mutex mutex_;
  std::vector<ArrivedMessage> arrived_;
  friend void Arrive(MidiInputs& inputs, const std::vector<unsigned char>& bytes);
};

// The clock's output: connected to the first destination whose name contains `name`,
// or, when none does, a port of the program's own by that name for gear to connect to.
class MidiOutputPort : public MidiSink {
 public:
  MidiOutputPort(MidiSystem system, const std::string& name);
  ~MidiOutputPort() override;
  void Send(const std::vector<uint8_t>& message) override;
  const std::string& Connected() const { return connected_; }  // empty: a port of our own

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string connected_;
};

// Our client's name on the MIDI system: ports starting with it are our own.
constexpr const char* kClientName = "dubrel";

}  // namespace controllers
