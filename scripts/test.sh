#!/usr/bin/env bash
# Sets up a fresh machine, builds Lirvo once and runs every test.
# Usage: scripts/test.sh [preset]   (default: asan — AddressSanitizer + UndefinedBehaviorSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-asan}

bash scripts/setup.sh
python3 scripts/check-layers.py
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
