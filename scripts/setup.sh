#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lirvo needs.
# Idempotent: quiet when everything is present; runs `apt-get update` once, only when something is missing.
set -euo pipefail

packages=(
  # toolchain and build
  g++ cmake ninja-build ccache pkg-config
  # libraries
  libfmt-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # independent reference tools used by tests (and zlib as the deflate benchmark's reference)
  python3 python3-numpy python3-pil python3-soundfile python3-scipy coreutils tzdata locales libxml2-utils unzip libarchive-tools gzip zlib1g-dev rapidjson-dev
  libglib2.0-bin xdg-utils ffmpeg
  # networking: curl as an independent client, libcurl for the HTTP client, wrk and nginx for the server benchmark
  curl libcurl4-openssl-dev wrk nginx-light
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The benchmark runs its own nginx on a free loopback port; the packaged service is not wanted.
if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled nginx >/dev/null 2>&1; then
  "${sudo_cmd[@]}" systemctl disable --now nginx >/dev/null 2>&1 || true
fi
