"""Writes PNG files of every colour type and depth, with the pixels a decoder must give for each.

Usage: png_fixtures.py FOLDER. Each file gets a line on stdout:
    name legal format width height hex-words
where format is ARGB or RGB and the words are the expected 32-bit pixels (premultiplied ARGB, or
0xFF and the three bytes for RGB), row by row. Only zlib and struct are used.
"""
import random
import struct
import sys
import zlib

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
LEGAL = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
SIZES = [(1, 1), (2, 3), (5, 1), (7, 5), (8, 8), (9, 13), (33, 17)]


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, above, d):
    out = bytearray(len(row))
    for i, x in enumerate(row):
        a = row[i - d] if i >= d else 0
        b = above[i]
        c = above[i - d] if i >= d else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out[i] = (x - pred) & 0xFF
    return bytes(out)


def read_bits(row, index, depth):
    if depth == 8:
        return row[index]
    if depth == 16:
        return (row[2 * index] << 8) | row[2 * index + 1]
    bit = index * depth
    return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1)


def scale(raw, depth):
    if depth == 8:
        return raw
    if depth == 16:
        return raw >> 8
    return raw * 255 // ((1 << depth) - 1)


def premul(x, a):
    t = x * a + 128
    return (t + (t >> 8)) >> 8


def expected_pixel(row, c, ct, depth, plte, trns):
    """How our decoder must read pixel c of an unfiltered pass row: (r, g, b, a)."""
    key = lambda at: (trns[at] << 8) | trns[at + 1]
    if depth < 8 and ct in (2, 4, 6):
        v = read_bits(row, c, depth)
        s = scale(v, depth)
        a = s
        if ct == 2 and len(trns) >= 6 and v == key(0) and v == key(2) and v == key(4):
            a = 0
        return s, s, s, a
    n = CHANNELS[ct]
    raw = [read_bits(row, c * n + k, depth) for k in range(n)]
    if ct == 0:
        g = scale(raw[0], depth)
        return g, g, g, 0 if len(trns) >= 2 and raw[0] == key(0) else 255
    if ct == 2:
        transparent = len(trns) >= 6 and raw == [key(0), key(2), key(4)]
        return scale(raw[0], depth), scale(raw[1], depth), scale(raw[2], depth), 0 if transparent else 255
    if ct == 3:
        i = raw[0] >> 8 if depth == 16 else raw[0]
        a = trns[i] if i < len(trns) else 255
        if 3 * i + 2 < len(plte):
            return plte[3 * i], plte[3 * i + 1], plte[3 * i + 2], a
        return 0, 0, 0, a
    if ct == 4:
        g = scale(raw[0], depth)
        return g, g, g, scale(raw[1], depth)
    return tuple(scale(v, depth) for v in raw)


def make(rng, ct, depth, interlace, width, height, variant):
    n = CHANNELS[ct]
    bpp = depth * n
    maxv = (1 << depth) - 1
    plte, trns = b'', b''
    if ct == 3 and variant != 'noplte':
        entries = rng.randint(1, min(256, 1 << min(depth, 8)))
        plte = bytes(rng.randrange(256) for _ in range(3 * entries))
        if variant == 'trns':
            trns = bytes(rng.randrange(256) for _ in range(rng.randint(1, entries)))
    # Pixels drawn from a small pool, so that transparency keys match some of them.
    pool = [[rng.randint(0, maxv) for _ in range(n)] for _ in range(4)]
    grid = [[rng.choice(pool) for _ in range(width)] for _ in range(height)]
    if variant == 'trns' and ct in (0, 2):
        k = pool[0]
        if ct == 0:
            trns = struct.pack('>H', k[0])
        elif depth < 8:
            trns = struct.pack('>HHH', k[0], k[0], k[0])
        else:
            trns = struct.pack('>HHH', *k)
    legal = depth in LEGAL[ct] and not (ct == 3 and not plte) and not (ct in (4, 6) and trns)
    is_argb = bool(trns) or ct in (4, 6)

    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    d = max(1, bpp // 8)
    raw_data = bytearray()
    out = [[0] * width for _ in range(height)]
    for xs, ys, dx, dy in passes:
        pw = (width - xs + dx - 1) // dx if xs < width else 0
        ph = (height - ys + dy - 1) // dy if ys < height else 0
        if pw == 0 or ph == 0:
            continue
        row_bytes = (pw * bpp + 7) // 8
        above = bytes(row_bytes)
        for r in range(ph):
            y = ys + r * dy
            bits = 0
            for c in range(pw):
                for v in grid[y][xs + c * dx]:
                    bits = (bits << depth) | v
            bits <<= row_bytes * 8 - pw * bpp
            row = bits.to_bytes(row_bytes, 'big')
            kind = rng.randrange(5)
            raw_data += bytes([kind]) + filter_row(kind, row, above, d)
            above = row
            for c in range(pw):
                pr, pg, pb, pa = expected_pixel(row, c, ct, depth, plte, trns)
                if is_argb:
                    word = (pa << 24) | (premul(pr, pa) << 16) | (premul(pg, pa) << 8) | premul(pb, pa)
                else:
                    word = 0xFF000000 | (pr << 16) | (pg << 8) | pb
                out[y][xs + c * dx] = word
    stream = zlib.compress(bytes(raw_data), rng.randrange(10))
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, ct, 0, 0, interlace))
    if plte:
        png += chunk(b'PLTE', plte)
    if trns:
        png += chunk(b'tRNS', trns)
    cuts = sorted(rng.sample(range(1, len(stream)), min(2, len(stream) - 1))) if rng.random() < 0.5 else []
    for a, b in zip([0] + cuts, cuts + [len(stream)]):
        png += chunk(b'IDAT', stream[a:b])
    png += chunk(b'IEND', b'')
    return png, legal, is_argb, out


def main():
    folder = sys.argv[1]
    rng = random.Random(31)
    for ct in (0, 2, 3, 4, 6):
        for depth in (1, 2, 4, 8, 16):
            for interlace in (0, 1):
                for size_index, (w, h) in enumerate(SIZES):
                    variants = ['plain', 'trns'] + (['noplte'] if ct == 3 else [])
                    variant = variants[size_index % len(variants)]
                    png, legal, is_argb, out = make(rng, ct, depth, interlace, w, h, variant)
                    name = 'ct%d-d%d-i%d-%dx%d-%s.png' % (ct, depth, interlace, w, h, variant)
                    open(folder + '/' + name, 'wb').write(png)
                    words = ''.join('%08x' % v for line in out for v in line)
                    print(name, int(legal), 'ARGB' if is_argb else 'RGB', w, h, words)


main()
