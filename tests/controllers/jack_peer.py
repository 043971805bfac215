"""A MIDI peer on a JACK server for the controller tests.

jack_peer.py NAME SCHEDULE SECONDS

Registers the client NAME with a MIDI output `out` and a MIDI input `in`. Once `out` is
connected, it sends the SCHEDULE file's lines ("MS HEX HEX ...", milliseconds after the
connection), then keeps listening for SECONDS after the connection. Every message that
reached `in` is printed as "MS HEX HEX ..." (milliseconds after the first one arrived),
by the machine's monotonic clock, after a first line "ready" once its ports exist.
Exits 3 when nothing connected within 20 seconds.
"""
import sys
import threading
import time

import jack

name, schedule_path, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
schedule = []
with open(schedule_path) as f:
    for line in f:
        words = line.split()
        if words:
            schedule.append((float(words[0]), bytes(int(w, 16) for w in words[1:])))

for attempt in range(100):
    try:
        client = jack.Client(name, no_start_server=True)
        break
    except jack.JackError:
        time.sleep(0.1)
else:
    sys.exit(4)

out = client.midi_outports.register("out")
inp = client.midi_inports.register("in")
rate = client.samplerate
lock = threading.Lock()
state = {"connected_frame": None, "next": 0}
received = []


xruns = []


@client.set_xrun_callback
def xrun(delay):
    xruns.append(delay)


@client.set_process_callback
def process(frames):
    out.clear_buffer()
    start = client.last_frame_time
    # The cycle's start on the machine's monotonic clock: the dummy driver's frame count
    # falls behind it under load, and the program keeps to the machine's clock.
    cycle = time.monotonic() - client.frames_since_cycle_start / rate
    for offset, data in inp.incoming_midi_events():
        received.append((cycle + offset / rate, bytes(data)))
    with lock:
        origin = state["connected_frame"]
    if origin is None:
        return
    while state["next"] < len(schedule):
        ms, data = schedule[state["next"]]
        due = origin + int(ms * rate / 1000)
        if due >= start + frames:
            break
        out.write_midi_event(max(0, due - start), data)
        state["next"] += 1


with client:
    print("ready", flush=True)
    waited = 0.0
    while not client.get_all_connections(out) and not (not schedule and waited > 0):
        time.sleep(0.005)
        waited += 0.005
        if waited > 20:
            sys.exit(3)
    with lock:
        state["connected_frame"] = client.frame_time
    time.sleep(seconds)

if xruns:
    sys.stderr.write("xruns: %d\n" % len(xruns))
if received:
    first = received[0][0]
    for seconds, data in received:
        print("%.3f %s" % ((seconds - first) * 1000.0, " ".join("%02X" % b for b in data)))
