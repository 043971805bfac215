#!/usr/bin/env bash
# make run: the program on the bundled demo. In a window when a display is there;
# otherwise headless on the demo session, writing its transcript, screenshots, sound
# and saved mix into a folder under OUT whose path it prints.
set -euo pipefail
build=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
demo="$build/demo/out"
if [ ! -f "$demo/drivers/spin.imc" ]; then
  echo "The demo was not built: $demo/drivers/spin.imc is missing." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${DUBREL_HEADLESS:-}" ]; then
  exec "$build/app/dubrel" --data "$demo"
fi
session="$out/session"
rm -rf "$session"
mkdir -p "$session"
session=$(cd "$session" && pwd)
sed "s|@OUT@|$session|g" "$here/demo-session.script" > "$session/demo.script"
code=0
"$build/app/dubrel" --headless --data "$demo" --script "$session/demo.script" \
  --transcript "$session/transcript.jsonl" --screenshot-dir "$session" --audio-out "$session/performance.wav" || code=$?
echo "dubrel exited with code $code; the session's output is in $session:"
ls "$session"
exit "$code"
