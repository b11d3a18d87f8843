# The value curve a parameter row paints, judged against the interpolation written out from the keyframe
# rules: per lane column, the centre of the painted stroke against the model line at that column's middle.
# stdin: doubles cw, W, h, duration, min, max, background ARGB, key count, then per key frame, value, hold,
# easeIn, easeOut; then the row's pixels as W x h little-endian ARGB words.
import sys
import numpy as np

data = sys.stdin.buffer.read()
head = np.frombuffer(data[:8 * 8], dtype='<f8')
cw, W, h, dur, lo, hi, bg, n = head
n = int(n)
keys = np.frombuffer(data[64:64 + 8 * 5 * n], dtype='<f8').reshape(n, 5)
pixels = np.frombuffer(data[64 + 8 * 5 * n:], dtype='<u4').reshape(int(h), int(W))

def value_at(f):
    if f <= keys[0][0]:
        return keys[0][1]
    if f >= keys[-1][0]:
        return keys[-1][1]
    i = max(j for j in range(n) if keys[j][0] <= f)
    a, b = keys[i], keys[i + 1]
    if a[2]:
        return a[1]
    d = b[0] - a[0]
    e = (f - a[0]) / d if d >= 2 else 1.0
    out, inn = a[4] != 0, b[3] != 0
    if out and inn:
        s = e * e * (3 - 2 * e)
    elif out:
        s = e * e
    elif inn:
        s = 1 - (1 - e) ** 2
    else:
        s = e
    return a[1] + (b[1] - a[1]) * s

L = W - cw - 16
def frame_under(x):
    g = np.float32(dur) * (np.float32(x) - np.float32(cw) - np.float32(8)) / np.float32(L)
    return float(np.floor(g + np.float32(0.5))) if g >= 0 else -float(np.floor(-g + np.float32(0.5)))

def y_of(v):
    return (h - 3) - (v - lo) / max(hi - lo, 1e-9) * (h - 6)

xs = list(range(int(cw), int(W), 2))
ys = [y_of(value_at(frame_under(x))) for x in xs]
key_x = [cw + 8 + L * k[0] / max(dur, 1) for k in keys]

def channels(p):
    return np.stack([(p >> s) & 255 for s in (16, 8, 0)], axis=-1).astype(float)

bgc = channels(np.array([int(bg)], dtype=np.uint32))[0]
worst, judged = 0.0, 0
for i in range(len(xs) - 1):
    x = xs[i]
    # Key marks cover the stroke near them; steps (holds) have no single centre.
    if min(abs(x - k) for k in key_x) < 9 or abs(ys[i + 1] - ys[i]) > 2.0 or x + 1 >= W:
        continue
    column = channels(pixels[:, x])
    weight = np.abs(column - bgc).sum(axis=1)
    if weight.sum() == 0:
        print("missing", x)
        sys.exit(1)
    centre = float((weight * (np.arange(int(h)) + 0.5)).sum() / weight.sum())
    expected = ys[i] + (ys[i + 1] - ys[i]) * 0.25  # the line's height at the column's middle
    worst = max(worst, abs(centre - expected))
    judged += 1
print(judged, worst)
