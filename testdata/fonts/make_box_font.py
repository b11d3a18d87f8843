"""Builds the "box" test face with fontTools: every mapped character but space, tab and LF is a rectangle.

  make_box_font.py OUT [--italic]

Metrics are chosen so that layout results can be worked out by hand: ascender 750 and descender -250
(ascent 0.75, descent 0.25 of the height), unitsPerEm 1000, advance (450 + 50 * (code point mod 7)) units.
Upper case and other characters are 700 units tall, lower case 500. Covers Basic Latin to Latin Extended-B,
Hebrew and the first 512 CJK ideographs. One kerning pair: A V by -100, and .notdef A by -100 so a test can
show that kerning after a missing glyph is never applied.
"""
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

out = sys.argv[1]
italic = "--italic" in sys.argv[2:]
codes = [9, 10, 13] + list(range(0x20, 0x250)) + list(range(0x590, 0x600)) + list(range(0x4E00, 0x5000))
blank = {0x20, 0x09, 0x0A}


def advance(cp):
    return 450 + 50 * (cp % 7)


def box(width, height):
    pen = TTGlyphPen(None)
    if width is not None:
        pen.moveTo((50, 0))
        pen.lineTo((50, height))
        pen.lineTo((width - 50, height))
        pen.lineTo((width - 50, 0))
        pen.closePath()
    return pen.glyph()


names = [".notdef"] + ["u%04X" % cp for cp in codes]
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({cp: "u%04X" % cp for cp in codes})
glyphs = {".notdef": box(500, 700)}
metrics = {".notdef": (500, 50)}
for cp in codes:
    name = "u%04X" % cp
    glyphs[name] = box(None if cp in blank else advance(cp), 500 if 0x61 <= cp <= 0x7A else 700)
    metrics[name] = (advance(cp), 50)
fb.setupGlyf(glyphs)
fb.setupHorizontalMetrics(metrics)
fb.setupHorizontalHeader(ascent=750, descent=-250)
style = "Italic" if italic else "Regular"
fb.setupNameTable({"familyName": "Lirvo Box", "styleName": style})
fb.setupOS2(sTypoAscender=750, sTypoDescender=-250, usWinAscent=750, usWinDescent=250,
            fsSelection=0x01 if italic else 0x40, usWeightClass=400)
fb.setupPost()
if italic:
    fb.updateHead(macStyle=0x02)
fb.addOpenTypeFeatures("languagesystem DFLT dflt; feature kern { pos u0041 u0056 -100; pos .notdef u0041 -100; } kern;")
fb.save(out)
