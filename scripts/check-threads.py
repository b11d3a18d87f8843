#!/usr/bin/env python3
"""Fails when product code starts a thread other than through pelorin::startThread.

Every thread the program starts must run the thread start hook first (the crash handler's alternate signal
stack, without which a stack overflow on that thread leaves no report), and pelorin::startThread is the one
function that does so. This check finds the other ways of starting one in the product's sources: a
std::thread or std::jthread constructed with a body, std::async, pthread_create, and a body emplaced into a
container of threads. Comments and literals are ignored; tests, benchmarks, fuzzers and the shared test
helpers may start threads as they like.
Usage: scripts/check-threads.py [root]
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
SKIPPED_FOLDERS = {".git", "build"}
TEST_FOLDERS = {"tests", "bench", "fuzz"}
TEST_SUPPORT = "testsupport"
# The one place that may construct a thread with a body: the function every other place calls.
THREAD_START = "pelorin/platform/core/ThreadStart.h"

ADVICE = "start it with pelorin::startThread, which gives the thread what every thread needs"
# A temporary, `std::thread(body)` or `std::thread{body}`.
TEMPORARY = re.compile(r"\bstd::j?thread\s*([({])")
# A brace-initialised variable, `std::thread t{body}`.
BRACED = re.compile(r"\bstd::j?thread\s+\w+\s*\{")
# `std::thread t(body)`: a variable, unless it declares a function returning a thread (`std::thread f(int x)`).
NAMED = re.compile(r"\bstd::j?thread\s+\w+\s*\(")
OTHER_STARTS = [
    (re.compile(r"\bstd::async\s*\("), "std::async"),
    (re.compile(r"\bpthread_create\s*\("), "pthread_create"),
]
CONTAINER = re.compile(r"\bstd::(?:vector|list|deque)\s*<\s*std::j?thread\s*>\s*&?\s*(\w+)")


def without_comments_and_literals(text):
    """The text with comments, string and character literals blanked out, line breaks kept."""
    out, at, n = [], 0, len(text)
    while at < n:
        two = text[at:at + 2]
        raw = re.match(r'R"([^(\s]*)\(', text[at:at + 20]) if text[at] == "R" and (
            at == 0 or not (text[at - 1].isalnum() or text[at - 1] == "_")) else None
        if two == "//":
            end = text.find("\n", at)
            end = n if end < 0 else end
        elif two == "/*":
            end = text.find("*/", at + 2)
            end = n if end < 0 else end + 2
        elif raw:
            end = text.find(")" + raw.group(1) + '"', at)
            end = n if end < 0 else end + len(raw.group(1)) + 2
        elif text[at] in "\"'" and not (text[at] == "'" and at > 0 and text[at - 1].isalnum()):
            # (A quote after a digit or letter is a digit separator, 1'000, not a literal.)
            end = at + 1
            while end < n and text[end] != text[at] and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
        else:
            out.append(text[at])
            at += 1
            continue
        out.append(re.sub(r"[^\n]", " ", text[at:end]))
        at = end
    return "".join(out)


def bracketed(text, open_at):
    """The text between the bracket at `open_at` and its partner, stripped."""
    depth = 0
    for at in range(open_at, len(text)):
        if text[at] in "({[":
            depth += 1
        elif text[at] in ")}]":
            depth -= 1
            if depth == 0:
                return text[open_at + 1:at].strip()
    return text[open_at + 1:].strip()


def first_argument(arguments):
    depth = 0
    for index, character in enumerate(arguments):
        if character in "([{<":
            depth += 1
        elif character in ")]}>":
            depth -= 1
        elif character == "," and depth == 0:
            return arguments[:index].strip()
    return arguments.strip()


def is_body(arguments):
    """Whether a thread's constructor arguments give it something to run other than startThread's thread."""
    return bool(arguments) and re.match(r"(?:::)?(?:pelorin::)?startThread\s*\(", arguments) is None


def is_parameter_list(arguments):
    """Whether the brackets after `std::thread name` declare a function's parameters ("Body&& body")."""
    first = first_argument(arguments)
    return first in ("", "void") or re.fullmatch(r"[\w:<>, ]+?[\s*&>]+\w+", first) is not None


def line_of(text, at):
    return text.count("\n", 0, at) + 1


def check_source(name, text):
    found = {}
    code = without_comments_and_literals(text)

    def blame(at, what):
        found.setdefault(line_of(code, at), f"{name}:{line_of(code, at)}: {what}; {ADVICE}")

    for match in TEMPORARY.finditer(code):
        # `function<std::thread(Body)>` names a function type, not a thread.
        if match.group(1) == "(" and code[:match.start()].rstrip().endswith(("<", ",")):
            continue
        if is_body(bracketed(code, match.start(1))):
            blame(match.start(), "constructs a std::thread with a body")
    for match in BRACED.finditer(code):
        if is_body(bracketed(code, match.end() - 1)):
            blame(match.start(), "constructs a std::thread with a body")
    for match in NAMED.finditer(code):
        arguments = bracketed(code, match.end() - 1)
        if not is_parameter_list(arguments) and is_body(arguments):
            blame(match.start(), "constructs a std::thread with a body")
    for pattern, what in OTHER_STARTS:
        for match in pattern.finditer(code):
            blame(match.start(), f"starts a thread with {what}")
    for container in {match.group(1) for match in CONTAINER.finditer(code)}:
        call = re.compile(r"\b" + re.escape(container) + r"\s*(?:\.|->)\s*emplace(?:_back|_front)?\s*\(")
        for match in call.finditer(code):
            if is_body(first_argument(bracketed(code, match.end() - 1))):
                blame(match.start(), f"emplaces a thread body into {container}")
    return [found[line] for line in sorted(found)]


def is_product_code(relative):
    parts = relative.parts
    if parts[0] in SKIPPED_FOLDERS or parts[0].startswith("build") or parts[0] == TEST_SUPPORT:
        return False
    return not any(part in TEST_FOLDERS for part in parts[:-1])


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    errors = []
    for source in sorted(root.rglob("*")):
        relative = source.relative_to(root)
        if source.suffix not in SOURCE_SUFFIXES or not source.is_file() or not is_product_code(relative):
            continue
        if relative.as_posix() == THREAD_START:
            continue
        errors.extend(check_source(relative.as_posix(), source.read_text(encoding="utf-8", errors="replace")))
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"check-threads: {len(errors)} thread start(s) outside pelorin::startThread", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
