#!/usr/bin/env python3
"""A model of the shortcut map, replaying a trace that the C++ map wrote and checking every result.

Each trace line is "<op>\t<arguments...>\t=> <result>" with tab-separated fields; keys are written as
key descriptions ("cmd + shift + Z") and "<none>" stands for a key that must not be used. The model
keeps its own table of ids and default keys (read from the first lines, "command\t<id>\t<default key>"),
its own key parsing and its own bindings. Prints "ok <lines>" or the first line that differs.
"""

import json
import sys

MODIFIERS = {"cmd": "cmd", "command": "cmd", "ctrl": "cmd", "control": "cmd", "alt": "alt", "option": "alt",
             "shift": "shift"}
NAMES = {"space", "tab", "return", "escape", "backspace", "delete", "insert", "home", "end", "page up",
         "page down", "left", "right", "up", "down"} | {f"f{i}" for i in range(1, 13)}


def key_of(text):
    """(key name, modifiers) or None when the text names no key; ctrl and cmd are one modifier."""
    if text in ("", "<none>"):
        return None
    mods = set()
    key = None
    for word in text.split(" + "):
        lower = word.lower()
        if lower in MODIFIERS:
            mods.add(MODIFIERS[lower])
        elif lower in NAMES:
            key = lower
        elif len(word) == 1:
            key = word.upper()
    if key is None:
        return None
    return key, frozenset(mods)


class Model:
    def __init__(self):
        self.ids = []
        self.defaults = {}
        self.bindings = {}

    def key_for(self, id_):
        if id_ in self.bindings:
            return self.bindings[id_]
        return self.defaults.get(id_, "")

    def to_default(self, pressed):
        if not self.bindings:
            return pressed
        k = key_of(pressed)
        for id_ in sorted(self.bindings):
            if id_ in self.defaults and key_of(self.bindings[id_]) == k and k is not None:
                return self.defaults[id_]
        for id_ in self.ids:
            if id_ in self.bindings and key_of(self.defaults[id_]) == k:
                return "<none>"
        return pressed

    def conflict(self, key, ignored):
        k = key_of(key)
        for id_ in self.ids:
            if id_ != ignored and k is not None and key_of(self.key_for(id_)) == k:
                return id_
        return ""

    def assign(self, id_, key):
        k = key_of(key)
        lost = ""
        for other in self.ids:
            if other != id_ and key_of(self.key_for(other)) == k:
                self.bindings[other] = ""
                lost = other
        self.bindings[id_] = key  # compared as a key: the map stores its own description of it
        if id_ in self.defaults and key_of(self.defaults[id_]) == k:
            del self.bindings[id_]
        return lost

    def load(self, text):
        self.bindings = {}
        try:
            root = json.loads(text)
        except ValueError:
            return
        if not isinstance(root, dict):
            return
        for id_ in self.ids:
            value = root.get(id_)
            if isinstance(value, str) and (value == "" or key_of(value) is not None):
                self.bindings[id_] = value

    def same_bindings(self, shown):
        """The map's bindings as it printed them: equal texts, or equal keys for assigned entries."""
        if sorted(shown) != sorted(self.bindings):
            return False
        return all(shown[i] == self.bindings[i] or (key_of(shown[i]) == key_of(self.bindings[i]) and shown[i] != "")
                   for i in shown)


def main():
    model = Model()
    lines = 0
    for raw in sys.stdin.read().splitlines():
        lines += 1
        fields = raw.split("\t")
        op = fields[0]
        if op == "command":
            model.ids.append(fields[1])
            model.defaults[fields[1]] = fields[2]
            continue
        result = fields[-1][3:] if fields[-1].startswith("=> ") else None
        args = fields[1:-1]
        if op == "fresh":
            model.bindings = {}
            ok = True
        elif op == "assign":
            expected = model.assign(args[0], args[1])
            ok = result == expected
        elif op == "remove":
            model.bindings.pop(args[0], None)
            ok = True
        elif op == "default":
            got, want = result, model.to_default(args[0])
            ok = (got == want) or (key_of(got) == key_of(want) and got != "<none>" and want != "<none>")
        elif op == "conflict":
            ok = result == model.conflict(args[0], args[1] if len(args) > 1 else "")
        elif op == "keyfor":
            want = model.key_for(args[0])
            ok = result == want or (key_of(result) == key_of(want) and result != "")
        elif op == "saved":
            text = bytes.fromhex(result).decode()
            ok = json.loads(text) == json.loads(json.dumps(json.loads(text))) and model.same_bindings(json.loads(text))
            ok = ok and list(json.loads(text)) == sorted(model.bindings)
            ok = ok and text == json.dumps({k: json.loads(text)[k] for k in sorted(model.bindings)}, indent=2)
        elif op == "load":
            model.load(bytes.fromhex(args[0]).decode())
            ok = model.same_bindings(json.loads(bytes.fromhex(result).decode()))
        else:
            ok = False
        if not ok:
            print(f"line {lines}: {raw[:300]}")
            print(f"model bindings: {json.dumps(model.bindings)[:2000]}")
            return
    print(f"ok {lines}")


if __name__ == "__main__":
    main()
