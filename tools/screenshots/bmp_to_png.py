#!/usr/bin/env python3
"""Converts the window's BMP screenshots (32-bit, as SDL saves them) to PNG, optionally scaled down by
an integer factor (box filter), with nothing beyond the standard library.

    tools/screenshots/bmp_to_png.py IN.bmp OUT.png [FACTOR]
"""
import struct
import sys
import zlib


def read_bmp(path):
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise SystemExit(f"{path}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bpp = struct.unpack_from("<H", data, 28)[0]
    if bpp not in (24, 32):
        raise SystemExit(f"{path}: {bpp} bits per pixel; expected 24 or 32")
    step = bpp // 8
    stride = (width * step + 3) & ~3
    top_down = height < 0
    height = abs(height)
    rows = []
    for y in range(height):
        src = y if top_down else height - 1 - y
        row = data[offset + src * stride: offset + src * stride + width * step]
        # BMP keeps blue, green, red (and alpha).
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, width * step, step)])
    return width, height, rows


def shrink(width, height, rows, f):
    out = []
    for y in range(0, height - f + 1, f):
        line = []
        for x in range(0, width - f + 1, f):
            acc = [0, 0, 0]
            for dy in range(f):
                for dx in range(f):
                    p = rows[y + dy][x + dx]
                    acc[0] += p[0]
                    acc[1] += p[1]
                    acc[2] += p[2]
            line.append(tuple(v // (f * f) for v in acc))
        out.append(line)
    return width // f, height // f, out


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    factor = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    w, h, rows = read_bmp(sys.argv[1])
    if factor > 1:
        w, h, rows = shrink(w, h, rows, factor)
    write_png(sys.argv[2], w, h, rows)


if __name__ == "__main__":
    main()
