"""A model of the text editor's key rules: text, caret, selection and the undo and redo stacks.

Reads operations from stdin, one a line, and prints the state after each as
"text-hex caret anchor end undo-count redo-count":
  R multiline           a fresh editor (0 or 1) and an empty clipboard
  T hex                 typed text (UTF-8 as hex)
  K code flags          a key press
  S hex                 setText without notification
  C hex                 the clipboard now holds this text
  L multiline wrap width mask
                        a fresh editor laid out on the box face at 20 px: word wrap (0 or 1) at a text
                        width in pixels, and a mask code point (0 for none); Up and Down move by lines
After R, lines are paragraphs and Up and Down are not modelled.
"""
import struct
import sys

BACKSPACE, TAB, RETURN, ESCAPE, DELETE = 0x10008, 0x10009, 0x1000D, 0x1001B, 0x1007F
HOME, END, LEFT, RIGHT, UP, DOWN = 0x10102, 0x10103, 0x10106, 0x10107, 0x10108, 0x10109
SHIFT, CTRL, ALT, CMD = 1, 2, 4, 8
MAX_UNDO = 200


def is_word(c):
    o = ord(c)
    return o >= 0x80 or c == "_" or c.isascii() and c.isalnum()


# The box face at 20 px: advances of (450 + 50 * (code point mod 7)) / 1000 of the height, a tab four
# spaces, a line feed inside a single line zero wide, and the one kerning pair A V of -100 units. The
# editor works in single precision, and where a line breaks can hang on its last bit, so every step
# is rounded to single precision here too (sums and products of two singles are exact in a double).
HEIGHT = 20.0


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


UNIT = f32(1.0 / 1000.0)


def em(units):
    return f32(units * UNIT)


def box_advance(c):
    if c == "\t":
        return f32(f32(4 * em(450 + 50 * (ord(" ") % 7))) * HEIGHT)
    if c == "\n":
        return 0.0
    return f32(em(450 + 50 * (ord(c) % 7)) * HEIGHT)


def box_positions(s):
    xs, x = [], 0.0
    for i, c in enumerate(s):
        if i > 0 and s[i - 1] == "A" and c == "V":
            x = f32(x + f32(em(-100) * HEIGHT))
        xs.append(x)
        x = f32(x + box_advance(c))
    xs.append(x)
    return xs


class Line:
    def __init__(self, start, xs):
        self.start, self.xs = start, xs
        self.end = start + len(xs) - 1


def lay_out(display, multiline, wrap, width):
    lines, first = [], 0
    for para in display.split("\n") if multiline else [display]:
        xs, n = box_positions(para), len(para)
        i = 0
        while True:
            if not (multiline and wrap) or n == 0:
                end = n
            else:
                k, last_break = 0, 0
                while i + k < n and f32(xs[i + k + 1] - xs[i]) <= max(1, width):
                    if para[i + k] == " ":
                        last_break = i + k + 1
                    k += 1
                end = n if i + k == n else last_break if last_break else i + max(1, k)
            lines.append(Line(first + i, [f32(x - xs[i]) for x in xs[i:end + 1]]))
            i = end
            if i >= n:
                break
        first += n + 1
    return lines


def nearest(xs, x):
    return min(range(len(xs)), key=lambda i: (abs(f32(xs[i] - x)), i))


class Editor:
    def __init__(self, multiline, layout=None):
        self.multiline = multiline
        self.layout = layout  # (wrap, width, mask) on the box face, or None
        self.desired_x = -1
        self.text = ""
        self.caret = self.anchor = self.end = 0
        self.undo, self.redo = [], []
        self.group = False

    def sel(self):
        return min(self.anchor, self.end), max(self.anchor, self.end)

    def push(self, typing):
        if typing and self.group and self.undo:
            return
        self.undo.append((self.text, self.caret))
        if len(self.undo) > MAX_UNDO:
            self.undo.pop(0)
        self.redo.clear()
        self.group = typing

    def insert(self, t, typing):
        if not self.multiline:
            t = t.replace("\n", "")
        s, e = self.sel()
        if s == e and not t:
            return
        self.push(typing)
        self.text = self.text[:s] + t + self.text[e:]
        self.caret = self.anchor = self.end = s + len(t)
        self.group = typing

    def restore(self, src, dst):
        if not src:
            return
        dst.append((self.text, self.caret))
        self.text, c = src.pop()
        self.caret = self.anchor = self.end = min(c, len(self.text))
        self.group = False

    def set_text(self, t):
        if t == self.text:
            return
        self.text = t
        self.caret = self.anchor = self.end = min(self.caret, len(t))
        self.undo.clear()
        self.redo.clear()

    def word_start(self, p):
        if not self.text or p <= 0:
            return min(p, 0)
        n = min(p, len(self.text))
        while n > 0 and not is_word(self.text[n - 1]):
            n -= 1
        while n > 0 and is_word(self.text[n - 1]):
            n -= 1
        return n

    def word_end(self, p):
        n = len(self.text)
        if p >= n:
            return p
        p = max(p, 0)
        while not is_word(self.text[p]):
            p += 1
            if p >= n:
                return n
        while p < n and is_word(self.text[p]):
            p += 1
        return p

    def lines(self):
        wrap, width, mask = self.layout
        display = chr(mask) * len(self.text) if mask else self.text
        return lay_out(display, self.multiline, wrap, width)

    def caret_line(self, lines):
        index = 0
        for j in range(1, len(lines)):
            if lines[j].start > self.caret:
                break
            index = j
        return index

    def x_in(self, line, p):
        return line.xs[max(0, min(p - line.start, len(line.xs) - 1))]

    def move_by_lines(self, shift, delta):
        lines = self.lines()
        c = self.caret_line(lines)
        if self.desired_x < 0:
            self.desired_x = self.x_in(lines[c], self.caret)
        t = c + delta
        if t < 0:
            target = 0
        elif t >= len(lines):
            target = len(self.text)
        else:
            target = lines[t].start + nearest(lines[t].xs, self.desired_x)
        self.move(target, shift)

    def line_bounds(self):
        if self.layout is not None:
            lines = self.lines()
            line = lines[self.caret_line(lines)]
            return line.start, line.end
        if not self.multiline:
            return 0, len(self.text)
        start = 0
        for para in self.text.split("\n"):
            if self.caret <= start + len(para):
                return start, start + len(para)
            start += len(para) + 1
        return start, start

    def move(self, p, shift):
        p = max(0, min(p, len(self.text)))
        if not shift:
            self.anchor = p
        self.caret = self.end = p
        self.group = False

    def key(self, code, flags, clipboard):
        shift, ctrl, alt, cmd = flags & SHIFT, flags & CTRL, flags & ALT, flags & CMD
        word = alt or ctrl
        if cmd and not alt:
            if code == ord("A"):
                self.anchor, self.caret, self.end = 0, len(self.text), len(self.text)
                return clipboard
            if code in (ord("C"), ord("X")):
                s, e = self.sel()
                # A masked editor never hands its text on, and so never cuts either.
                if s != e and not (self.layout and self.layout[2]):
                    clipboard = self.text[s:e]
                    if code == ord("X"):
                        self.insert("", False)
                return clipboard
            if code == ord("V"):
                self.insert(clipboard, False)
                return clipboard
            if code == ord("Z") and not shift:
                self.restore(self.undo, self.redo)
                return clipboard
            if code in (ord("Z"), ord("Y")):
                self.restore(self.redo, self.undo)
                return clipboard
        if code not in (UP, DOWN):
            self.desired_x = -1
        s, e = self.sel()
        if code == BACKSPACE:
            if s == e:
                if self.caret == 0:
                    return clipboard
                self.anchor = self.word_start(self.caret) if word else self.caret - 1
                self.end = self.caret
            self.insert("", True)
        elif code == DELETE:
            if s == e:
                if self.caret >= len(self.text):
                    return clipboard
                self.anchor = self.caret
                self.end = self.word_end(self.caret) if word else self.caret + 1
            self.insert("", True)
        elif code == TAB:
            pass  # tab is not a character in these editors
        elif code == RETURN:
            if self.multiline and shift:
                self.insert("\n", True)
        elif code == HOME:
            self.move(0 if cmd else self.line_bounds()[0], shift)
        elif code == END:
            self.move(len(self.text) if cmd else self.line_bounds()[1], shift)
        elif code == LEFT:
            if s != e and not shift:
                self.move(s, False)
            else:
                self.move(0 if cmd else self.word_start(self.caret) if word else self.caret - 1, shift)
        elif code == RIGHT:
            if s != e and not shift:
                self.move(e, False)
            else:
                self.move(len(self.text) if cmd else self.word_end(self.caret) if word else self.caret + 1, shift)
        elif code in (UP, DOWN) and self.multiline and self.layout is not None:
            self.move_by_lines(shift, -1 if code == UP else 1)
        return clipboard


def main():
    editor, clipboard = Editor(False), ""
    out = []
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        op = parts[0]
        arg = bytes.fromhex(parts[1]).decode("utf-8") if op in "TSC" and len(parts) > 1 else ""
        if op == "R":
            editor, clipboard = Editor(parts[1] == "1"), ""
        elif op == "L":
            layout = (parts[2] == "1", float(parts[3]), int(parts[4]))
            editor, clipboard = Editor(parts[1] == "1", layout), ""
        elif op == "T":
            editor.insert(arg, True)
        elif op == "S":
            editor.set_text(arg)
        elif op == "C":
            clipboard = arg
        elif op == "K":
            clipboard = editor.key(int(parts[1]), int(parts[2]), clipboard)
        out.append("%s %d %d %d %d %d" % (editor.text.encode("utf-8").hex() or "-", editor.caret, editor.anchor,
                                          editor.end, len(editor.undo), len(editor.redo)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
