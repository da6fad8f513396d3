#!/usr/bin/env python3
"""Renders the client's pictures: each sprite of assets/icons/icons.json that names an icon of the
game-icons set (the npm package @iconify-json/game-icons, installed by scripts/setup under
tools/icons/node_modules), or that is drawn in the list itself ("icon": "own" with an SVG "body"),
becomes OUT/<sprite>.png, drawn by librsvg's rsvg-convert in the listed colours. Sprites that are portraits are drawn by the client from their 3-D templates, not here.

usage: render_icons.py LIST ICON_SET OUT_DIR
"""
import json
import os
import subprocess
import sys
import tempfile


def fail(msg):
    sys.exit("render_icons: " + msg)


def colour(value, where):
    """#RRGGBB or #RRGGBBAA as (svg colour, opacity)."""
    if not isinstance(value, str) or value[:1] != "#" or len(value) not in (7, 9):
        fail(f"{where}: expected a colour #RRGGBB or #RRGGBBAA, got {value!r}")
    try:
        int(value[1:], 16)
    except ValueError:
        fail(f"{where}: expected a colour #RRGGBB or #RRGGBBAA, got {value!r}")
    alpha = int(value[7:9], 16) / 255 if len(value) == 9 else 1.0
    return value[:7], alpha


def icon_body(icon_set, name, where):
    icons, aliases = icon_set.get("icons", {}), icon_set.get("aliases", {})
    seen = set()
    while name not in icons and name in aliases and name not in seen:
        seen.add(name)
        name = aliases[name].get("parent", "")
    if name not in icons:
        fail(f"{where}: the icon set has no icon \"{name}\"")
    entry = icons[name]
    return entry["body"], entry.get("width", icon_set.get("width", 16)), entry.get("height", icon_set.get("height", 16))


def svg_for(sprite, spec, icon_set):
    where = f"sprite \"{sprite}\""
    if spec["icon"] == "own":
        # Our own drawing, in the list itself: SVG elements on a 512 x 512 canvas, in currentColor.
        body, w, h = spec.get("body", ""), 512, 512
    else:
        body, w, h = icon_body(icon_set, spec["icon"], where)
    fill, fill_a = colour(spec.get("color", "#FFFFFF"), where + " color")
    parts = []
    # A badge behind the glyph: a disc, or a rounded square with "badge_shape": "round".
    if "badge" in spec:
        b, b_a = colour(spec["badge"], where + " badge")
        if spec.get("badge_shape", "circle") == "round":
            parts.append(f'<rect x="{w*0.02}" y="{h*0.02}" width="{w*0.96}" height="{h*0.96}" rx="{w*0.2}" '
                         f'fill="{b}" fill-opacity="{b_a}"/>')
        else:
            parts.append(f'<circle cx="{w/2}" cy="{h/2}" r="{w*0.48}" fill="{b}" fill-opacity="{b_a}"/>')
    scale = float(spec.get("scale", 0.8 if "badge" in spec else 1.0))
    glyph = body.replace("currentColor", fill)
    # The outline is the glyph's own shape stroked under its fill, so it reads on any background.
    outline = ""
    if "outline" in spec:
        o, o_a = colour(spec["outline"], where + " outline")
        stroke = float(spec.get("outline_width", 28)) / scale
        outline = (f' stroke="{o}" stroke-opacity="{o_a}" stroke-width="{stroke}" stroke-linejoin="round"'
                   ' paint-order="stroke"')
    parts.append(f'<g transform="translate({w/2} {h/2}) scale({scale}) translate({-w/2} {-h/2})" '
                 f'fill-opacity="{fill_a}"{outline}>{glyph}</g>')
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}" width="{w}" height="{h}">'
            + "".join(parts) + "</svg>")


def main(argv):
    if len(argv) != 4:
        fail("usage: render_icons.py LIST ICON_SET OUT_DIR")
    list_path, set_path, out_dir = argv[1:]
    try:
        with open(list_path) as f:
            listing = json.load(f)
    except (OSError, ValueError) as e:
        fail(f"{list_path}: {e}")
    if not os.path.exists(set_path):
        fail(f"{set_path} is missing: the icon set is an npm package; run scripts/setup")
    with open(set_path) as f:
        icon_set = json.load(f)
    pictures = listing.get("pictures")
    if not isinstance(pictures, dict):
        fail(f"{list_path}: expected {{\"pictures\": {{\"sprite\": {{...}}}}}}")
    size = int(listing.get("size", 192))
    os.makedirs(out_dir, exist_ok=True)
    for sprite, spec in sorted(pictures.items()):
        if "icon" not in spec:
            continue
        svg = svg_for(sprite, spec, icon_set)
        with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as t:
            t.write(svg)
        try:
            out = os.path.join(out_dir, sprite + ".png")
            r = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", out, t.name],
                               capture_output=True, text=True)
            if r.returncode != 0:
                fail(f"{list_path}: sprite \"{sprite}\": rsvg-convert failed: {r.stderr.strip()}")
        finally:
            os.unlink(t.name)


if __name__ == "__main__":
    main(sys.argv)
