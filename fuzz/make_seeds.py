#!/usr/bin/env python3
"""Makes the seed corpus of fuzz_apkreader or fuzz_icondrawing from the test fixtures
(README: "Fuzzing").

    make_seeds.py OUT
    make_seeds.py --icon-drawing OUT

Builds the fixture APKs with the real aapt (tests/support/make_apks.py) and
writes one input per APK that has a manifest, in the harness's layout: a byte
choosing entry names, the manifest's length (32-bit little-endian; its top byte
adds folders under lib/), the manifest, the resource table. Hostile shapes
join them: 65,024 folders under lib/, and one label in many locales.

With --icon-drawing it builds the APKs of launcher icon shapes instead and
writes one input per APK in fuzz_icondrawing's layout: chunks of a 32-bit
little-endian length and their bytes; the resource table, the icon (its entry
name, a NUL, its bytes), then every other file under res/ in the same form.
It adds hostile drawables no aapt makes, written here as binary XML, each in
the shape tests/apk/test_icondrawing.cpp draws, small enough for -max_len.
"""

import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_APKS = os.path.join(HERE, "..", "tests", "support", "make_apks.py")


def seeds_from(folder):
    for root, _dirs, files in os.walk(folder):
        for name in sorted(files):
            path = os.path.join(root, name)
            try:
                with zipfile.ZipFile(path) as z:
                    names = z.namelist()
                    if "AndroidManifest.xml" not in names:
                        continue
                    manifest = z.read("AndroidManifest.xml")
                    resources = z.read("resources.arsc") if "resources.arsc" in names else b""
            except (zipfile.BadZipFile, RuntimeError, OSError):
                continue  # the fixtures of damaged and encrypted archives
            # Entry names as the harness picks them: lib/x86 and lib/x86_64 for the ones with code.
            mask = 0x03 | (0x0C if any(n.startswith("lib/") for n in names) else 0)
            yield bytes([mask]) + struct.pack("<I", len(manifest)) + manifest + resources


def in_locales(table, count):
    """The resource table with every type chunk of the default configuration once
    more in each of count locales (aa-AA, ab-AA, ...), at the end of its package:
    one label resolved in many locales. ResTable_type: an 8-byte chunk header,
    id, flags, reserved, entryCount, entriesStart, then ResTable_config, whose
    language and country follow its size, mcc and mnc (bytes 28..31)."""
    u16 = lambda at: struct.unpack_from("<H", table, at)[0]
    u32 = lambda at: struct.unpack_from("<I", table, at)[0]
    package = u16(2)
    while package + 12 <= len(table) and u16(package) != 0x0200:
        package += max(u32(package + 4), 8)
    if package + 12 > len(table):
        return None
    end = package + u32(package + 4)
    copies = b""
    chunk = package + u16(package + 2)
    while chunk + 32 <= end:
        size = max(u32(chunk + 4), 8)
        if u16(chunk) == 0x0201 and table[chunk + 28:chunk + 32] == b"\0" * 4:
            for i in range(count):
                locale = bytes([97 + i // 26 % 26, 97 + i % 26, 65 + i // 676 % 26, 65])
                copies += table[chunk:chunk + 28] + locale + table[chunk + 32:chunk + size]
        chunk += size
    out = bytearray(table[:end] + copies + table[end:])
    struct.pack_into("<I", out, 4, len(out))
    struct.pack_into("<I", out, package + 4, end - package + len(copies))
    return bytes(out)


def hostile_seeds(folder):
    """The shapes that once cost minutes or hundreds of MB, small enough for -max_len."""
    with zipfile.ZipFile(os.path.join(folder, "Notes.apk")) as z:
        manifest = z.read("AndroidManifest.xml")
        table = z.read("resources.arsc")
    # 254 * 256 folders under lib/ beside lib/x86.
    yield bytes([0x07]) + struct.pack("<I", 254 << 24 | len(manifest)) + manifest + table
    localized = in_locales(table, 40)
    if localized:
        yield bytes([0x03]) + struct.pack("<I", len(manifest)) + manifest + localized


def icon_entry(names):
    """The icon a phone of today draws: the adaptive icon, else the one XML drawable,
    else the first bitmap (the WebP-only fixtures)."""
    if "res/mipmap-anydpi-v26/ic_launcher.xml" in names:
        return "res/mipmap-anydpi-v26/ic_launcher.xml"
    drawables = [n for n in names if n.startswith("res/") and n.endswith(".xml") and "/values" not in n]
    if len(drawables) == 1:
        return drawables[0]
    bitmaps = [n for n in names if n.startswith("res/") and not n.endswith(".xml")]
    return bitmaps[0] if bitmaps else None


def icon_seeds_from(folder):
    for name in sorted(os.listdir(folder)):
        try:
            with zipfile.ZipFile(os.path.join(folder, name)) as z:
                names = z.namelist()
                root = icon_entry(names)
                if root is None:
                    continue
                files = [root] + [n for n in names if n.startswith("res/") and n != root]
                chunks = [z.read("resources.arsc")] + [n.encode() + b"\0" + z.read(n) for n in files]
        except (zipfile.BadZipFile, RuntimeError, OSError, KeyError):
            continue
        yield b"".join(struct.pack("<I", len(c)) + c for c in chunks)


# android.R.attr identifiers (frameworks/base core/res/res/values/public.xml) and
# Res_value types (libandroidfw ResourceTypes.h) the hostile drawables use.
NAME, DRAWABLE, COLOR, TYPE, GRADIENT_RADIUS = 0x01010003, 0x01010199, 0x010101a5, 0x010101a1, 0x010101a4
START_COLOR, END_COLOR, OFFSET = 0x0101019d, 0x0101019e, 0x01010514
WIDTH, HEIGHT, VIEWPORT_WIDTH, VIEWPORT_HEIGHT = 0x01010159, 0x01010155, 0x01010402, 0x01010403
PATH_DATA, FILL_COLOR, STROKE_COLOR, STROKE_WIDTH, STROKE_MITER = (0x01010405, 0x01010404, 0x01010406,
                                                                 0x01010407, 0x0101040d)
T_STRING, T_FLOAT, T_DIMENSION, T_INT, T_ARGB8 = 0x03, 0x04, 0x05, 0x10, 0x1c


def text(attr, value):
    return (attr, T_STRING, value)


def color(attr, argb):
    return (attr, T_ARGB8, argb)


def real(attr, value):
    return (attr, T_FLOAT, struct.unpack("<I", struct.pack("<f", value))[0])


def dp(attr, value):
    return (attr, T_DIMENSION, value << 8 | 1)


def binary_xml(nodes):
    """nodes: ("start", tag, [(id, type, data or text)]) and ("end", tag); a RES_XML_TYPE
    chunk with a UTF-16 string pool, the resource map of the attribute names, the nodes."""
    ids = []
    for node in nodes:
        for attr in (node[2] if node[0] == "start" else []):
            if attr[0] not in ids:
                ids.append(attr[0])
    strings = ["a%x" % i for i in ids]

    def index(value):
        if value in strings[len(ids):]:
            return strings.index(value, len(ids))
        strings.append(value)
        return len(strings) - 1

    def chunk(kind, header_size, rest):
        return struct.pack("<HHI", kind, header_size, 8 + len(rest)) + rest

    body = b""
    for node in nodes:
        name = index(node[1])
        if node[0] == "end":
            body += chunk(0x0103, 16, struct.pack("<IIII", 0, 0xFFFFFFFF, 0xFFFFFFFF, name))
            continue
        attrs = node[2]
        rest = struct.pack("<IIIIHHHHHH", 0, 0xFFFFFFFF, 0xFFFFFFFF, name, 20, 20, len(attrs), 0, 0, 0)
        for attr_id, kind, value in attrs:
            data = index(value) if kind == T_STRING else value
            raw = data if kind == T_STRING else 0xFFFFFFFF
            rest += struct.pack("<IIIHBBI", 0xFFFFFFFF, ids.index(attr_id), raw, 8, 0, kind, data)
        body += chunk(0x0102, 16, rest)
    offsets = b""
    pool = b""
    for string in strings:
        offsets += struct.pack("<I", len(pool))
        units = string.encode("utf-16-le")
        length = len(units) // 2
        pool += (struct.pack("<HH", 0x8000 | (length >> 16), length & 0xFFFF) if length > 0x7FFF
                 else struct.pack("<H", length)) + units + b"\0\0"
    pool += b"\0" * (-len(pool) % 4)
    header = struct.pack("<IIIII", len(strings), 0, 0, 28 + len(offsets), 0)
    resource_map = b"".join(struct.pack("<I", i) for i in ids)
    return chunk(0x0003, 8, chunk(0x0001, 28, header + offsets + pool) + chunk(0x0180, 8, resource_map) + body)


def element(tag, attrs=()):
    return [("start", tag, list(attrs)), ("end", tag)]


def vector(paths, viewport=108.0):
    nodes = [("start", "vector", [dp(WIDTH, 108), dp(HEIGHT, 108), real(VIEWPORT_WIDTH, viewport),
                                  real(VIEWPORT_HEIGHT, viewport)])]
    for path in paths:
        nodes += element("path", path)
    return binary_xml(nodes + [("end", "vector")])


def gray_png(side):
    """A side x side PNG of 1-bit grey, all black: large in pixels, a few kilobytes."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = (b"\0" + b"\0" * ((side + 7) // 8)) * side
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


SQUARE = "M0,0H108V108H0Z"
ICON = "res/mipmap-anydpi-v26/ic.xml"
FRONT = "res/drawable/front.xml"


def hostile_icon(front, extra=None, back_color=0xFFFF0000):
    """A seed: no resource table, an adaptive icon over a #FF0000 vector, its foreground."""
    files = {ICON: binary_xml([("start", "adaptive-icon", [])]
                              + element("background", [text(DRAWABLE, "res/drawable/back.xml")])
                              + element("foreground", [text(DRAWABLE, FRONT)]) + [("end", "adaptive-icon")]),
             "res/drawable/back.xml": vector([[text(PATH_DATA, SQUARE), color(FILL_COLOR, back_color)]]),
             FRONT: front}
    files.update(extra or {})
    chunks = [b""] + [name.encode() + b"\0" + data for name, data in files.items()]
    return b"".join(struct.pack("<I", len(c)) + c for c in chunks)


def hostile_icon_seeds():
    gradient = "res/color/gradient.xml"

    def filled(fill):
        return vector([[text(PATH_DATA, SQUARE), fill]])
    # Attributes naming one long string of the pool.
    yield hostile_icon(vector([[text(PATH_DATA, SQUARE), color(FILL_COLOR, 0xFF00FF00)]
                               + [text(NAME, "x" * 20000)] * 500]))
    # Failed parts: a radial gradient of radius 0, a gradient of many items, a missing colour
    # file; and layers that draw nothing that shows.
    yield hostile_icon(filled(text(FILL_COLOR, gradient)), {gradient: binary_xml(element("gradient", [
        (TYPE, T_INT, 1), real(GRADIENT_RADIUS, 0), color(START_COLOR, 0xFF00FF00),
        color(END_COLOR, 0xFF0000FF)]))})
    items = [("start", "gradient", [])]
    for _ in range(500):
        items += element("item", [color(COLOR, 0xFF00FF00), real(OFFSET, 0.5)])
    yield hostile_icon(filled(text(FILL_COLOR, gradient)), {gradient: binary_xml(items + [("end", "gradient")])})
    yield hostile_icon(filled(text(FILL_COLOR, gradient)))
    yield hostile_icon(filled(color(FILL_COLOR, 0x0000FF00)), back_color=0x00FF0000)
    # One bitmap named 64 times; two bitmaps past the pixel budget.
    layers = [("start", "layer-list", [])]
    for _ in range(64):
        layers += element("item", [text(DRAWABLE, "res/drawable/big.png")])
    yield hostile_icon(binary_xml(layers + [("end", "layer-list")]), {"res/drawable/big.png": gray_png(1024)})
    yield hostile_icon(binary_xml([("start", "layer-list", [])]
                                  + element("item", [text(DRAWABLE, "res/drawable/b.png")])
                                  + element("item", [text(DRAWABLE, "res/drawable/a.png")])
                                  + [("end", "layer-list")]),
                       {"res/drawable/a.png": gray_png(4096), "res/drawable/b.png": gray_png(64)})
    # Strokes and a path at the ends of a float's range in a tiny viewport.
    lines = "M10,10" + "L100,20L20,30L90,50L15,80C20,90 90,100 100,20" * 35
    for width in (1e5, 3e38):
        yield hostile_icon(vector([[text(PATH_DATA, lines), color(STROKE_COLOR, 0xFF00FF00),
                                    real(STROKE_WIDTH, width), real(STROKE_MITER, 1e30)]], 1e-30))
    yield hostile_icon(vector([[text(PATH_DATA, "M0,0L1e6,0L0,1e6Z"), color(FILL_COLOR, 0xFF00FF00)]], 1e-33))


def write_seeds(out, seeds):
    count = 0
    for seed in seeds:
        path = os.path.join(out, hashlib.sha1(seed).hexdigest())
        count += not os.path.exists(path)
        with open(path, "wb") as f:
            f.write(seed)
    print("%d new seeds in %s" % (count, out))


def icon_drawing_main(out):
    with tempfile.TemporaryDirectory(prefix="fuzz-seeds-") as work:
        folder = os.path.join(work, "icons")
        subprocess.run([sys.executable, MAKE_APKS, folder, "--icon-shapes", "--manifest",
                        os.path.join(work, "made.json")], check=True)
        write_seeds(out, icon_seeds_from(folder))
    write_seeds(out, hostile_icon_seeds())


def main():
    icon_drawing = sys.argv[1:2] == ["--icon-drawing"]
    rest = sys.argv[2:] if icon_drawing else sys.argv[1:]
    if len(rest) != 1:
        sys.exit(__doc__)
    out = rest[0]
    os.makedirs(out, exist_ok=True)
    if icon_drawing:
        icon_drawing_main(out)
        return
    with tempfile.TemporaryDirectory(prefix="fuzz-seeds-") as work:
        for args in ([], ["--split-packages"]):
            folder = os.path.join(work, "split" if args else "apks")
            subprocess.run([sys.executable, MAKE_APKS, folder, "--big-mb", "0.01", "--manifest",
                            os.path.join(work, "made.json")] + args, check=True)
            if args:
                # A split package's members are APKs inside the containers.
                for root, _dirs, files in os.walk(folder):
                    for name in files:
                        path = os.path.join(root, name)
                        try:
                            with zipfile.ZipFile(path) as z:
                                for member in z.namelist():
                                    if member.endswith(".apk"):
                                        target = os.path.join(work, "members", name, member.replace("/", "_"))
                                        os.makedirs(os.path.dirname(target), exist_ok=True)
                                        with open(target, "wb") as f:
                                            f.write(z.read(member))
                        except (zipfile.BadZipFile, RuntimeError, OSError):
                            continue
        write_seeds(out, [seed for folder in ("apks", "members")
                          for seed in seeds_from(os.path.join(work, folder))] +
                    list(hostile_seeds(os.path.join(work, "apks"))))


if __name__ == "__main__":
    main()
