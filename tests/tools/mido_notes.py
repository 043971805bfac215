"""Prints, as JSON, a notes file as the peer library reads it:
  {"type": 1, "ppq": P, "tempos": [microseconds per quarter, ...],
   "tracks": [{"name": NAME, "notes": [[time, on, channel, key, velocity], ...]}, ...]}
with absolute times in ticks per track; a note-on of velocity 0 counts as a note-off."""
import json
import sys

import mido


def track_json(track):
    name, notes, tempos, now = "", [], [], 0
    for message in track:
        now += message.time
        if message.type == "track_name":
            name = message.name
        elif message.type == "set_tempo":
            tempos.append(message.tempo)
        elif message.type in ("note_on", "note_off"):
            on = message.type == "note_on" and message.velocity > 0
            notes.append([now, on, message.channel, message.note, message.velocity if on else 0])
    return {"name": name, "notes": notes}, tempos


def main(path):
    midi = mido.MidiFile(path)
    tracks, tempos = [], []
    for track in midi.tracks:
        t, found = track_json(track)
        tracks.append(t)
        tempos += found
    print(json.dumps({"type": midi.type, "ppq": midi.ticks_per_beat, "tempos": tempos, "tracks": tracks}))


if __name__ == "__main__":
    main(sys.argv[1])
