#!/usr/bin/env bash
# The core reaches the host only through platform/Platform.h. Fails on any host or
# third-party header in the core folders, naming the line and what to use instead.
set -u
cd "$(dirname "$0")/.."
pattern='#include[[:space:]]*[<"](SDL|imgui|png|sndfile|unistd\.h|windows\.h|sys/|pthread|dlfcn|fcntl|libav|nlohmann|toml|CLI/)'
hits=$(grep -rnE "$pattern" app title song midi sound archive --include='*.h' --include='*.cpp' | grep -v '^app/main/')
if [ -n "$hits" ]; then
  echo "$hits"
  echo "The core folders use only the standard library and platform/Platform.h; put host code in platform/ and call it through host()."
  exit 1
fi
echo "core includes: clean"
