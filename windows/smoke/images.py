#!/usr/bin/env python3
"""Picture checks of the Windows smoke test (standard library only).

  images.py screenshot XWD PNG          Xvfb's frame buffer (-fbdir) as a PNG; fails on a blank screen
  images.py same-images DIR_A DIR_B     the image files extracted from two PDFs are byte-identical
  images.py printed-page PAGE LABEL     a printed page (PGM) shows the label (PGM) where the ink is
"""
import os
import struct
import sys
import zlib


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def write_png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def screenshot(xwd_path, png_path):
    data = open(xwd_path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    if bits_per_pixel != 32:
        fail("frame buffer with %d bits per pixel" % bits_per_pixel)
    start = header_size + ncolors * 12
    rows = []
    colours = set()
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        row = bytearray(width * 3)
        row[0::3] = line[2::4]
        row[1::3] = line[1::4]
        row[2::3] = line[0::4]
        rows.append(bytes(row))
        if y % 8 == 0:
            colours.update(bytes(row[i:i + 3]) for i in range(0, len(row), 24))
    write_png(png_path, width, height, rows)
    if len(colours) < 8:
        fail("the screen shows almost nothing (%d colours)" % len(colours))
    print("ok: screenshot %s (%dx%d, %d colours sampled)" % (png_path, width, height, len(colours)))


def same_images(dir_a, dir_b):
    a = sorted(os.listdir(dir_a))
    b = sorted(os.listdir(dir_b))
    if not a:
        fail("no images in " + dir_a)
    if a != b:
        fail("different image sets: %s vs %s" % (a, b))
    for name in a:
        if open(os.path.join(dir_a, name), "rb").read() != open(os.path.join(dir_b, name), "rb").read():
            fail("image %s differs" % name)
    print("ok: %d images byte-identical" % len(a))


def read_pgm(path):
    data = open(path, "rb").read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P5":
        fail(path + " is not a binary PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    return width, height, pixels


def ink_box(width, height, pixels):
    xs, ys = [], []
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        dark = [x for x in range(width) if row[x] < 128]
        if dark:
            xs += (dark[0], dark[-1])
            ys.append(y)
    if not ys:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def grid(width, height, pixels, box, n=24):
    x0, y0, x1, y1 = box
    cells = []
    for gy in range(n):
        for gx in range(n):
            cx0 = x0 + (x1 - x0) * gx // n
            cx1 = max(cx0 + 1, x0 + (x1 - x0) * (gx + 1) // n)
            cy0 = y0 + (y1 - y0) * gy // n
            cy1 = max(cy0 + 1, y0 + (y1 - y0) * (gy + 1) // n)
            total = count = 0
            for y in range(cy0, cy1):
                row = pixels[y * width + cx0:y * width + cx1]
                total += sum(1 for v in row if v < 128)
                count += len(row)
            cells.append(total / count)
    return cells


def rotated(width, height, pixels, clockwise):
    out = bytearray(width * height)
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        for x in range(width):
            if clockwise:
                out[x * height + (height - 1 - y)] = row[x]
            else:
                out[(width - 1 - x) * height + y] = row[x]
    return height, width, bytes(out)


def printed_page(page_path, label_path):
    pw, ph, pp = read_pgm(page_path)
    page_box = ink_box(pw, ph, pp)
    if page_box is None:
        fail("the printed page is blank")
    page_ratio = (page_box[2] - page_box[0]) / (page_box[3] - page_box[1])
    page_grid = grid(pw, ph, pp, page_box)
    label = read_pgm(label_path)
    # The print job may turn a label a quarter turn to suit the paper.
    best = None
    for turn, (lw, lh, lp) in (("upright", label), ("turned clockwise", rotated(*label, True)),
                               ("turned counter-clockwise", rotated(*label, False))):
        label_box = ink_box(lw, lh, lp)
        if label_box is None:
            fail("the label is blank")
        label_ratio = (label_box[2] - label_box[0]) / (label_box[3] - label_box[1])
        if abs(page_ratio / label_ratio - 1) > 0.05:
            continue
        difference = sum(abs(x - y) for x, y in zip(page_grid, grid(lw, lh, lp, label_box))) / len(page_grid)
        if best is None or difference < best[0]:
            best = (difference, turn)
    if best is None:
        fail("printed ink has aspect %.3f, unlike the label's" % page_ratio)
    if best[0] > 0.06:
        fail("printed page differs from the label (mean ink difference %.3f per cell)" % best[0])
    print("ok: printed page shows the label %s (ink box %s, mean ink difference %.3f per cell)"
          % (best[1], page_box, best[0]))


if __name__ == "__main__":
    commands = {"screenshot": screenshot, "same-images": same_images, "printed-page": printed_page}
    if len(sys.argv) != 4 or sys.argv[1] not in commands:
        print(__doc__)
        sys.exit(2)
    commands[sys.argv[1]](sys.argv[2], sys.argv[3])
