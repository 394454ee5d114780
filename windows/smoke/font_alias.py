#!/usr/bin/env python3
"""Writes a copy of a TrueType font under another family name (standard library only).

  font_alias.py SOURCE.ttf "FAMILY" OUT.ttf

Wine's prefix has no "Segoe UI Emoji" nor "Segoe UI Symbol", the fonts Qt falls back to for emoji
on Windows; copies of Debian's Symbola and Unifont (upper planes) under those names give the
captions their pictograms. TrueType and CFF outlines alike: only the name table changes.
"""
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


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    main(*sys.argv[1:])
