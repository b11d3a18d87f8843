# The small compressor's algorithm written out plainly, apart from the C++: one final block of fixed
# codes from hash chains with a per-level budget, one-step lazy matching from level 4, and stored blocks
# when that would not pay. Reads "input level output" lines and writes each raw stream.
import sys

LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
               131, 163, 195, 227, 258]
LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0]
DISTANCE_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
                 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12,
                  13, 13]


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.buffer = 0
        self.count = 0

    def put(self, value, count):  # least significant bit first
        self.buffer |= value << self.count
        self.count += count
        while self.count >= 8:
            self.out.append(self.buffer & 255)
            self.buffer >>= 8
            self.count -= 8

    def code(self, code, length):  # Huffman codes go most significant bit first
        self.put(int(format(code, '0%db' % length)[::-1], 2), length)

    def finish(self):
        if self.count:
            self.out.append(self.buffer & 255)
        return bytes(self.out)


def literal(bits, v):
    if v <= 143:
        bits.code(0x30 + v, 8)
    elif v <= 255:
        bits.code(0x190 + v - 144, 9)
    elif v <= 279:
        bits.code(v - 256, 7)
    else:
        bits.code(0xC0 + v - 280, 8)


def match(bits, length, distance):
    s = max(i for i in range(29) if LENGTH_BASE[i] <= length)
    literal(bits, 257 + s)
    bits.put(length - LENGTH_BASE[s], LENGTH_EXTRA[s])
    d = max(i for i in range(30) if DISTANCE_BASE[i] <= distance)
    bits.code(d, 5)
    bits.put(distance - DISTANCE_BASE[d], DISTANCE_EXTRA[d])


def stored(data):
    out = bytearray()
    at = 0
    while True:
        piece = data[at:at + 65535]
        at += len(piece)
        last = at == len(data)
        out += bytes([1 if last else 0]) + len(piece).to_bytes(2, 'little')
        out += (len(piece) ^ 0xFFFF).to_bytes(2, 'little') + piece
        if last:
            return bytes(out)


def deflate(data, level):
    n = len(data)
    if level <= 0 or n == 0:
        return stored(data)
    budget = 8 if level <= 4 else 64 if level <= 7 else 512
    head = [-1] * 32768
    chain = [-1] * n

    def hashed(p):
        return ((data[p] & 31) << 10) ^ (data[p + 1] << 5) ^ data[p + 2]

    def insert(p):
        if p + 2 < n:
            h = hashed(p)
            chain[p] = head[h]
            head[h] = p

    def longest(p):
        if p + 2 >= n:
            return 0, 0
        most = min(258, n - p)
        best, distance, left, c = 0, 0, budget, head[hashed(p)]
        while c != -1 and left > 0 and p - c <= 32768:
            if data[c + best] == data[p + best]:
                length = 0
                while length < most and data[c + length] == data[p + length]:
                    length += 1
                if length > best:
                    best, distance = length, p - c
                    if best == most:
                        break
            c = chain[c]
            left -= 1
        return (best, distance) if best >= 3 else (0, 0)

    bits = Bits()
    bits.put(1, 1)
    bits.put(1, 2)
    p = 0
    while p < n:
        length, distance = longest(p)
        if length == 0:
            literal(bits, data[p])
            insert(p)
            p += 1
        elif level <= 3:
            match(bits, length, distance)
            for i in range(p, p + length):
                insert(i)
            p += length
        else:
            insert(p)
            after, afterDistance = (0, 0) if p + 3 >= n else longest(p + 1)
            if after > length + 1:
                literal(bits, data[p])
                match(bits, after, afterDistance)
                for i in range(p + 1, p + after + 1):
                    insert(i)
                p += 1 + after
            else:
                match(bits, length, distance)
                for i in range(p + 1, p + length):
                    insert(i)
                p += length
    literal(bits, 256)
    out = bits.finish()
    return stored(data) if len(out) > n + n // 64 + 16 else out


for line in sys.stdin:
    source, level, target = line.split()
    with open(source, 'rb') as f:
        data = f.read()
    with open(target, 'wb') as f:
        f.write(deflate(data, int(level)))
