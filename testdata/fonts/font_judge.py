"""Reads a font with fontTools and prints what the parser must agree with.

  font_judge.py FONT outlines STEP   one "G index" line per STEP-th glyph, then its decomposed outline as
                                     M/L/Q/C/Z lines with quadratic runs split into single segments
  font_judge.py FONT facts           names, metrics, advances and every cmap mapping of the chosen subtable
  font_judge.py FONT kerning N       "glyphs" with the first N mapped glyphs, then one "row" of kerning per left
                                     glyph: GPOS kern pair adjustments first, then the kern table
"""
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.basePen import BasePen


class SegmentPen(BasePen):
    def __init__(self, glyphSet, out):
        super().__init__(glyphSet)
        self.out = out

    def _moveTo(self, p):
        self.out.append("M %r %r" % p)

    def _lineTo(self, p):
        self.out.append("L %r %r" % p)

    def _qCurveToOne(self, c, p):
        self.out.append("Q %r %r %r %r" % (c + p))

    def _curveToOne(self, c1, c2, p):
        self.out.append("C %r %r %r %r %r %r" % (c1 + c2 + p))

    def _closePath(self):
        self.out.append("Z")

    def _endPath(self):
        self.out.append("Z")


def outlines(font, step):
    if "glyf" not in font:
        cff = font["CFF "].cff
        top = cff.topDictIndex[0]
        strings = top.CharStrings
        out = []
        order = font.getGlyphOrder()
        glyphSet = font.getGlyphSet()
        for i in range(0, len(order), step):
            cs = strings[order[i]]
            cs.decompile()
            # An endchar with an accent's operands composes glyphs; the parser leaves that out.
            program = cs.program
            if "endchar" in program:
                k = program.index("endchar")
                args = 0
                while k - args - 1 >= 0 and not isinstance(program[k - args - 1], str):
                    args += 1
                if args >= 4:
                    out.append("S %d" % i)
                    continue
            out.append("G %d" % i)
            glyphSet[order[i]].draw(SegmentPen(None, out))
        print("\n".join(out))
        return

    # Drawn from the glyf table itself: the glyph set would shift glyphs whose side bearing disagrees with
    # their box, which the outline must not do.
    glyf = font["glyf"]

    class Raw:
        def __init__(self, name):
            self.name = name

        def draw(self, pen):
            glyf[self.name].draw(pen, glyf)

    glyphSet = {name: Raw(name) for name in font.getGlyphOrder()}
    order = font.getGlyphOrder()
    out = []
    for i in range(0, len(order), step):
        out.append("G %d" % i)
        glyphSet[order[i]].draw(SegmentPen(glyphSet, out))
    print("\n".join(out))


def name_of(font, ids):
    best = {}
    for rec in font["name"].names:
        if rec.nameID not in ids:
            continue
        if rec.platformID in (0, 3):
            prio = 3 if rec.platformID == 3 and rec.langID == 0x409 else 2
        elif rec.platformID == 1 and rec.platEncID == 0:
            prio = 1
        else:
            continue
        try:
            text = rec.toUnicode()
        except Exception:
            continue
        if text and prio > best.get(rec.nameID, (0, ""))[0]:
            best[rec.nameID] = (prio, text)
    for i in ids:
        if i in best:
            return best[i][1]
    return ""


def facts(font):
    os2 = font["OS/2"] if "OS/2" in font else None
    hhea = font["hhea"]
    asc, desc, gap = hhea.ascent, hhea.descent, hhea.lineGap
    if os2 is not None and os2.fsSelection & 0x80:
        asc, desc, gap = os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap
    print("family", name_of(font, [16, 1]))
    print("style", name_of(font, [17, 2]) or "Regular")
    print("weight", os2.usWeightClass if os2 else 400)
    print("italic", int(bool(os2.fsSelection & 1)) if os2 else 0)
    print("metrics", font["head"].unitsPerEm, asc, -abs(desc), gap)
    order = font.getGlyphOrder()
    hmtx = font["hmtx"]
    print("advances", " ".join(str(hmtx[g][0]) for g in order))
    cmap = font.getBestCmap()
    ids = font.getReverseGlyphMap()
    for code in sorted(cmap):
        print("map", code, ids[cmap[code]])


def kerning(font, n):
    cmap = font.getBestCmap()
    ids = font.getReverseGlyphMap()
    glyphs = []
    for code in sorted(cmap):
        g = cmap[code]
        if g not in glyphs:
            glyphs.append(g)
        if len(glyphs) == n:
            break
    order = font.getGlyphOrder()
    subtables = []
    if "GPOS" in font:
        table = font["GPOS"].table
        wanted = set()
        for rec in table.FeatureList.FeatureRecord:
            if rec.FeatureTag == "kern":
                wanted.update(rec.Feature.LookupListIndex)
        seen = set()
        for index in sorted(wanted):
            if index >= len(table.LookupList.Lookup):
                continue
            lookup = table.LookupList.Lookup[index]
            for sub in lookup.SubTable:
                if lookup.LookupType == 9:
                    if sub.ExtensionLookupType != 2:
                        continue
                    sub = sub.ExtSubTable
                elif lookup.LookupType != 2:
                    continue
                if id(sub) not in seen:
                    seen.add(id(sub))
                    subtables.append(sub)
    pairs = {}
    if "kern" in font and font["kern"].version == 0:
        for sub in font["kern"].kernTables:
            if getattr(sub, "format", None) == 0 and (sub.coverage & 0xFF01) == 1:
                for (l, r), v in sub.kernTable.items():
                    pairs[(l, r)] = v

    def adjust(sub, left, right):
        cov = sub.Coverage.glyphs
        if left not in cov:
            return None
        c = cov.index(left)
        if not (sub.ValueFormat1 & 4):
            return 0
        if sub.Format == 1:
            if c >= len(sub.PairSet):
                return None
            for rec in sub.PairSet[c].PairValueRecord:
                if rec.SecondGlyph == right:
                    return getattr(rec.Value1, "XAdvance", 0) or 0
            return None
        if sub.Format == 2:
            c1 = sub.ClassDef1.classDefs.get(left, 0) if sub.ClassDef1 else 0
            c2 = sub.ClassDef2.classDefs.get(right, 0) if sub.ClassDef2 else 0
            if c1 < sub.Class1Count and c2 < sub.Class2Count:
                return getattr(sub.Class1Record[c1].Class2Record[c2].Value1, "XAdvance", 0) or 0
        return None

    print("glyphs", " ".join(str(ids[g]) for g in glyphs))
    for left in glyphs:
        row = []
        for right in glyphs:
            value = None
            for sub in subtables:
                value = adjust(sub, left, right)
                if value is not None:
                    break
            if value is None:
                value = pairs.get((left, right), 0)
            row.append(str(value))
        print("row", " ".join(row))


if __name__ == "__main__":
    f = TTFont(sys.argv[1], fontNumber=0, lazy=True)
    if sys.argv[2] == "outlines":
        outlines(f, int(sys.argv[3]))
    elif sys.argv[2] == "kerning":
        kerning(f, int(sys.argv[3]))
    else:
        facts(f)
