#!/usr/bin/env python3
"""Draws the module's artwork: the icon (an installer box with an arrow, 16x16 and
32x32, 16 colours each) and the side picture of the dialogs (the same box over a
gradient, a run-length encoded palette bitmap). Both are as small as they can be
drawn: every installer carries them.

Written without imaging libraries: pixels are computed here and saved as a
Windows BMP and ICO, so the build needs nothing but Python.
"""
import struct
import sys


def inside(poly, x, y):
    c = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]
        x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            c = not c
    return c


def box_shapes(cx, cy, s):
    """Faces of an open cardboard box and a download arrow, centred at cx, cy, size s."""
    top = [(cx, cy - 0.55 * s), (cx + 0.5 * s, cy - 0.3 * s), (cx, cy - 0.05 * s), (cx - 0.5 * s, cy - 0.3 * s)]
    left = [(cx - 0.5 * s, cy - 0.3 * s), (cx, cy - 0.05 * s), (cx, cy + 0.55 * s), (cx - 0.5 * s, cy + 0.3 * s)]
    right = [(cx, cy - 0.05 * s), (cx + 0.5 * s, cy - 0.3 * s), (cx + 0.5 * s, cy + 0.3 * s), (cx, cy + 0.55 * s)]
    arrow = [(cx - 0.08 * s, cy - 0.95 * s), (cx + 0.08 * s, cy - 0.95 * s), (cx + 0.08 * s, cy - 0.55 * s),
             (cx + 0.2 * s, cy - 0.55 * s), (cx, cy - 0.3 * s), (cx - 0.2 * s, cy - 0.55 * s),
             (cx - 0.08 * s, cy - 0.55 * s)]
    return [(top, (214, 170, 110)), (left, (176, 124, 64)), (right, (150, 102, 50)), (arrow, (60, 200, 90))]


def render(w, h, background, shapes, samples=3):
    """Pixels as rows of (r, g, b, a), top row first, with supersampled edges."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    px = x + (sx + 0.5) / samples
                    py = y + (sy + 0.5) / samples
                    colour = background(px, py)
                    for poly, c in shapes:
                        if inside(poly, px, py):
                            colour = (c[0], c[1], c[2], 255)
                    for i in range(4):
                        acc[i] += colour[i]
            n = samples * samples
            row.append(tuple(int(v / n + 0.5) for v in acc))
        rows.append(row)
    return rows


def median_cut(colours, count):
    """A palette of at most count colours for the given (r, g, b) -> pixels map."""
    boxes = [list(colours.items())]
    while len(boxes) < count:
        # Split the box with the widest channel range that has more than one colour.
        best, best_range, best_channel = None, -1, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for ch in range(3):
                lo = min(c[0][ch] for c in box)
                hi = max(c[0][ch] for c in box)
                if hi - lo > best_range:
                    best, best_range, best_channel = i, hi - lo, ch
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda c: c[0][best_channel])
        total = sum(n for _, n in box)
        acc, cut = 0, 1
        for j, (_, n) in enumerate(box):
            acc += n
            if acc * 2 >= total:
                cut = max(1, min(len(box) - 1, j + 1))
                break
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(int(sum(c[ch] * n for c, n in box) / total + 0.5) for ch in range(3)))
    return palette


def nearest(palette, cache):
    def index(c):
        if c not in cache:
            cache[c] = min(range(len(palette)),
                           key=lambda i: sum((palette[i][k] - c[k]) ** 2 for k in range(3)))
        return cache[c]
    return index


def rle8_row(idx):
    """One row in BI_RLE8: the shortest mix of runs (count, index) and absolute
    blocks (0, n, n indices, padded to a word), found by dynamic programming."""
    w = len(idx)
    best = [0] * (w + 1)
    choice = [None] * (w + 1)
    for i in range(w - 1, -1, -1):
        run = 1
        while i + run < w and run < 255 and idx[i + run] == idx[i]:
            run += 1
        cost, pick = 2 + best[i + run], (False, run)
        for n in range(3, min(255, w - i) + 1):
            c = 2 + n + (n & 1) + best[i + n]
            if c < cost:
                cost, pick = c, (True, n)
        best[i], choice[i] = cost, pick
    out = bytearray()
    i = 0
    while i < w:
        absolute, n = choice[i]
        if absolute:
            out += bytes((0, n)) + bytes(idx[i:i + n]) + (b"\0" if n & 1 else b"")
        else:
            out += bytes((n, idx[i]))
        i += n
    return out


def bmp8_rle(rows, background_levels, extra_colours):
    """An 8-bit palettised bitmap, run-length encoded (BI_RLE8). The palette
    holds the background's levels (a row of background is one run whatever its
    colour, so the levels cost only their palette entries) and a few colours
    for the shapes and their edges."""
    h, w = len(rows), len(rows[0])
    others = {}
    for row in rows:
        for r, g, b, _ in row:
            if (r, g, b) not in background_levels:
                others[(r, g, b)] = others.get((r, g, b), 0) + 1
    palette = list(background_levels) + median_cut(others, extra_colours)
    index = nearest(palette, {})
    data = bytearray()
    for row in reversed(rows):
        data += rle8_row([index((r, g, b)) for r, g, b, _ in row]) + b"\x00\x00"  # end of line
    data[-2:] = b"\x00\x01"  # the last line ends with the end of the bitmap
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(data), 2835, 2835, len(palette), 0)
    return header + info + pal + bytes(data)


def ico_image(rows):
    """One icon image with 16 colours of its own and a transparency mask: the
    smallest form every Windows version draws."""
    h, w = len(rows), len(rows[0])
    opaque = {}
    for row in rows:
        for r, g, b, a in row:
            if a >= 128:
                opaque[(r, g, b)] = opaque.get((r, g, b), 0) + 1
    palette = [(0, 0, 0)] + median_cut(opaque, 15)  # index 0 under the mask
    palette += [(0, 0, 0)] * (16 - len(palette))
    index = nearest(palette[1:], {})
    stride = ((w * 4 + 31) // 32) * 4
    mask_stride = ((w + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            if a >= 128:
                line[x // 2] |= (index((r, g, b)) + 1) << (4 if x % 2 == 0 else 0)
            else:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return info + pal + bytes(xor) + bytes(mask)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for rows in images:
        blob = ico_image(rows)
        w, h = len(rows[0]), len(rows)
        out += struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


def main(out_dir):
    transparent = lambda x, y: (0, 0, 0, 0)
    icons = []
    for size in (16, 32):  # the small and the large icon: the sizes Windows asks a program for
        s = size * 0.62
        rows = render(size, size, transparent, box_shapes(size / 2, size * 0.58, s))
        # Edges were averaged with the transparent background; the mask makes a
        # pixel wholly opaque or transparent, so take the colour without it.
        rows = [[(min(255, r * 255 // a), min(255, g * 255 // a), min(255, b * 255 // a), a) if a else (0, 0, 0, 0)
                 for r, g, b, a in row] for row in rows]
        icons.append(rows)
    with open(f"{out_dir}/vazsfx.ico", "wb") as f:
        f.write(ico(icons))

    # The side picture: the box over a vertical gradient of 48 steps (each one
    # a few pixel rows, too small a step to see).
    w, h, levels = 92, 290, 48

    def level_colour(k):
        t = k / (levels - 1)
        return (int(20 + 30 * t + 0.5), int(60 + 90 * t + 0.5), int(120 + 60 * t + 0.5))

    def gradient(x, y):
        return level_colour(int(y) * levels // h) + (255,)

    shapes = box_shapes(w / 2, h * 0.62, 58)
    with open(f"{out_dir}/side.bmp", "wb") as f:
        f.write(bmp8_rle(render(w, h, gradient, shapes, samples=2), [level_colour(k) for k in range(levels)], 16))


if __name__ == "__main__":
    main(sys.argv[1])
