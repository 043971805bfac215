#!/usr/bin/env bash
# Builds the fuzz targets with clang, makes their seed corpora and runs every target for
# a bounded time. Fails when any target finds a crash, a sanitizer report, a broken
# promise, a hang or a load that takes too much memory.
#
#   fuzz/run-fuzzers.sh [SECONDS [TARGET...]]     default: 60 s each, every target
#
# FUZZ_BUILD   build folder (build-fuzz)
# FUZZ_JOBS    targets run at once (the machine's cores)
# A finding is kept in $FUZZ_BUILD/fuzz-work/findings/TARGET/; once fixed, copy it into
# tests/fuzz-regressions/TARGET/ so the test suite runs it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(title song performance smf picture script manifest video cdtrack)
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
work="$build/fuzz-work"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DDUBREL_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers

# Seeds are made fresh by the program's own writers; the demo's title and song files
# join them from the first build that has made them.
rm -rf "$work/seeds"
"$build/fuzz/dubrel-fuzz-seeds" "$work/seeds"
for demo in build/demo/out build*/demo/out; do
  [ -f "$demo/drivers/spin.imc" ] || continue
  cp "$demo/drivers/spin.imc" "$work/seeds/title/demo-spin.imc"
  for song in "$demo"/songs/*.sng; do cp "$song" "$work/seeds/song/demo-$(basename "$song")"; done
  break
done
cp -r "$work/seeds/song" "$work/seeds/performance"

dictionary() {
  case "$1" in
    title | song | performance) echo fuzz/dict/archive.dict ;;
    *) echo "fuzz/dict/$1.dict" ;;
  esac
}

# One target: its own growing corpus first, then the seeds and the kept regressions.
run_target() {
  local target=$1
  local corpus="$work/corpus/$target" findings="$work/findings/$target"
  mkdir -p "$corpus" "$findings" "tests/fuzz-regressions/$target"
  # Inputs up to the longest seed (at least libFuzzer's 4 KB), so that a whole demo
  # song can be one; libFuzzer itself would cut them at 1 MB.
  local longest
  longest=$(find "$work/seeds/$target" -type f -printf '%s\n' | sort -n | tail -1)
  [ "${longest:-0}" -gt 4096 ] || longest=4096
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -max_len="$longest" \
    -rss_limit_mb=2560 -malloc_limit_mb=512 -print_final_stats=1 \
    -dict="$(dictionary "$target")" -artifact_prefix="$findings/" \
    "$corpus" "$work/seeds/$target" "tests/fuzz-regressions/$target" \
    >"$work/$target.log" 2>&1
}

mkdir -p "$work"
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
declare -A status
pending=("${targets[@]}")
while [ ${#pending[@]} -gt 0 ]; do
  batch=("${pending[@]:0:$jobs}")
  pending=("${pending[@]:$jobs}")
  declare -A pids=()
  for target in "${batch[@]}"; do
    run_target "$target" &
    pids[$target]=$!
  done
  for target in "${batch[@]}"; do
    if wait "${pids[$target]}"; then status[$target]=0; else status[$target]=$?; fi
  done
  unset pids
done

passed=0
failed=0
for target in "${targets[@]}"; do
  log="$work/$target.log"
  stats=$(grep -E '^#[0-9]+.*(DONE|pulse)' "$log" | tail -1 | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [^ ]+).*exec\/s: ([0-9]+).*/\1, \2 exec\/s/')
  if [ "${status[$target]}" -eq 0 ]; then
    passed=$((passed + 1))
    echo "fuzz $target: ok after ${seconds}s ($stats)"
  else
    failed=$((failed + 1))
    echo "fuzz $target: FINDING (exit ${status[$target]}); the log ends:"
    tail -n 40 "$log" | sed 's/^/    /'
    echo "    the input is kept in $work/findings/$target/"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
