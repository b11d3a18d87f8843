#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Lirvo needs.
# Idempotent: quiet when everything is present; runs `apt-get update` once, only when something is missing.
set -euo pipefail

packages=(
  # toolchain and build
  g++ cmake ninja-build ccache pkg-config
  # libraries
  libfmt-dev libcurl4-openssl-dev libssl-dev libasound2-dev
  # FFmpeg headers only: the libraries are opened at run time
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # independent reference tools used by tests
  python3 python3-numpy python3-pil python3-soundfile python3-scipy coreutils tzdata locales libxml2-utils unzip
  libarchive-tools gzip libglib2.0-bin xdg-utils ffmpeg sox espeak-ng sndfile-programs flac pngcheck imagemagick python3-cairo
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-tur python3-opencv
  lame mpg123 python3-mutagen eyed3 libjpeg-turbo-progs gifsicle icoutils python3-shapely vorbis-tools oggz-tools
  # the judge of the sealed keys in "ai.json"
  python3-cryptography
  # the spelling judge of the Turkish interface texts
  hunspell hunspell-tr
  # only as the references the benchmarks compare against
  zlib1g-dev rapidjson-dev libxml2-dev libpixman-1-dev libsndfile1-dev libflac-dev libswresample-dev libfftw3-dev libavfilter-dev
  libvorbis-dev
  libpng-dev libcairo2-dev libjpeg-dev libgif-dev
  # the system glyph rasteriser, and the second judge of the framework's own outlines
  libfreetype-dev
  # the MPEG audio decoder the MP3 reader is built on
  libmpg123-dev
  # fonts the text code is checked on (TrueType, CFF, GPOS and kern tables), and fontTools as their judge
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk fonts-freefont-otf fonts-cantarell python3-fonttools
  # FreeType's own unhinted glyphs, which the renderer's glyph rasteriser is compared with
  python3-freetype
  # the shaper whose advances the kerning is checked and timed against
  libharfbuzz-bin libharfbuzz-dev
  # crash dumps are checked with the debugger and the binary tools; the catalogue with gettext
  gdb binutils gettext
  # the compiler of the libFuzzer targets (the font fuzzer)
  clang
  # native windows on X11 (GLX through libGL, file dialogs through zenity)
  libx11-dev libxrandr-dev libxext-dev libgl-dev libgl1-mesa-dri zenity
  # the GPU device and renderer: EGL and GL headers (no GL library is linked), Mesa's EGL and llvmpipe,
  # and the reference GLSL compiler their shader texts are checked with
  libegl-dev libegl-mesa0 glslang-tools
  # the private X server of the window tests and the tools that drive and judge it (strace: headless
  # modes never open an X connection)
  xvfb xdotool x11-utils x11-xserver-utils x11-xkb-utils xclip openbox python3-xlib strace
  # networking: curl as an independent client, wrk and nginx for the server benchmark
  curl wrk nginx-light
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

# npm clients the MCP tests drive, at the exact versions of their lock file.
node_clients=mcp/tests/node
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if command -v npm >/dev/null 2>&1; then
  lock="$repo_root/$node_clients/package-lock.json"
  installed="$repo_root/$node_clients/node_modules/.package-lock.json"
  if [[ ! -f "$installed" || "$lock" -nt "$installed" ]]; then
    echo "setup: installing the npm packages of $node_clients"
    (cd "$repo_root/$node_clients" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  fi
fi

# The benchmark runs its own nginx on a free loopback port; the packaged service is not wanted.
if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled nginx >/dev/null 2>&1; then
  "${sudo_cmd[@]}" systemctl disable --now nginx >/dev/null 2>&1 || true
fi
