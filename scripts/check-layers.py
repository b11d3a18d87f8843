#!/usr/bin/env python3
"""Fails when a library uses a library that is not below it, by include or by CMake link.

Every library (a folder whose CMakeLists.txt makes one) sits on one layer of LAYERS. A library may use its
own headers and those of libraries on a lower layer; a header or a linked target of a library on its own
layer (unless the layer is a group whose members may use each other) or above it is an error, as is a
source or a target in a folder no layer names. Quoted includes are found beside the including file first,
then from the project root; <...> includes are checked too when they name a project header. Tests,
benchmarks and fuzzers are judged as their library's code and may also use the shared test helpers.
System interfaces (the headers in SYSTEM_HEADERS) may be included only by the folders SYSTEM_FOLDERS
names, and by tests and benchmarks, which drive child processes and reference libraries.
Usage: scripts/check-layers.py [root]
"""

import pathlib
import re
import sys

# Lowest first. Each entry is one layer: a list of library folders, or a Group, whose members may use each
# other. A file belongs to the library of the longest folder that holds it.


class Group(list):
    """A layer whose libraries may use each other."""


LAYERS = [
    ["pelorin/platform/core"],
    # The platform's other interfaces: sockets, sound, EGL, FFmpeg, MPEG audio, FreeType, secrets and X11 windows (which
    # report through their own listeners, so they need nothing of the framework).
    ["pelorin/platform/net", "pelorin/platform/audio", "pelorin/platform/egl", "pelorin/platform/ffmpeg",
     "pelorin/platform/mpeg", "pelorin/platform/graphics", "pelorin/platform/x11", "pelorin/platform/secret"],
    ["pelorin/core"],
    ["pelorin/net", "pelorin/audio", "pelorin/graphics", "pelorin/formats"],
    # The rasteriser draws into the framework's pictures, so components paint without a window; picture files
    # sit this low so that the toolkit's tests can keep golden pictures.
    ["pelorin/rasteriser", "pelorin/imageformats"],
    ["pelorin/gui", "pelorin/native/gl"],
    ["pelorin/widgets", "pelorin/native/egl", "pelorin/native/metal"],
    ["pelorin/native/x11"],  # the window peers, which also host the other native views
    ["pelorin/video"],
    ["testsupport"],  # the shared test helpers, which any test or benchmark may use
    ["tambrel"],
    ["model/catalogue"],
    ["model/records"],
    ["model/edit"],
    ["model/io"],
    ["model"],  # the whole model, for those that link all of it
    ["base"],  # logging, per-user folders, translations and crash handling, which everything above calls
    ["renderlist"],  # which clips a frame shows; needs only the model, so the render cache's keys can walk it
    ["media"],
    ["audio"],
    ["render"],
    ["render/gpu"],
    ["export"],  # renders sequences through the compositors and the mix
    ["editor"],  # holds the media pool and the playback engine, and asks the compositors
    ["ai/settings"],  # the assistant's settings and keys, which the generators read too
    ["ai/generation"],  # generated media and the services that make it: the tools below the assistant call it
    Group(["mcp", "ai/agents", "ai/assistant"]),  # drive the editor
    ["ui/widgets"],  # the editor's own controls, under every panel
    ["ui/dialogs"],
    Group(["ui/project", "ui/monitors", "ui/effects", "ui/colour", "ui/audio", "ui/assistant"]),  # the panels
    ["ui/timeline"],  # opens the other panels' windows: the import report, the track effect chains
    ["ui/workspace"],  # frames, docks and the main component that holds every panel
    ["app"],
]

TEST_SUPPORT = "testsupport"

# Headers of the operating system and of the system libraries the platform layer wraps.
SYSTEM_HEADERS = re.compile(
    r"^(unistd|fcntl|poll|spawn|dlfcn|signal|sched|pthread|ucontext|pwd|grp|netdb|link|elf|dirent|malloc|"
    r"execinfo|termios|ifaddrs|syslog|semaphore|mqueue|aio|wordexp|glob|ft2build|mpg123|png|jpeglib|gif_lib|"
    r"zlib|hb|fftw3|sndfile|cairo|cairo-ft|pixman|fontconfig)\.h$"
    r"|^(sys|linux|asm|netinet|arpa|net|X11|GL|EGL|GLES[0-9]*|alsa|pulse|curl|libav[a-z]*|libsw[a-z]*|FLAC|"
    r"vorbis|ogg|freetype|harfbuzz|fontconfig|rapidjson|libxml|xcb|wayland[^/]*|dbus)/")
# Where library code may include them, and which.
SYSTEM_FOLDERS = {
    "pelorin/platform": SYSTEM_HEADERS,  # the framework's one door to the system
    # The GL entry points' types, loaded through the platform's EGL and GLX.
    "pelorin/native/gl": re.compile(r"^GL/"),
    # Crash handling writes its dump from the signal handler, with nothing but async-signal-safe calls,
    # and reads the process's own state: signals, the register context, ELF notes, /proc.
    "base": re.compile(r"^(unistd|fcntl|signal|ucontext|elf|link)\.h$|^(sys|asm)/"),
    "testsupport": SYSTEM_HEADERS,  # child processes and the real-time watch
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
SKIPPED_FOLDERS = {".git", "build"}
TEST_FOLDERS = {"tests", "bench", "fuzz"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
CMAKE_CALL = re.compile(r"\b(lirvo_library|lirvo_test|lirvo_benchmark|add_library|add_executable|"
                        r"target_link_libraries|target_sources|set|function|endfunction)\s*\(", re.IGNORECASE)


def layer_of(folder):
    """(index, group) of a library folder, or None when no layer names it."""
    for index, layer in enumerate(LAYERS):
        if folder in layer:
            return index, isinstance(layer, Group)
    return None


def library_of(path, libraries):
    """The library folder holding a project path: the longest library folder that is a prefix of it."""
    best = None
    for folder in libraries:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def is_test_code(relative):
    return any(part in TEST_FOLDERS for part in pathlib.PurePosixPath(relative).parts[:-1])


def may_use(user, used, test_code):
    """None when library `user` may use library `used`, else the reason it may not."""
    if user == used:
        return None
    if used == TEST_SUPPORT and test_code:
        return None
    own, other = layer_of(user), layer_of(used)
    if own is None or other is None:
        return None  # reported where the folder is met
    if other[0] < own[0]:
        return None
    if other[0] == own[0]:
        return None if own[1] else "a library on its own layer"
    return "a layer above it"


def cmake_calls(text):
    """The calls of a CMake file as (command, [arguments]), comments and quotes handled, no nesting."""
    without_comments = []
    for line in text.splitlines():
        out, quoted = [], False
        for character in line:
            if character == '"':
                quoted = not quoted
            elif character == "#" and not quoted:
                break
            out.append(character)
        without_comments.append("".join(out))
    text = "\n".join(without_comments)
    for match in CMAKE_CALL.finditer(text):
        depth, at = 1, match.end()
        while at < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        arguments = re.findall(r'"[^"]*"|[^\s"]+', text[match.end():at - 1])
        yield match.group(1).lower(), [argument.strip('"') for argument in arguments]


def read_targets(root):
    """{target: (folder, test_code, [deps])} for every target the CMake files make, and the library folders."""
    targets, links, libraries = {}, [], set()
    for cmake in sorted(root.rglob("CMakeLists.txt")):
        relative = cmake.relative_to(root)
        if relative.parts[0] in SKIPPED_FOLDERS or relative.parts[0].startswith("build"):
            continue
        folder = relative.parent.as_posix()
        variables = {}
        for command, arguments in cmake_calls(cmake.read_text(encoding="utf-8", errors="replace")):
            expanded = []
            for argument in arguments:
                name = re.fullmatch(r"\$\{(\w+)\}", argument)
                expanded.extend(variables.get(name.group(1), []) if name else [argument])
            if command == "set" and expanded:
                variables[expanded[0]] = expanded[1:]
            if command in ("function", "endfunction", "set") or not expanded or "$" in expanded[0]:
                continue
            name, rest = expanded[0], expanded[1:]
            if command == "target_link_libraries":
                links.append((name, [word for word in rest if word not in ("PUBLIC", "PRIVATE", "INTERFACE")]))
                continue
            if command == "target_sources":
                continue
            deps = rest[rest.index("DEPS") + 1:] if "DEPS" in rest else []
            sources = rest[:rest.index("DEPS")] if "DEPS" in rest else rest
            sources = [source for source in sources if source not in ("SOURCES", "SERIAL", "STATIC", "SHARED")]
            test_code = command in ("lirvo_test", "lirvo_benchmark") or is_test_code(folder + "/x") or (
                bool(sources) and all(is_test_code(source) for source in sources if "$" not in source))
            # The folder is a library folder when it makes a library of its own code.
            if command in ("lirvo_library", "add_library") and not test_code:
                libraries.add(folder)
            targets[name] = (folder, test_code, deps)
    for name, deps in links:
        if name in targets:
            targets[name][2].extend(deps)
    return targets, libraries


def check_links(targets, libraries, errors):
    for name, (folder, test_code, deps) in sorted(targets.items()):
        user = library_of(folder, libraries)
        if user is None:
            errors.append(f"{folder}/CMakeLists.txt: {name} is in a folder that holds no library")
            continue
        for dep in deps:
            if dep not in targets:
                continue  # a system or imported library
            used = library_of(targets[dep][0], libraries)
            if targets[dep][1] and used != user and not (used == TEST_SUPPORT or folder.startswith(used + "/")):
                if not test_code:
                    errors.append(f"{folder}/CMakeLists.txt: {name} links {dep}, a test helper of {used}")
                    continue
            reason = may_use(user, used, test_code)
            if reason:
                errors.append(f"{folder}/CMakeLists.txt: {name} of {user} links {dep} of {used}, {reason}")


def resolve(root, source, header):
    """The project path a header names, or None when it is not the project's."""
    for base in (source.parent, root):
        candidate = base / header
        if candidate.is_file():
            try:
                return candidate.resolve().relative_to(root.resolve()).as_posix()
            except ValueError:
                return None
    return None


def check_includes(root, libraries, errors):
    for source in sorted(root.rglob("*")):
        relative = source.relative_to(root)
        if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
            continue
        if relative.parts[0] in SKIPPED_FOLDERS or relative.parts[0].startswith("build"):
            continue
        name = relative.as_posix()
        user = library_of(name, libraries)
        if user is None or layer_of(user) is None:
            errors.append(f"{name}: its folder is on no layer; add its library to LAYERS in scripts/check-layers.py")
            continue
        test_code = is_test_code(name)
        for number, line in enumerate(source.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1) or match.group(2)
            found = resolve(root, source, header)
            if found is None:
                if match.group(1) and "/" not in header:
                    errors.append(f"{name}:{number}: includes \"{header}\", which is no header beside it")
                elif SYSTEM_HEADERS.search(header) and not test_code and not system_allowed(name, header):
                    errors.append(f"{name}:{number}: {user} includes the system interface <{header}>; only "
                                  f"{', '.join(sorted(SYSTEM_FOLDERS))} may")
                continue
            used = library_of(found, libraries)
            if used is None:
                errors.append(f"{name}:{number}: includes \"{header}\", whose folder holds no library")
                continue
            if is_test_code(found) and used != user and used != TEST_SUPPORT and not test_code:
                errors.append(f"{name}:{number}: includes \"{header}\", a test helper of {used}")
                continue
            reason = may_use(user, used, test_code)
            if reason:
                errors.append(f"{name}:{number}: {user} includes \"{header}\" of {used}, {reason}")


def system_allowed(name, header):
    return any((name + "/").startswith(folder + "/") and pattern.search(header)
               for folder, pattern in SYSTEM_FOLDERS.items())


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    errors = []
    targets, libraries = read_targets(root)
    for folder in sorted(libraries):
        if layer_of(folder) is None:
            errors.append(f"{folder}: its library is on no layer; add it to LAYERS in scripts/check-layers.py")
    check_links(targets, libraries, errors)
    check_includes(root, libraries, errors)
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"check-layers: {len(errors)} use(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
