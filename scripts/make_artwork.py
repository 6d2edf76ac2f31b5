#!/usr/bin/env python3
"""Draws the module's artwork: the icon (an installer box with an arrow, 16x16 and
32x32) and the side picture of the dialogs (the same box over a gradient).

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


def bmp24(rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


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


def bmp8_rle(rows):
    """An 8-bit palettised bitmap, run-length encoded (BI_RLE8): the gradient rows
    of the side picture are long runs, so the file stays small."""
    h, w = len(rows), len(rows[0])
    colours = {}
    for row in rows:
        for r, g, b, _ in row:
            colours[(r, g, b)] = colours.get((r, g, b), 0) + 1
    palette = median_cut(colours, 256)
    cache = {}

    def index(c):
        if c not in cache:
            cache[c] = min(range(len(palette)),
                           key=lambda i: sum((palette[i][k] - c[k]) ** 2 for k in range(3)))
        return cache[c]

    data = bytearray()
    for row in reversed(rows):
        idx = [index((r, g, b)) for r, g, b, _ in row]
        x = 0
        while x < w:
            run = 1
            while x + run < w and run < 255 and idx[x + run] == idx[x]:
                run += 1
            data += bytes((run, idx[x]))
            x += run
        data += b"\x00\x00"  # end of line
    data += b"\x00\x01"  # end of bitmap
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(data), 2835, 2835, len(palette), 0)
    return header + info + pal + bytes(data)


def ico_image(rows):
    h, w = len(rows), len(rows[0])
    xor = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + bytes(mask)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for rows in images:
        blob = ico_image(rows)
        w, h = len(rows[0]), len(rows)
        out += struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return out + b"".join(blobs)


def main(out_dir):
    transparent = lambda x, y: (0, 0, 0, 0)
    icons = []
    for size in (16, 32):
        s = size * 0.62
        icons.append(render(size, size, transparent, box_shapes(size / 2, size * 0.58, s)))
    with open(f"{out_dir}/vazsfx.ico", "wb") as f:
        f.write(ico(icons))

    w, h = 92, 290

    def gradient(x, y):
        t = y / h
        return (int(20 + 30 * t), int(60 + 90 * t), int(120 + 60 * t), 255)

    shapes = box_shapes(w / 2, h * 0.62, 58)
    # A few light rays behind the box.
    for i, dx in enumerate((-30, -10, 10, 30)):
        ray = [(w / 2 + dx * 0.2, h * 0.45), (w / 2 + dx * 1.6 - 4, 0), (w / 2 + dx * 1.6 + 4, 0)]
        shapes.insert(0, (ray, (70 + 10 * i, 130 + 10 * i, 190, 255)))
    with open(f"{out_dir}/side.bmp", "wb") as f:
        f.write(bmp8_rle(render(w, h, gradient, shapes, samples=2)))


if __name__ == "__main__":
    main(sys.argv[1])
