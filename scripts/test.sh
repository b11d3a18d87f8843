#!/usr/bin/env bash
# Sets up a fresh machine, builds Lirvo once and runs every test.
# Usage: scripts/test.sh [preset]   (default: asan — AddressSanitizer + UndefinedBehaviorSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-asan}

bash scripts/setup.sh
python3 scripts/check-layers.py
python3 scripts/check-threads.py
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"

# The plain build a user or packager runs, with the default options: its libraries (and the program) must
# build at -O3 too. Tests and benchmarks are left to the preset above, to keep this quick.
cmake -S . -B build/plain-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/plain-release --target libraries lirvo

# One clang build: every library and the program, with clang's warnings as errors too, so that code only
# g++ accepts cannot come in; then a minute of the font parser under libFuzzer, seeded with the installed fonts.
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DLIRVO_BUILD_FUZZERS=ON \
  -DLIRVO_WARNINGS_AS_ERRORS=ON -DLIRVO_BUILD_TESTS=OFF -DLIRVO_BUILD_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS=-O1 -g -fsanitize=address,undefined,fuzzer-no-link" >/dev/null
cmake --build build/fuzz --target libraries lirvo pelorin_graphics_font_fuzzer
bash scripts/fuzz-fonts.sh build/fuzz 60 >build/fuzz/font-fuzz.log 2>&1 || { tail -40 build/fuzz/font-fuzz.log; exit 1; }
