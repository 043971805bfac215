"""Prints, as JSON, the channel messages of each track of a MIDI file as the peer library
reads it, with absolute times in ticks per track:
  {"ok": true, "ntrks": N, "ppq": P, "systemMessages": S, "lastTrackTicks": L,
   "tracks": [[{"time": T, "bytes": [...]}, ...], ...]}
where S counts the system common and real-time messages (status 0xF1 to 0xFE) it kept
and L is the time of the last track's last event, end of track included, or
  {"ok": false, "error": TEXT} when it refuses the file."""
import json
import sys

import mido


def channel_messages(track):
    events = []
    now = 0
    for message in track:
        now += message.time
        if message.is_meta or message.type == "sysex" or message.bytes()[0] >= 0xF0:
            continue
        events.append({"time": now, "bytes": list(message.bytes())})
    return events


def system_messages(midi):
    return sum(1 for track in midi.tracks for message in track
               if not message.is_meta and message.type != "sysex" and message.bytes()[0] >= 0xF0)


def main(path):
    try:
        midi = mido.MidiFile(path)
    except Exception as error:  # the peer refuses the file: any of its errors
        print(json.dumps({"ok": False, "error": f"{type(error).__name__}: {error}"}))
        return
    print(json.dumps({
        "ok": True,
        "ntrks": len(midi.tracks),
        "ppq": midi.ticks_per_beat,
        "systemMessages": system_messages(midi),
        "lastTrackTicks": sum(message.time for message in midi.tracks[-1]) if midi.tracks else 0,
        "tracks": [channel_messages(track) for track in midi.tracks],
    }))


if __name__ == "__main__":
    main(sys.argv[1])
