/*
 * Reads glyph outlines from a CFF table in memory. The bytes are not copied, so they must outlive
 * the font object. parse walks the leading INDEXes, follows the offsets in the top DICT and keeps
 * only INDEX positions, subroutine biases and a glyph-to-private-dictionary map. addGlyphOutline,
 * which needs a successful parse first, looks up a glyph's bytes there and runs them through a
 * small stack machine that appends to the path. Reads through u8 and u16 give 0 beyond the table.
 */
#include "pelorin/graphics/CffFont.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace pelorin {

namespace {

// The amount added to a subroutine operand to get its INDEX position, so that the short encodings
// of negative numbers are used too. With 500 subroutines the bias is 107: operand -107 calls
// number 0 and operand 107 calls number 214.
std::int32_t biasFor(std::uint32_t count)
{
    return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

} // namespace

// On success `offset` moves to the byte after the INDEX, which lets parse step through consecutive
// ones. On failure it stays put, though `index` may be partly filled.
bool CffFont::readIndex(std::uint64_t& offset, CffIndex& index) const
{
    index = {};
    if (offset + 2 > length_)
        return false;
    index.count = u16(offset);
    // An empty INDEX is only its two-byte count, with no offset size or offset array.
    if (index.count == 0) {
        offset += 2;
        return true;
    }
    if (offset + 3 > length_)
        return false;
    index.offSize = u8(offset + 2);
    if (index.offSize == 0 || index.offSize > 4)
        return false;
    index.offsetsAt = offset + 3;
    // The extra offset marks the end of the last element. For an INDEX at 4 with two elements and
    // one-byte offsets, the array is bytes 7 to 9, arrayEnd is 10 and dataStart is 9, so offset 1
    // means byte 10.
    const std::uint64_t arrayEnd = index.offsetsAt + std::uint64_t(index.offSize) * (index.count + 1u);
    if (arrayEnd > length_)
        return false;
    index.dataStart = arrayEnd - 1; // offsets are 1-based
    std::uint64_t last = 0;
    // Only the final big-endian offset is read here, to find where the INDEX ends; the others are
    // checked by element when used.
    for (std::uint8_t k = 0; k < index.offSize; ++k)
        last = last << 8 | u8(index.offsetsAt + std::uint64_t(index.offSize) * index.count + k);
    const std::uint64_t end = index.dataStart + last;
    if (end > length_)
        return false;
    offset = end;
    return true;
}

bool CffFont::element(const CffIndex& index, std::uint32_t i, std::uint64_t& start, std::uint64_t& end) const
{
    if (i >= index.count)
        return false;
    auto at = [&](std::uint32_t k) {
        std::uint64_t v = 0;
        for (std::uint8_t b = 0; b < index.offSize; ++b)
            v = v << 8 | u8(index.offsetsAt + std::uint64_t(index.offSize) * k + b);
        return v;
    };
    // Offset i + 1 exists even for the last element, because readIndex checked that count + 1
    // offsets fit in the table.
    start = index.dataStart + at(i);
    end = index.dataStart + at(i + 1);
    // Decreasing or overrunning offsets make an element that cannot be read.
    return start <= end && end <= length_;
}

// Operands precede their operator, so numbers collect until an operator byte takes them all into
// an entry. Trailing numbers without an operator are dropped, and a byte that matches no branch is
// skipped.
std::vector<CffDictEntry> CffFont::parseDict(std::uint64_t start, std::uint64_t end) const
{
    std::vector<CffDictEntry> entries;
    std::vector<double> operands;
    end = std::min(end, length_);
    for (std::uint64_t p = start; p < end;) {
        const std::uint8_t b = data_[p++];
        if (b <= 21) {
            int op = b;
            // Two-byte operators become 1200 plus the second byte, so 12 36 is 1236 and cannot
            // collide with the one-byte operators up to 21.
            if (b == 12)
                op = 1200 + (p < end ? data_[p++] : 0);
            entries.push_back({op, std::move(operands)});
            operands.clear();
        } else if (b >= 32 && b <= 246) {
            operands.push_back(b - 139);
        } else if (b >= 247 && b <= 250) {
            // Covers 108 to 1131: bytes 250, 255 give 768 + 255 + 108. The next branch mirrors it
            // for -108 to -1131.
            operands.push_back((b - 247) * 256 + u8(p) + 108);
            p += 1;
        } else if (b >= 251 && b <= 254) {
            operands.push_back(-(b - 251) * 256 - u8(p) - 108);
            p += 1;
        } else if (b == 28) {
            operands.push_back(std::int16_t(u16(p)));
            p += 2;
        } else if (b == 29) {
            operands.push_back(std::int32_t(std::uint32_t(u16(p)) << 16 | u16(p + 2)));
            p += 4;
        } else if (b == 30) {
            // Nibbles to decimal text, converted without the process locale.
            std::string text;
            bool done = false;
            // The end nibble 0xF may sit in either half of a byte, so it has to stop both loops.
            // Bytes E2 A2 5F give "-2.25".
            while (!done && p < end) {
                const std::uint8_t pair = data_[p++];
                for (const int n : {pair >> 4, pair & 0x0F}) {
                    if (n <= 9)
                        text += char('0' + n);
                    else if (n == 0xA)
                        text += '.';
                    else if (n == 0xB)
                        text += 'E';
                    else if (n == 0xC)
                        text += "E-";
                    else if (n == 0xE)
                        text += '-';
                    else if (n == 0xF) {
                        done = true;
                        break;
                    }
                }
            }
            // Text that is not a number leaves v at 0, so the operand count stays right.
            double v = 0;
            std::from_chars(text.data(), text.data() + text.size(), v);
            operands.push_back(v);
        }
    }
    return entries;
}

// Picks out operator 19, the local subroutine offset, which counts from the start of this
// dictionary and not of the table. When nothing readable is found, p keeps an empty INDEX, and a
// glyph that calls a local subroutine then fails.
void CffFont::readPrivateDict(std::uint64_t offset, std::uint64_t size, CffPrivate& p) const
{
    if (offset + size > length_)
        return;
    for (const auto& e : parseDict(offset, offset + size)) {
        if (e.op != 19 || e.operands.empty() || e.operands[0] < 0 || e.operands[0] >= double(length_))
            continue;
        std::uint64_t at = offset + std::uint64_t(e.operands[0]);
        CffIndex subrs;
        if (readIndex(at, subrs)) {
            p.subrs = subrs;
            p.bias = biasFor(subrs.count);
        }
    }
}

// Fails when a leading INDEX, the charstrings or a CID font's dictionary array cannot be read. A
// damaged private dictionary or glyph map only leaves defaults behind, so the other glyphs stay
// usable.
bool CffFont::parse(const std::uint8_t* data, std::uint64_t length)
{
    data_ = data;
    length_ = length;
    if (length_ < 4)
        return false;
    // Byte 2 is the header size, where the name INDEX begins. The order of the chain below
    // matters, since each readIndex moves `at` to the next INDEX.
    std::uint64_t at = u8(2);
    CffIndex names, topDicts, strings;
    if (!readIndex(at, names) || !readIndex(at, topDicts) || !readIndex(at, strings) || !readIndex(at, globalSubrs_))
        return false;
    globalBias_ = biasFor(globalSubrs_.count);
    std::uint64_t start, end;
    if (topDicts.count == 0 || !element(topDicts, 0, start, end))
        return false;
    // Offsets outside [0, length] are as good as absent.
    auto offsetOf = [this](double v) { return v >= 0 && v <= double(length_) ? std::uint64_t(v) : 0; };
    std::uint64_t charStrings = 0, fdArray = 0, fdSelect = 0, privateSize = 0, privateOffset = 0;
    bool cid = false, haveFdArray = false;
    for (const auto& e : parseDict(start, end)) {
        if (e.op == 17 && !e.operands.empty())
            charStrings = offsetOf(e.operands[0]);
        else if (e.op == 1236 && !e.operands.empty()) {
            fdArray = offsetOf(e.operands[0]);
            haveFdArray = true;
        } else if (e.op == 1237 && !e.operands.empty())
            fdSelect = offsetOf(e.operands[0]);
        else if (e.op == 18 && e.operands.size() >= 2) {
            privateSize = offsetOf(e.operands[0]);
            privateOffset = offsetOf(e.operands[1]);
        } else if (e.op == 1230)
            cid = true;
    }
    if (charStrings == 0 || !readIndex(charStrings, charStrings_))
        return false;

    // A CID-keyed font has several private dictionaries, and fdSelect_ tells which one each glyph
    // uses. Other fonts take the path at the end, with a single entry in privates_.
    if (cid && haveFdArray) {
        CffIndex fonts;
        if (!readIndex(fdArray, fonts))
            return false;
        privates_.resize(fonts.count);
        for (std::uint32_t i = 0; i < fonts.count; ++i) {
            // An unreadable entry keeps its default instead of being removed, so later ones stay
            // at the index that fdSelect_ holds.
            if (!element(fonts, i, start, end))
                continue;
            // The operands are size then offset, the reverse of readPrivateDict's parameters.
            for (const auto& e : parseDict(start, end))
                if (e.op == 18 && e.operands.size() >= 2)
                    readPrivateDict(offsetOf(e.operands[1]), offsetOf(e.operands[0]), privates_[i]);
        }
        // One entry per charstring lets addGlyphOutline index with any glyph that element has
        // accepted. Glyphs the map does not cover use dictionary 0.
        fdSelect_.assign(charStrings_.count, 0);
        if (fdSelect < length_) {
            const std::uint8_t format = u8(fdSelect);
            if (format == 3) {
                const std::uint32_t ranges = u16(fdSelect + 1);
                std::uint32_t previous = 0;
                for (std::uint32_t r = 0; r < ranges; ++r) {
                    // A record is a first glyph and a dictionary number, three bytes in all. It
                    // ends where the next record or the closing sentinel begins, so five bytes
                    // must be readable.
                    const std::uint64_t range = fdSelect + 3 + 3 * std::uint64_t(r);
                    if (range + 5 > length_)
                        break;
                    const std::uint32_t first = u16(range), next = u16(range + 3);
                    // Ranges must ascend; one that does not would refill glyphs already assigned.
                    if (first < previous || next < first)
                        break;
                    previous = next;
                    for (std::uint32_t g = first; g < next && g < charStrings_.count; ++g)
                        fdSelect_[g] = u8(range + 2);
                }
            } else if (format == 0) {
                for (std::uint32_t g = 0; g < charStrings_.count && fdSelect + 1 + g < length_; ++g)
                    fdSelect_[g] = u8(fdSelect + 1 + g);
            }
        }
        return true;
    }
    privates_.resize(1);
    if (privateSize != 0)
        readPrivateDict(privateOffset, privateSize, privates_[0]);
    return true;
}

bool CffFont::addGlyphOutline(std::uint32_t glyph, Path& path) const
{
    std::uint64_t start, end;
    if (!element(charStrings_, glyph, start, end) || start == end)
        return false;
    const std::uint32_t fd = fdSelect_.empty() ? 0 : fdSelect_[glyph];
    return runCharString(start, end, fd, path);
}

// Numbers are pushed, and drawing operators read them from the bottom of the stack. Coordinates
// are relative, so x and y carry the pen from one segment to the next. A bad subroutine call, a
// return outside a subroutine or too many operators gives false at once, without closing the open
// contour.
bool CffFont::runCharString(std::uint64_t start, std::uint64_t end, std::uint32_t fd, Path& path) const
{
    const CffPrivate* local = fd < privates_.size() ? &privates_[fd] : nullptr;
    double stack[64];
    int sp = 0;
    struct Frame { std::uint64_t pos, end; };
    Frame calls[11];
    int depth = 0;
    std::uint64_t pos = start;
    double x = 0, y = 0;
    int stems = 0;
    bool widthSeen = false, open = false;
    std::uint32_t operators = 0;

    // Numbers beyond 64 are dropped, which keeps writes inside the array.
    auto push = [&](double v) {
        if (sp < 64)
            stack[sp++] = v;
    };
    // The first stem, mask or move operator may have the glyph width as an extra bottom number,
    // which callers detect by parity. It is removed once, and the rest shift down so that
    // arguments start at index 0: 50 10 20 before operator 21 moves by (10, 20).
    auto takeWidth = [&](bool extra) {
        if (!widthSeen && extra && sp > 0) {
            for (int i = 1; i < sp; ++i)
                stack[i - 1] = stack[i];
            --sp;
        }
        widthSeen = true;
    };
    auto closeOpen = [&] {
        if (open)
            path.closeSubPath();
        open = false;
    };
    // Charstrings have no close operator, so each move ends the contour before it.
    auto moveTo = [&](double dx, double dy) {
        closeOpen();
        x += dx;
        y += dy;
        path.startNewSubPath(float(x), float(y));
        open = true;
    };
    auto lineTo = [&](double dx, double dy) {
        x += dx;
        y += dy;
        path.lineTo(float(x), float(y));
    };
    auto curveTo = [&](double dxa, double dya, double dxb, double dyb, double dxc, double dyc) {
        const double x1 = x + dxa, y1 = y + dya, x2 = x1 + dxb, y2 = y1 + dyb;
        x = x2 + dxc;
        y = y2 + dyc;
        path.cubicTo(float(x1), float(y1), float(x2), float(y2), float(x), float(y));
    };

    for (;;) {
        // Running off the end acts as a return inside a subroutine and as a normal finish at the
        // outer level.
        if (pos >= end || pos >= length_) {
            if (depth == 0) {
                closeOpen();
                return true;
            }
            --depth;
            pos = calls[depth].pos;
            end = calls[depth].end;
            continue;
        }
        const std::uint8_t b = data_[pos++];
        if (b >= 32 || b == 28) {
            if (b <= 246)
                push(b == 28 ? double(std::int16_t(u16(pos))) : double(b - 139));
            else if (b <= 250)
                push((b - 247) * 256 + u8(pos) + 108);
            else if (b <= 254)
                push(-(b - 251) * 256 - u8(pos) - 108);
            else
                push(double(std::int32_t(std::uint32_t(u16(pos)) << 16 | u16(pos + 2))) / 65536.0);
            // Steps over the operand bytes just read. After 255 these are four bytes of 16.16
            // fixed point, so 00 01 80 00 is 1.5.
            pos += b == 28 ? 2 : b >= 247 && b <= 254 ? 1 : b == 255 ? 4 : 0;
            continue;
        }
        // Subroutine calls use up this budget too, while pushed numbers do not.
        if (++operators > maxOperatorsPerGlyph)
            return false;
        const double* s = stack;
        switch (b) {
        case 1: case 3: case 18: case 23:
            takeWidth(sp % 2 == 1);
            stems += sp / 2;
            break;
        // Numbers waiting before a mask are further stems and must be counted first. The mask has
        // one bit per stem in whole bytes, so 9 stems skip 2 bytes; a wrong count would run mask
        // bytes as operators.
        case 19: case 20:
            takeWidth(sp % 2 == 1);
            stems += sp / 2;
            pos += std::uint64_t(stems + 7) / 8;
            break;
        case 21:
            takeWidth(sp % 2 == 1);
            if (sp >= 2)
                moveTo(s[sp - 2], s[sp - 1]);
            break;
        // These moves take one argument, so here an even count reveals the width.
        case 22: case 4:
            takeWidth(sp % 2 == 0);
            if (sp >= 1)
                moveTo(b == 22 ? s[sp - 1] : 0, b == 4 ? s[sp - 1] : 0);
            break;
        case 5:
            for (int i = 0; i + 1 < sp; i += 2)
                lineTo(s[i], s[i + 1]);
            break;
        case 6: case 7: {
            bool horizontal = b == 6;
            for (int i = 0; i < sp; ++i, horizontal = !horizontal)
                lineTo(horizontal ? s[i] : 0, horizontal ? 0 : s[i]);
            break;
        }
        case 8:
            for (int i = 0; i + 5 < sp; i += 6)
                curveTo(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
            break;
        case 24: {
            int i = 0;
            // Stopping below 8 keeps two numbers for the closing line: 14 numbers make two curves
            // and a line.
            for (; sp - i >= 8; i += 6)
                curveTo(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
            if (sp - i >= 2)
                lineTo(s[i], s[i + 1]);
            break;
        }
        case 25: {
            int i = 0;
            // Lines use pairs until six numbers remain for the curve: 10 numbers make two lines
            // and a curve.
            for (; sp - i >= 8; i += 2)
                lineTo(s[i], s[i + 1]);
            if (sp - i >= 6)
                curveTo(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
            break;
        }
        case 26: case 27: {
            int i = 0;
            double lead = 0;
            // An odd count puts a cross-axis start delta first. It applies to the first curve
            // only, hence the reset of lead in the loop.
            if (sp % 2 == 1)
                lead = s[i++];
            for (; i + 3 < sp; i += 4, lead = 0) {
                if (b == 26)
                    curveTo(lead, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
                else
                    curveTo(s[i], lead, s[i + 1], s[i + 2], s[i + 3], 0);
            }
            break;
        }
        case 30: case 31: {
            bool horizontal = b == 31;
            for (int i = 0; i + 3 < sp; i += 4, horizontal = !horizontal) {
                // Curves start alternately along x and y and end along the other axis. Only the
                // final curve may have a fifth number, which bends its end off that axis: with 9
                // numbers it is s[8].
                const double last = sp - i == 5 ? s[i + 4] : 0;
                if (horizontal)
                    curveTo(s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
                else
                    curveTo(0, s[i], s[i + 1], s[i + 2], s[i + 3], last);
            }
            break;
        }
        case 10: case 29: {
            const CffIndex* subrs = b == 10 ? (local ? &local->subrs : nullptr) : &globalSubrs_;
            // The depth limit keeps `calls` within its array and stops a subroutine that calls
            // itself.
            if (sp == 0 || depth >= 10 || !subrs || subrs->count == 0)
                return false;
            const double n = std::trunc(s[sp - 1]) + (b == 10 ? local->bias : globalBias_);
            if (n < 0 || n >= double(subrs->count))
                return false;
            std::uint64_t subStart, subEnd;
            if (!element(*subrs, std::uint32_t(n), subStart, subEnd))
                return false;
            --sp;
            // Saves the caller's end as well as its position, since both are replaced by the
            // subroutine's range.
            calls[depth++] = {pos, end};
            pos = subStart;
            end = subEnd;
            continue; // the stack carries into the subroutine
        }
        case 11:
            if (depth == 0)
                return false;
            --depth;
            pos = calls[depth].pos;
            end = calls[depth].end;
            continue;
        case 14:
            closeOpen();
            return true;
        case 12: {
            const std::uint8_t e = u8(pos++);
            // curveTo moves x and y, so the start is kept for the flex forms whose second curve
            // must return to it on one axis.
            const double y0 = y, x0 = x;
            if (e == 34 && sp >= 7) {
                curveTo(s[0], 0, s[1], s[2], s[3], 0);
                curveTo(s[4], 0, s[5], y0 - (y), s[6], 0);
            } else if (e == 35 && sp >= 13) {
                curveTo(s[0], s[1], s[2], s[3], s[4], s[5]);
                curveTo(s[6], s[7], s[8], s[9], s[10], s[11]);
            } else if (e == 36 && sp >= 9) {
                curveTo(s[0], s[1], s[2], s[3], s[4], 0);
                curveTo(s[5], 0, s[6], s[7], s[8], y0 - (y + s[7]));
            } else if (e == 37 && sp >= 11) {
                double dx = 0, dy = 0;
                for (int i = 0; i < 10; i += 2) {
                    dx += s[i];
                    dy += s[i + 1];
                }
                curveTo(s[0], s[1], s[2], s[3], s[4], s[5]);
                const double cx = x + s[6] + s[8], cy = y + s[7] + s[9];
                // The eleventh number runs along the axis with the larger travel, and the other
                // axis returns to its start. With dx = 100 and dy = 5, s[10] is horizontal and the
                // curve ends at y0.
                if (std::abs(dx) > std::abs(dy))
                    curveTo(s[6], s[7], s[8], s[9], s[10], y0 - cy);
                else
                    curveTo(s[6], s[7], s[8], s[9], x0 - cx, s[10]);
            }
            break;
        }
        default:
            break;
        }
        // Operators that draw or hint end with an empty stack; calls and returns skip this through
        // `continue`.
        sp = 0;
    }
}

} // namespace pelorin
