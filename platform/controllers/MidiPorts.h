// The MIDI ports of the machine through RtMidi: the ALSA sequencer, or JACK when asked
// or when the machine has no sequencer. Inputs arrive on RtMidi's own thread and wait
// in a queue until the host's loop takes them.
#pragma once

#include <atomic>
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

// Whether the MIDI server has ended since the watch began: the clients of a JACK server
// that ended never answer again, so their ports must be opened anew on the next server.
// ALSA's sequencer lives in the kernel and does not end.
class ServerWatch {
 public:
  // Null when nothing can be watched (ALSA, or no JACK server answers).
  static std::unique_ptr<ServerWatch> Begin(MidiSystem system);
  ~ServerWatch();
  ServerWatch(const ServerWatch&) = delete;
  ServerWatch& operator=(const ServerWatch&) = delete;
  bool Ended() const { return ended_; }

 private:
  explicit ServerWatch(void* client) : client_(client) {}
  void* client_;  // our JACK client without ports, told when its server shuts down
  std::atomic<bool> ended_{false};
};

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

  // Opens the sources that appeared and forgets the ones that went away; after the
  // server ended, all of them, to be opened again on the server that comes next.
  void Rescan();
  // Takes what has arrived, oldest first.
  std::vector<ArrivedMessage> Take();

  struct Port;  // public for RtMidi's callback

 private:
  void AbandonPorts();
  MidiSystem system_;
  std::string filter_;
  std::unique_ptr<RtMidiIn> scanner_;  // lists the sources; opened once a server answers
  std::unique_ptr<ServerWatch> watch_;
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
  // After the server ended, opens the port again once a server answers.
  void KeepOpen();

 private:
  void Open();
  MidiSystem system_;
  std::string name_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string connected_;
};

// Our client's name on the MIDI system: ports starting with it are our own.
constexpr const char* kClientName = "dubrel";

}  // namespace controllers
