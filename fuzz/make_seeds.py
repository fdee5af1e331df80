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
"""

import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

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
