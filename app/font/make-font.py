#!/usr/bin/python3
"""Makes the launcher's embedded font TrajanPro.otf.

The labels of the launcher ask for the face "Trajan Pro": engraved Roman capitals with small
capitals in place of lower-case letters. This script takes EB Garamond 12 All Small Caps (SIL Open
Font License 1.1, Debian package fonts-ebgaramond-extra), which has exactly that shape, and renames
its family so that it registers as "Trajan Pro". Glyphs, metrics and layout tables are unchanged.

    python3 app/font/make-font.py [SOURCE.otf] [OUTPUT.otf]

Needs python3-fonttools. The output is byte-for-byte reproducible from the same source file.
"""
import sys
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-AllSC.otf"
OUTPUT = __file__.rsplit("/", 1)[0] + "/TrajanPro.otf" if "/" in __file__ else "TrajanPro.otf"

FAMILY = "Trajan Pro"
STYLE = "Regular"
POSTSCRIPT = "TrajanPro-Regular"
NOTE = ("Modified version of EB Garamond 12 All SC by Georg A. Duffner: family renamed for the "
        "Quarnel launcher. SIL Open Font License 1.1.")


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    output = sys.argv[2] if len(sys.argv) > 2 else OUTPUT
    font = TTFont(source, recalcTimestamp=False)

    names = font["name"]
    # Typographic family names would override the renamed family in some font databases.
    for name_id in (16, 17, 21, 22, 256):
        names.removeNames(nameID=name_id)
    replacements = {
        1: FAMILY,
        2: STYLE,
        3: "Quarnel: " + POSTSCRIPT,
        4: FAMILY + " " + STYLE,
        6: POSTSCRIPT,
        10: NOTE,
    }
    for name_id, text in replacements.items():
        names.removeNames(nameID=name_id)
        names.setName(text, name_id, 3, 1, 0x409)  # Windows, Unicode BMP, English (US)
        names.setName(text, name_id, 1, 0, 0)  # Macintosh, Roman, English

    if "CFF " in font:
        cff = font["CFF "].cff
        top = cff[cff.fontNames[0]]
        cff.fontNames[0] = POSTSCRIPT
        top.FamilyName = FAMILY
        top.FullName = FAMILY + " " + STYLE
        top.Weight = STYLE

    # A plain regular face: not bold, not italic, the family's regular style.
    os2 = font["OS/2"]
    os2.fsSelection = (os2.fsSelection & ~0b1100001) | 0b1000000
    font["head"].macStyle = 0

    font.save(output)


if __name__ == "__main__":
    main()
