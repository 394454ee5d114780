#!/usr/bin/env python3
"""Writes a copy of a TrueType font under another family name (standard library only).

  font_alias.py SOURCE.ttf "FAMILY" OUT.ttf
  font_alias.py --covers SOURCE_DIR FONT...   every character of the program's sources beyond ASCII
                                              is in one of the fonts (none draws as a box)

Wine's prefix has no "Segoe UI Emoji" nor "Segoe UI Symbol", the fonts Qt falls back to for emoji
on Windows; copies of Debian's Symbola and Unifont (upper planes) under those names give the
captions their pictograms. TrueType and CFF outlines alike: only the name table changes.
"""
import os
import struct
import sys


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def name_table(family):
    records = []
    strings = b""
    names = {1: family, 2: "Regular", 3: family, 4: family, 6: family.replace(" ", "")}
    for platform, encoding, language, codec in ((1, 0, 0, "mac_roman"), (3, 1, 0x409, "utf-16-be")):
        for name_id, text in sorted(names.items()):
            raw = text.encode(codec)
            records.append(struct.pack(">6H", platform, encoding, language, name_id, len(raw), len(strings)))
            strings += raw
    header = struct.pack(">3H", 0, len(records), 6 + 12 * len(records))
    return header + b"".join(records) + strings


def main(source, family, target):
    font = open(source, "rb").read()
    version, count = struct.unpack(">IH", font[:6])
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        tables[tag] = bytearray(font[offset:offset + length])
    tables[b"name"] = bytearray(name_table(family))
    tables[b"head"][8:12] = b"\0\0\0\0"
    tags = sorted(tables)
    entry_selector = max(i for i in range(16) if 2 ** i <= len(tags))
    search_range = 16 * 2 ** entry_selector
    out = bytearray(struct.pack(">IHHHH", version, len(tags), search_range, entry_selector,
                                16 * len(tags) - search_range))
    offset = 12 + 16 * len(tags)
    body = bytearray()
    for tag in tags:
        data = bytes(tables[tag])
        out += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    out += body
    head_offset = 12 + 16 * len(tags) + sum(len(tables[t]) + (-len(tables[t]) % 4) for t in tags[:tags.index(b"head")])
    adjustment = (0xB1B0AFBA - checksum(bytes(out))) & 0xFFFFFFFF
    out[head_offset + 8:head_offset + 12] = struct.pack(">I", adjustment)
    open(target, "wb").write(out)


def characters(path):
    """The characters a TrueType or CFF font maps (its cmap's formats 4 and 12)."""
    font = open(path, "rb").read()
    count = struct.unpack(">H", font[4:6])[0]
    cmap = None
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        if tag == b"cmap":
            cmap = font[offset:offset + length]
    found = set()
    for i in range(struct.unpack(">H", cmap[2:4])[0]):
        at = struct.unpack(">I", cmap[8 + 8 * i:12 + 8 * i])[0]
        kind = struct.unpack(">H", cmap[at:at + 2])[0]
        if kind == 4:
            segments = struct.unpack(">H", cmap[at + 6:at + 8])[0] // 2
            ends = struct.unpack(">%dH" % segments, cmap[at + 14:at + 14 + 2 * segments])
            starts = struct.unpack(">%dH" % segments, cmap[at + 16 + 2 * segments:at + 16 + 4 * segments])
            for start, end in zip(starts, ends):
                found.update(range(start, end + 1))
        elif kind == 12:
            for g in range(struct.unpack(">I", cmap[at + 12:at + 16])[0]):
                start, end, _ = struct.unpack(">III", cmap[at + 16 + 12 * g:at + 28 + 12 * g])
                found.update(range(start, end + 1))
    return found


def covers(source_dir, fonts):
    have = set()
    for font in fonts:
        have |= characters(font)
    missing = {}
    for folder, _, names in os.walk(source_dir):
        for name in sorted(names):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                for ch in open(path, encoding="utf-8").read():
                    if ord(ch) > 0x7F and ord(ch) not in have:
                        missing.setdefault(ch, path)
    if missing:
        print("FAIL: no font for " + ", ".join("U+%04X %s (%s)" % (ord(c), c, p) for c, p in sorted(missing.items())))
        sys.exit(1)
    print("ok: the fonts hold every character of the program's texts")


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "--covers":
        covers(sys.argv[2], sys.argv[3:])
        sys.exit(0)
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    main(*sys.argv[1:])
