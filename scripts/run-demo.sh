#!/usr/bin/env bash
# make run: the program's main job on what the project has. Headless on a fresh folder
# under OUT, printing where its transcript, screenshots and sound went.
set -euo pipefail
build=$1
out=$2
session="$out/session"
rm -rf "$session"
mkdir -p "$session/data"
code=0
"$build/app/dubrel" --headless --data "$session/data" \
  --transcript "$session/transcript.jsonl" --screenshot-dir "$session" --audio-out "$session/audio.wav" || code=$?
echo "dubrel exited with code $code; output in $session"
echo "transcript:"
cat "$session/transcript.jsonl"
