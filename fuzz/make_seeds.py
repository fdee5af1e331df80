#!/usr/bin/env python3
"""Makes the seed corpus of fuzz_apkreader or fuzz_icondrawing from the test fixtures
(README: "Fuzzing").

    make_seeds.py OUT
    make_seeds.py --icon-drawing OUT

Builds the fixture APKs with the real aapt (tests/support/make_apks.py) and
writes one input per APK that has a manifest, in the harness's layout: a byte
choosing entry names, the manifest's length (32-bit little-endian), the
manifest, the resource table.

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
        write_seeds(out, (seed for folder in ("apks", "members")
                          for seed in seeds_from(os.path.join(work, folder))))


if __name__ == "__main__":
    main()
