#!/usr/bin/env bash
# Runs the font parser under libFuzzer, seeded with the installed fonts.
# Usage: scripts/fuzz-fonts.sh <build dir configured with LIRVO_BUILD_FUZZERS=ON> <seconds>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build dir}
seconds=${2:-60}
fuzzer="$build/pelorin/graphics/pelorin_graphics_font_fuzzer"
seeds="$build/font-fuzz-seeds"
corpus="$build/font-fuzz-corpus"
mkdir -p "$seeds" "$corpus"
# Fonts up to the fuzzer's input limit; the corpus folder keeps what the runs find.
find /usr/share/fonts -type f \( -name '*.ttf' -o -name '*.otf' -o -name '*.ttc' \) -size -2100k \
  -exec cp -n {} "$seeds/" \;
# Each input may allocate at most 256 MiB at once; the process as a whole also holds the corpus in memory
# (over 100 MB after an hour), so its own limit is wider. The freed-memory quarantine is kept small.
ASAN_OPTIONS=quarantine_size_mb=16 "$fuzzer" -max_total_time="$seconds" -timeout=1 -malloc_limit_mb=256 \
  -rss_limit_mb=1024 -max_len=2100000 -print_final_stats=1 "$corpus" "$seeds"
