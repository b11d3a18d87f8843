#!/usr/bin/env python3
"""Writes the expected key code and description of every native key id 0-80 under every set of the
shift, ctrl, alt and cmd keys, transcribed by hand from the key tables, as an oracle for the C++ side.

Line format: native id, modifier set (shift 1, ctrl 2, alt 4, cmd 8), key code in hex, modifier
flags of the key press, description (may be empty)."""

named = [  # native id, code, text
    (1, 0x10109, "down"), (2, 0x10106, "left"), (3, 0x10107, "right"), (4, 0x10108, "up"),
    (5, 0x1001B, "escape"), (6, 0x10009, "tab"), (7, 0x10008, "backspace"), (8, 0x1000D, "return"),
    (9, 0x20, "space"), (10, 0x10101, "insert"), (11, 0x1007F, "delete"), (12, 0x10102, "home"),
    (13, 0x10103, "end"), (14, 0x10104, "page up"), (15, 0x10105, "page down"),
]
punctuation = "-+=,.;/\\'[]`"


def key_of(native_id):
    for i, code, text in named:
        if i == native_id:
            return code, text
    if 16 <= native_id <= 27:
        c = punctuation[native_id - 16]
        return ord(c), c
    if 28 <= native_id <= 37:
        return native_id + 20, chr(native_id + 20)
    if 38 <= native_id <= 63:
        return native_id + 27, chr(native_id + 27)
    if 64 <= native_id <= 75:
        return native_id + 65985, "F%d" % (native_id - 63)
    return 0, ""


def main():
    for native_id in range(81):
        for mask in range(16):
            code, text = key_of(native_id)
            shift, ctrl, alt, cmd = bool(mask & 1), bool(mask & 2), bool(mask & 4), bool(mask & 8)
            if ctrl or cmd:
                ctrl = cmd = True
            flags = (1 if shift else 0) | (2 if ctrl else 0) | (4 if alt else 0) | (8 if cmd else 0)
            if code == 0:
                flags, description = 0, ""
            else:
                prefix = ("ctrl + " if ctrl else "") + ("alt + " if alt else "") + ("shift + " if shift else "")
                description = prefix + text
            print("%d %d %x %d %s" % (native_id, mask, code, flags, description))


main()
