#!/usr/bin/env python3
"""Makes the seed corpus of fuzz_apkreader from the test fixtures (README: "Fuzzing").

    make_seeds.py OUT

Builds the fixture APKs with the real aapt (tests/support/make_apks.py) and
writes one input per APK that has a manifest, in the harness's layout: a byte
choosing entry names, the manifest's length (32-bit little-endian), the
manifest, the resource table.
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


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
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
        count = 0
        for folder in ("apks", "members"):
            for seed in seeds_from(os.path.join(work, folder)):
                path = os.path.join(out, hashlib.sha1(seed).hexdigest())
                count += not os.path.exists(path)
                with open(path, "wb") as f:
                    f.write(seed)
    print("%d new seeds in %s" % (count, out))


if __name__ == "__main__":
    main()
