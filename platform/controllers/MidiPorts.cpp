/*
 * Finds and opens MIDI ports through RtMidi, collects what the inputs receive in a queue, and
 * sends through one output port. NewPort yields null instead of throwing, so a missing server just
 * means no port until the next Rescan or KeepOpen tries again. With JACK, a ServerWatch client of
 * its own raises a flag when the server shuts down; both port classes test that flag before
 * reusing or destroying their clients, and pass them to Abandon once it is set. Received bytes
 * come in through OnMessage and Arrive under the mutex, which guards only the queue and not the
 * list of ports.
 */
#include "platform/controllers/MidiPorts.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <RtMidi.h>
#include <jack/jack.h>

namespace controllers {

namespace {

RtMidi::Api ApiOf(MidiSystem system) { return system == MidiSystem::Jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA; }

// RtMidi reports a missing server or a vanished port here; they leave the port list
// short, which is what the caller sees.
void QuietErrors(RtMidiError::Type, const std::string&, void*) {}

template <class Port>
std::vector<std::string> PortNames(Port& port) {
  std::vector<std::string> names;
  const unsigned count = port.getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(port.getPortName(i));
  return names;
}

// Whether a JACK server answers, asked without a word on the console: without one,
// RtMidi and the JACK library would both complain on every look for new ports.
bool Reachable(MidiSystem system) {
  if (system != MidiSystem::Jack) return true;
  // A static initializer runs once per process, so the silent handlers are in place before the
  // first jack_client_open below.
  static const bool quiet = [] {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    return true;
  }();
  (void)quiet;
  jack_status_t status{};
  jack_client_t* client = jack_client_open("dubrel-probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

template <class Port>
std::unique_ptr<Port> NewPort(MidiSystem system) {
  if (!Reachable(system)) return nullptr;
  try {
    auto port = std::make_unique<Port>(ApiOf(system), kClientName);
    // With a callback set, RtMidi reports later errors to it instead of throwing. Code that opens
    // a port therefore has to ask isPortOpen; only the constructor's failure reaches the catch.
    port->setErrorCallback(QuietErrors, nullptr);
    return port;
  } catch (const RtMidiError&) {
    return nullptr;
  }
}

// The clients of a JACK server that ended are left as they are: closing one crashes the
// JACK library. Kept reachable, so a leak check does not count them.
template <class Object>
void Abandon(std::unique_ptr<Object>& object) {
  static auto& abandoned = *new std::vector<void*>;
  if (object) abandoned.push_back(object.release());
}

bool IsOwn(const std::string& name) { return name.rfind(kClientName, 0) == 0; }

// A null watch, as on ALSA, counts as a server that has not ended.
bool ServerEnded(const std::unique_ptr<ServerWatch>& watch) { return watch && watch->Ended(); }

}  // namespace

std::unique_ptr<ServerWatch> ServerWatch::Begin(MidiSystem system) {
  if (system != MidiSystem::Jack || !Reachable(system)) return nullptr;
  jack_status_t status{};
  jack_client_t* client = jack_client_open("dubrel-watch", JackNoStartServer, &status);
  if (client == nullptr) return nullptr;
  std::unique_ptr<ServerWatch> watch(new ServerWatch(client));
  // Registered before jack_activate, as JACK requires. The callback runs on a thread of JACK's,
  // hence the atomic; it keeps the flag's address, which stays valid when the unique_ptr is moved
  // because the watch itself stays put on the heap.
  jack_on_shutdown(client, [](void* ended) { static_cast<std::atomic<bool>*>(ended)->store(true); }, &watch->ended_);
  if (jack_activate(client) != 0) return nullptr;  // the destructor closes the client
  return watch;
}

ServerWatch::~ServerWatch() { jack_client_close(static_cast<jack_client_t*>(client_)); }

MidiSystem ChooseMidiSystem(bool jackAsked) {
  if (jackAsked) return MidiSystem::Jack;
  std::error_code ec;
  return std::filesystem::exists("/dev/snd/seq", ec) ? MidiSystem::Alsa : MidiSystem::Jack;
}

std::vector<std::string> ListMidiSources(MidiSystem system) {
  auto port = NewPort<RtMidiIn>(system);
  return port ? PortNames(*port) : std::vector<std::string>();
}

std::vector<std::string> ListMidiDestinations(MidiSystem system) {
  auto port = NewPort<RtMidiOut>(system);
  return port ? PortNames(*port) : std::vector<std::string>();
}

struct MidiInputs::Port {
  std::string name;
  std::unique_ptr<RtMidiIn> in;
};

void Arrive(MidiInputs& inputs, const std::vector<unsigned char>& bytes) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(inputs.mutex_);
  inputs.arrived_.push_back({std::vector<uint8_t>(bytes.begin(), bytes.end()), now});
}

namespace {
void OnMessage(double, std::vector<unsigned char>* message, void* user) {
  if (message != nullptr) Arrive(*static_cast<MidiInputs*>(user), *message);
}
}  // namespace

MidiInputs::MidiInputs(MidiSystem system, std::string filter) : system_(system), filter_(std::move(filter)) { Rescan(); }

MidiInputs::~MidiInputs() {
  if (ServerEnded(watch_)) {
    AbandonPorts();
    return;
  }
  // The members mutex_ and arrived_ are declared after ports_ and so are destroyed before it.
  // Closing the ports here stops input while the queue that OnMessage fills still exists.
  for (auto& p : ports_) p->in->closePort();
}

void MidiInputs::AbandonPorts() {
  // Abandon empties each pointer, so the clear below frees the Port records without running
  // RtMidi's destructors. The emptied scanner_ is what makes Rescan look for a new server.
  for (auto& p : ports_) Abandon(p->in);
  ports_.clear();
  Abandon(scanner_);
  Abandon(watch_);
}

void MidiInputs::Rescan() {
  if (ServerEnded(watch_)) AbandonPorts();
  if (!scanner_) {
    scanner_ = NewPort<RtMidiIn>(system_);
    if (scanner_) watch_ = ServerWatch::Begin(system_);
  }
  if (!scanner_) return;
  const std::vector<std::string> names = PortNames(*scanner_);
  std::erase_if(ports_, [&](const std::unique_ptr<Port>& p) {
    return std::find(names.begin(), names.end(), p->name) == names.end();
  });
  for (unsigned i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // An empty filter is found at position 0 of any name, so it lets every foreign source through.
    if (IsOwn(name) || name.find(filter_) == std::string::npos) continue;
    if (std::any_of(ports_.begin(), ports_.end(), [&](const auto& p) { return p->name == name; })) continue;
    auto in = NewPort<RtMidiIn>(system_);
    if (!in) return;
    in->ignoreTypes(true, true, true);
    // Set before the port opens, so that the first message already goes to OnMessage and not to
    // RtMidi's internal queue.
    in->setCallback(OnMessage, this);
    in->openPort(i, "in");
    // A port that failed to open is not recorded, so the next Rescan tries it again.
    if (!in->isPortOpen()) continue;
    ports_.push_back(std::make_unique<Port>(Port{name, std::move(in)}));
  }
}

std::vector<ArrivedMessage> MidiInputs::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(arrived_, {});
}

struct MidiOutputPort::Impl {
  std::unique_ptr<RtMidiOut> out;
  bool open = false;  // RtMidi does not count a port of our own as open on every system
  std::unique_ptr<ServerWatch> watch;
};

MidiOutputPort::MidiOutputPort(MidiSystem system, const std::string& name) : system_(system), name_(name) { Open(); }

MidiOutputPort::~MidiOutputPort() {
  if (!ServerEnded(impl_->watch)) return;
  Abandon(impl_->out);
  Abandon(impl_->watch);
}

void MidiOutputPort::KeepOpen() {
  const bool ended = ServerEnded(impl_->watch);
  if (impl_->out && !ended) return;
  // Open replaces impl_, which would destroy the old clients and so close them; they must be
  // abandoned first.
  if (ended) {
    Abandon(impl_->out);
    Abandon(impl_->watch);
  }
  Open();
}

void MidiOutputPort::Open() {
  impl_ = std::make_unique<Impl>();
  connected_.clear();
  impl_->out = NewPort<RtMidiOut>(system_);
  if (!impl_->out) return;
  impl_->watch = ServerWatch::Begin(system_);
  const std::vector<std::string> names = PortNames(*impl_->out);
  for (unsigned i = 0; i < names.size(); ++i) {
    if (IsOwn(names[i]) || names[i].find(name_) == std::string::npos) continue;
    impl_->out->openPort(i, "clock");
    if (impl_->out->isPortOpen()) {
      impl_->open = true;
      connected_ = names[i];
      return;
    }
  }
  impl_->out->openVirtualPort(name_);
  impl_->open = true;
}


void MidiOutputPort::Send(const std::vector<uint8_t>& message) {
  // The flag is set only once out exists, so without a server the message is dropped here and no
  // null pointer is followed.
  if (impl_->open) impl_->out->sendMessage(&message);
}

}  // namespace controllers
