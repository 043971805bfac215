#!/usr/bin/env bash
# What `make run` gives on a machine without a display: the demo session's screenshots of
# the title and the song screen, a non-silent WAV and the saved mix.
set -euo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
DUBREL_HEADLESS=1 "$(dirname "$0")/run-demo.sh" "$build" "$out" > "$out/log.txt"
session="$out/session"
for f in title.png song.png menu.png performance.wav demo-mix.mid; do
  [ -s "$session/$f" ] || { echo "missing: $f"; cat "$out/log.txt"; exit 1; }
done
/usr/bin/python3 - "$session/performance.wav" <<'PY'
import sys, wave, array
w = wave.open(sys.argv[1])
frames = array.array('h', w.readframes(w.getnframes()))
peak = max(abs(v) for v in frames) if frames else 0
seconds = w.getnframes() / w.getframerate()
print(f"performance.wav: {seconds:.1f} s, peak {peak}")
sys.exit(0 if peak > 1000 and seconds > 15 else 1)
PY
echo "demo session: complete"
