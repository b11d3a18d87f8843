#!/usr/bin/env bash
# Sets up a fresh machine, builds Lirvo and runs it; arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target lirvo
exec build/release/app/lirvo "$@"
