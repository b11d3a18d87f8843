#!/usr/bin/python3
"""Writes GIF, BMP and ICO files with independent tools into the folder given and prints, per file,
   name left top width height words
where the rectangle is the part of the picture to compare (the first image of a GIF) and words are the
pixels of the whole picture as PIL decodes them, premultiplied ARGB in hex."""
import os, random, subprocess, sys
from PIL import Image

out = sys.argv[1]
rng = random.Random(7)

def path(name):
    return os.path.join(out, name)

def premul(x, a):
    t = x * a + 128
    return (t + (t >> 8)) >> 8

def words(img):
    img = img.convert("RGBA")
    return "".join("%08x" % ((a << 24) | (premul(r, a) << 16) | (premul(g, a) << 8) | premul(b, a))
                   for r, g, b, a in img.getdata())

def first_rect(name):
    d = open(path(name), "rb").read()
    pos = 13 + (3 << ((d[10] & 7) + 1) if d[10] & 0x80 else 0)
    while d[pos] == 0x21:
        pos += 2
        while d[pos]:
            pos += d[pos] + 1
        pos += 1
    le = lambda i: d[i] | d[i + 1] << 8
    return le(pos + 1), le(pos + 3), le(pos + 5), le(pos + 7)

def report(name, rect=None):
    img = Image.open(path(name))
    if rect is None:
        rect = (0, 0) + img.size
    print(name, *rect, words(img))

def picture(w, h, alpha=False, colours=None):
    img = Image.new("RGBA", (w, h))
    pal = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(colours or 1)]
    for y in range(h):
        for x in range(w):
            if colours:
                r, g, b = pal[(x // 3 + y // 2 * 7) % colours]
            else:
                r, g, b = (x * 255 // max(1, w - 1), y * 255 // max(1, h - 1), (x * y) % 256)
            a = (x * 37 + y * 11) % 256 if alpha else 255
            img.putpixel((x, y), (r, g, b, a))
    return img

def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)

# GIF
src = picture(37, 23, colours=50).convert("RGB")
src.save(path("src.png"))
src.save(path("pil.gif"))
report("pil.gif", first_rect("pil.gif"))
t = src.convert("P", palette=Image.ADAPTIVE, colors=32)
t.save(path("pil_transparent.gif"), transparency=0)
report("pil_transparent.gif", first_rect("pil_transparent.gif"))
run("convert", path("src.png"), path("magick.gif"))
report("magick.gif", first_rect("magick.gif"))
run("gifsicle", "-i", path("pil.gif"), "-o", path("interlaced.gif"))
report("interlaced.gif", first_rect("interlaced.gif"))
run("gifsicle", "--crop", "5,4+20x12", path("pil.gif"), "-o", path("cropframe.gif"))
frames = []
for k in range(3):
    f = picture(30, 20, colours=8 + 40 * k).convert("RGB")
    f.save(path("frame%d.gif" % k))
    frames.append(path("frame%d.gif" % k))
run("gifsicle", "-O3", "--delay", "7", "--loopcount=forever", *frames, "-o", path("anim.gif"))
report("anim.gif", first_rect("anim.gif"))
# a first frame that is only part of the screen
run("gifsicle", "--logical-screen", "50x40", "--position", "6,9", path("frame1.gif"), "-o", path("offset.gif"))
report("offset.gif", first_rect("offset.gif"))

# BMP
opaque = picture(29, 17)
opaque.save(path("opaque.png"))
alpha = picture(29, 17, alpha=True)
alpha.save(path("alpha.png"))
pal16 = picture(29, 17, colours=16).convert("RGB")
pal16.save(path("pal16.png"))
pal200 = picture(29, 17, colours=200).convert("RGB")
pal200.save(path("pal200.png"))
bmps = [
    ("core24.bmp", ["opaque.png", "-type", "TrueColor", "BMP2:"]),
    ("v3_24.bmp", ["opaque.png", "-type", "TrueColor", "BMP3:"]),
    ("v5_24.bmp", ["opaque.png", "-type", "TrueColor", "BMP:"]),
    ("v5_32.bmp", ["alpha.png", "-type", "TrueColorAlpha", "BMP:"]),
    ("v3_32.bmp", ["alpha.png", "-type", "TrueColorAlpha", "BMP3:"]),
    ("mono.bmp", ["opaque.png", "-monochrome", "BMP3:"]),
    ("core8.bmp", ["pal200.png", "-type", "Palette", "BMP2:"]),
    ("v3_8.bmp", ["pal200.png", "-type", "Palette", "BMP3:"]),
    ("v3_4.bmp", ["pal16.png", "-type", "Palette", "-colors", "16", "BMP3:"]),
    ("rle8.bmp", ["pal200.png", "-type", "Palette", "-compress", "RLE", "BMP3:"]),
    ("rle4.bmp", ["pal16.png", "-type", "Palette", "-colors", "16", "-compress", "RLE", "BMP3:"]),
    ("rgb565.bmp", ["opaque.png", "-define", "bmp:subtype=RGB565", "BMP:"]),
]
for name, args in bmps:
    run("convert", path(args[0]), *args[1:-1], args[-1] + path(name))
    report(name)

# ICO
for size in (16, 32, 48, 256):
    colours = {16: 12, 32: 100}.get(size)  # so that icotool stores 4 and 8 bits
    picture(size, size, alpha=size == 256, colours=colours).convert("RGBA" if size == 256 else "RGB").save(
        path("icon%d.png" % size))
run("icotool", "-c", "-o", path("icon.ico"), path("icon16.png"), path("icon32.png"), path("icon48.png"),
    "-r", path("icon256.png"))
report("icon.ico")
run("icotool", "-c", "-o", path("small.ico"), path("icon16.png"), path("icon48.png"), path("icon32.png"))
report("small.ico")
# the largest entries as icotool extracts them, compared with our decode of the icon itself
def report_extracted(icon, size):
    run("icotool", "-x", "-w", str(size), "-o", path("x%d.png" % size), path(icon))
    img = Image.open(path("x%d.png" % size))
    print(icon, 0, 0, size, size, words(img))
report_extracted("icon.ico", 256)
report_extracted("small.ico", 48)
run("icotool", "-c", "-o", path("eight.ico"), path("icon16.png"), path("icon32.png"))
report("eight.ico")
report_extracted("eight.ico", 32)
