#!/usr/bin/env python3
"""Fails when a library includes a header of a library above it.

Every source under a library's folder (its tests and benchmarks too) belongs to that library. A library
may include its own headers and those of libraries on a lower layer or on its own layer; a header of a
higher layer, or of a folder no layer names, is an error. Tests and benchmarks may also use the shared
test helpers. Usage: scripts/check-layers.py [root]
"""

import pathlib
import re
import sys

# Lowest first. A folder belongs to the longest prefix that matches it; libraries on one layer may use
# each other.
LAYERS = [
    # The X11 window layer reports through its own listener, so it needs nothing above the platform.
    ["pelorin/platform", "pelorin/platform/x11"],
    # The system text rasteriser draws into the framework's pictures, so it sits beside the framework.
    ["pelorin", "pelorin/platform/graphics", "testsupport"],
    ["tambrel"],
    ["model/catalogue"],
    ["model/records"],
    ["model/edit"],
    ["model/io"],
    ["app/base"],  # logging, per-user folders and translations, which everything above calls
    ["render/list"],  # which clips a frame shows; needs only the model, so the render cache's keys can walk it
    ["media"],
    ["render", "audio"],
    ["editor"],  # holds the media pool and the playback engine, and asks the compositors
    ["ai/settings"],  # the assistant's settings and keys, which the generators read too
    ["ai/generation"],  # generated media and the services that make it: the tools below the assistant call it
    ["mcp", "ai"],  # drive the editor
    ["ui", "ui/widgets"],  # the program's own controls and icons, under every panel and dialog
    ["ui/dialogs"],
    ["ui/timeline", "ui/project", "ui/monitors", "ui/effects", "ui/colour", "ui/audio", "ui/assistant"],  # the panels
    ["ui/workspace"],  # frames, docks and the main component that holds every panel
    ["app"],
]

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
SKIPPED_FOLDERS = {".git", "build", "cmake", "scripts", "testdata", ".ci"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The layer index and prefix of a project path, or None when no layer names it."""
    best = None
    for index, prefixes in enumerate(LAYERS):
        for prefix in prefixes:
            if (path == prefix or path.startswith(prefix + "/")) and (best is None or len(prefix) > len(best[1])):
                best = (index, prefix)
    return best


def is_test_code(relative):
    return "tests" in relative.parts or "bench" in relative.parts


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    errors = []
    for source in sorted(root.rglob("*")):
        relative = source.relative_to(root)
        if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
            continue
        if relative.parts[0] in SKIPPED_FOLDERS or relative.parts[0].startswith("build"):
            continue
        if len(relative.parts) == 1:
            continue  # nothing at the top level is a library
        name = relative.as_posix()
        own = layer_of(name)
        if own is None:
            errors.append(f"{name}: its folder is on no layer; add it to LAYERS in scripts/check-layers.py")
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            if "/" not in header:
                # Beside the including file: the same library.
                continue
            used = layer_of(header)
            if used is not None and used[1] == "testsupport" and is_test_code(relative):
                continue
            if used is None:
                errors.append(f"{name}:{number}: includes \"{header}\", whose folder is on no layer")
            elif used[0] > own[0]:
                errors.append(f"{name}:{number}: {own[1]} includes \"{header}\" of {used[1]}, a layer above it")
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"check-layers: {len(errors)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
