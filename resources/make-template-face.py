#!/usr/bin/python3
"""Cuts the window's template face: the Latin glyphs of WenQuanYi Micro Hei, under a family
name of their own, for the texts the window draws. Everything else (the Chinese message, a
unit's name in another script) is drawn from the whole face, which the program names as the
fallback. The glyphs, metrics and layout tables are the face's own, so the texts look as before.

Usage: make-template-face.py SOURCE.ttc OUT.ttf
"""
import sys

from fontTools import subset

FAMILY = "QUARVENTA Template"
# Printable ASCII and Latin-1: what the window's own texts and a Latin-1 unit name use.
CHARACTERS = list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))
# The names that make up the family; every language's, so no other name is left to match.
FAMILY_NAME_IDS = (1, 3, 4, 6, 16, 17, 18)


def options():
    o = subset.Options()
    o.font_number = 0  # WenQuanYi Micro Hei, not its Mono sibling
    o.layout_features = ["*"]
    o.name_IDs = ["*"]
    o.name_languages = ["*"]
    o.glyph_names = True
    o.notdef_outline = True
    o.hinting = True
    o.legacy_kern = True
    o.recalc_timestamp = False  # the same bytes from the same source
    o.drop_tables += ["FFTM"]  # FontForge's time stamps
    return o


def rename(font):
    table = font["name"]
    table.names = [r for r in table.names if r.nameID not in FAMILY_NAME_IDS]
    for platform, encoding, language in ((1, 0, 0), (3, 1, 0x409)):
        table.setName(FAMILY, 1, platform, encoding, language)
        table.setName(FAMILY, 4, platform, encoding, language)
        table.setName(FAMILY.replace(" ", ""), 6, platform, encoding, language)
        table.setName(FAMILY + " (Latin glyphs of WenQuanYi Micro Hei)", 3, platform, encoding,
                      language)


def main(source, out):
    o = options()
    font = subset.load_font(source, o)
    subsetter = subset.Subsetter(o)
    subsetter.populate(unicodes=CHARACTERS)
    subsetter.subset(font)
    rename(font)
    subset.save_font(font, out, o)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
