#!/usr/bin/env python3
"""Picture checks of the Windows smoke test (standard library only).

  images.py screenshot XWD PNG          Xvfb's frame buffer (-fbdir) as a PNG; fails on a blank screen
  images.py same-images DIR_A DIR_B     the image files extracted from two PDFs are byte-identical
  images.py printed-page PAGE LABEL     a printed page (PGM) shows the label (PGM) where the ink is
  images.py captions PNG CAPTION...     the picture shows every caption, read by OCR (tesseract, Turkish);
                                        what was read is kept beside the picture (NAME.ocr.txt)

A caption is found as whole words, letter case aside (Turkish case: I/ı, İ/i); "…" in a caption
stands for characters inside a word that OCR cannot read, e.g. "C…watch" for a path's "C:\watch".
"""
import os
import re
import shutil
import struct
import subprocess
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


def read_png(path):
    """An 8-bit grey, RGB or RGBA PNG as (width, height, samples per pixel, rows)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        fail("%s: only 8-bit grey, RGB or RGBA PNGs without interlacing are read" % path)
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(channels, stride):
                row[i] = (row[i] + row[i - channels]) & 255
        elif kind == 2:
            row = bytearray((a + b) & 255 for a, b in zip(row, prior))
        elif kind == 3:
            for i in range(stride):
                row[i] = (row[i] + (((row[i - channels] if i >= channels else 0) + prior[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = row[i - channels] if i >= channels else 0
                b, c = prior[i], (prior[i - channels] if i >= channels else 0)
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prior = row
    return width, height, channels, rows


INVERT = bytes(255 - v for v in range(256))
DARK = bytes(1 if v < 100 else 0 for v in range(256))


def halfway(a, b):
    """The byte-wise mean of two equal-length byte strings, as one sum over 16-bit lanes."""
    lanes_a, lanes_b = bytearray(2 * len(a)), bytearray(2 * len(b))
    lanes_a[1::2], lanes_b[1::2] = a, b
    mean = (int.from_bytes(lanes_a, "big") + int.from_bytes(lanes_b, "big")) >> 1
    mean &= int.from_bytes(b"\0\xff" * len(a), "big")
    return mean.to_bytes(2 * len(a), "big")[1::2]


def ocr_picture(width, height, channels, rows):
    """The picture as tesseract reads small screen text best: dark text on light ground, at twice the
    size with pixels interpolated (blocky letters are misread), as a PGM; None for a black picture."""
    colour = channels >= 3
    # Ink is the darkest channel: black, grey, green and red text on light ground alike.
    ink = [bytearray(map(min, r[0::channels], r[1::channels], r[2::channels]) if colour else r) for r in rows]
    lit = [bytes(map(max, r[0::channels], r[1::channels], r[2::channels])) if colour else r for r in rows]
    # Only the window: the screen's black around it goes.
    kept = [y for y in range(height) if lit[y].strip(b"\0")]
    if not kept:
        return None
    top, bottom = kept[0], kept[-1] + 1
    left = min(len(lit[y]) - len(lit[y].lstrip(b"\0")) for y in kept)
    right = max(len(lit[y].rstrip(b"\0")) for y in kept)
    ink = [row[left:right] for row in ink[top:bottom]]
    # Light text on dark ground (the blue buttons) is turned over: tesseract's page layout passes
    # over a dark box with its text. The boxes are found by their long dark runs.
    boxes = []
    for y, row in enumerate(ink):
        for run in re.finditer(rb"\x01{16,}", bytes(row).translate(DARK)):
            a, b = run.span()
            for box in boxes:
                if box[3] >= y - 16 and a < box[1] and b > box[0]:
                    box[0], box[1], box[3] = min(box[0], a), max(box[1], b), y
                    break
            else:
                boxes.append([a, b, y, y])
    for x0, x1, y0, y1 in boxes:
        if y1 - y0 >= 8:
            for row in ink[y0:y1 + 1]:
                row[x0:x1] = bytes(row[x0:x1]).translate(INVERT)
        elif y1 - y0 < 3:
            # A frame's edge (the outlined buttons) runs into the letters it holds.
            for row in ink[y0:y1 + 1]:
                row[x0:x1] = b"\xff" * (x1 - x0)
    wide = []
    for row in ink:
        row = bytes(row)
        double = bytearray(2 * len(row))
        double[0::2] = row
        double[1::2] = halfway(row, row[1:] + row[-1:])
        wide.append(bytes(double))
    out = []
    for y, row in enumerate(wide):
        out += [row, halfway(row, wide[min(y + 1, len(wide) - 1)])]
    return b"P5\n%d %d\n255\n" % (len(wide[0]), len(out)) + b"".join(out)


def normalised(text):
    """Turkish lower case; OCR's usual slips aside: 0 for O, a space for "_"."""
    text = text.replace("I", "ı").replace("İ", "i").lower().replace("0", "o")
    return " ".join(text.replace("_", " ").split())


def pattern_part(text):
    """A piece of a caption between two "…", keeping a space at either end as a word's end."""
    inner = re.escape(normalised(text))
    return (" " if text[:1].isspace() else "") + inner + (" " if text[-1:].isspace() and inner else "")


def captions(png_path, *expected):
    if not shutil.which("tesseract"):
        fail("no tesseract: the Debian packages tesseract-ocr and tesseract-ocr-tur read the captions")
    pgm = ocr_picture(*read_png(png_path))
    readings = []
    # Read as a page and as scattered text: each finds words the other passes over (a table
    # cell's second line, a status line beside a link).
    for layout in ("3", "11"):
        if pgm is None:
            break
        done = subprocess.run(["tesseract", "stdin", "stdout", "-l", "tur", "--psm", layout], input=pgm,
                              capture_output=True, env=dict(os.environ, OMP_THREAD_LIMIT="1"))
        if done.returncode != 0:
            fail("tesseract: " + done.stderr.decode("utf-8", "replace").strip())
        readings.append(done.stdout.decode("utf-8", "replace"))
    with open(os.path.splitext(png_path)[0] + ".ocr.txt", "w", encoding="utf-8") as kept:
        kept.write("\n".join("\n".join(line for line in r.splitlines() if line.strip()) for r in readings) + "\n")
    # Each caption needs a place of its own: "Sil" inside "Temizle ve Sil" is not the row's "Sil".
    found = set()
    for text in (normalised(r) for r in readings):
        taken = []
        for i in sorted(range(len(expected)), key=lambda i: -len(expected[i])):
            pattern = r"(?<!\w)" + r"\S*".join(pattern_part(p) for p in expected[i].split("…")) + r"(?!\w)"
            for match in re.finditer(pattern, text):
                if all(match.end() <= a or match.start() >= b for a, b in taken):
                    taken.append(match.span())
                    found.add(i)
                    break
    missing = [caption for i, caption in enumerate(expected) if i not in found]
    if missing:
        print("read: " + " | ".join(" / ".join(l for l in r.splitlines() if l.strip()) for r in readings))
        fail("%s lacks %d of %d captions: %s" % (png_path, len(missing), len(expected),
                                                 ", ".join('"%s"' % c for c in missing)))
    print("ok: %s shows all %d captions (%s)" % (png_path, len(expected), ", ".join('"%s"' % c for c in expected)))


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
    if len(sys.argv) >= 4 and sys.argv[1] == "captions":
        captions(*sys.argv[2:])
        sys.exit(0)
    if len(sys.argv) != 4 or sys.argv[1] not in commands:
        print(__doc__)
        sys.exit(2)
    commands[sys.argv[1]](sys.argv[2], sys.argv[3])
