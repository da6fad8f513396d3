#!/usr/bin/python3
"""Cuts the page's font down to the characters the game can show.

The full CJK font is 5 MB; the page carries only the glyphs of printable ASCII and of every other
character in the scenes and in the game's sources (labels built in code), so a text that is in the game
is in the font. Usage: font_subset.py FONT OUTPUT SOURCE_DIR...
"""
import pathlib
import subprocess
import sys

SUFFIXES = {".json", ".cpp", ".h"}


def characters(dirs):
    chars = {chr(c) for c in range(0x20, 0x7F)}
    for d in dirs:
        for path in sorted(pathlib.Path(d).rglob("*")):
            if path.suffix in SUFFIXES and path.is_file():
                chars.update(c for c in path.read_text(encoding="utf-8") if ord(c) > 0x7F)
    return "".join(sorted(chars))


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: font_subset.py FONT OUTPUT SOURCE_DIR...")
    font, output, dirs = sys.argv[1], sys.argv[2], sys.argv[3:]
    text = characters(dirs)
    # A collection (.ttc) holds several faces: the first is the regular one.
    subprocess.run([sys.executable, "-m", "fontTools.subset", font, "--font-number=0",
                    "--text=" + text, "--output-file=" + output, "--no-hinting",
                    "--layout-features=", "--name-IDs=", "--drop-tables+=DSIG,GSUB,GPOS"],
                   check=True)


if __name__ == "__main__":
    main()
