#!/usr/bin/env python3
"""Builds the APK files the tests read, with the real `aapt package`.

    make_apks.py OUT [--big-mb N] [--copies N] [--table-mb N] [--edge-cases] [--icon-shapes]
                 [--manifest FILE]

Without --copies it makes the fixture set below in OUT; with --copies N it makes
only N copies of one small APK under distinct names, with --table-mb N only one
APK whose resource table is about N MB (both for benchmarks). A JSON manifest
of what was made goes to FILE, or to stdout.

Only the standard library is used; icons are PNGs written by hand.
"""

import argparse
import hashlib
import io
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib

FRAMEWORK_CANDIDATES = [
    "/usr/share/android-framework-res/framework-res.apk",
    "/usr/lib/android-sdk/platforms/android-23/android.jar",
]

ANDROID_NS = "http://schemas.android.com/apk/res/android"
MAIN = "android.intent.action.MAIN"
LAUNCHER = "android.intent.category.LAUNCHER"
LEANBACK_LAUNCHER = "android.intent.category.LEANBACK_LAUNCHER"


def framework_res():
    env = os.environ.get("VESTREL_FRAMEWORK_RES")
    if env:
        return env
    for path in FRAMEWORK_CANDIDATES:
        if os.path.isfile(path):
            return path
    sys.exit("make_apks: no framework-res.apk found (install android-framework-res)")


def png_bytes(size, rows, alpha=False):
    """A size x size PNG of 8-bit RGB (or RGBA) rows, each without its filter byte."""
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6 if alpha else 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def png(size, rgb):
    """A size x size PNG: a solid square of rgb with a white diagonal, so icons differ in colour and size."""
    return png_bytes(size, [b"".join(b"\xff\xff\xff" if x == y else bytes(rgb) for x in range(size))
                            for y in range(size)])


def rgba_png(size, pixel):
    """A size x size RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    return png_bytes(size, [b"".join(bytes(pixel(x, y)) for x in range(size)) for y in range(size)], alpha=True)


def webp(png_data, lossless=True):
    """The PNG as WebP, made by Debian's cwebp: lossless keeps every pixel and the alpha channel,
    lossy is what an optimiser gives a photo-like icon."""
    with tempfile.TemporaryDirectory(prefix="make_apks-webp-") as tmp:
        source, target = os.path.join(tmp, "in.png"), os.path.join(tmp, "out.webp")
        write(source, png_data)
        mode = ["-lossless"] if lossless else ["-q", "80"]
        done = subprocess.run(["cwebp", "-quiet"] + mode + [source, "-o", target],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            sys.exit("make_apks: cwebp failed:\n%s" % done.stderr.decode(errors="replace"))
        with open(target, "rb") as f:
            return f.read()


def random_file(path, mb):
    """mb megabytes of random bytes: data that no compression makes smaller."""
    with open(path, "wb") as f:
        left = int(mb * 1024 * 1024)
        while left > 0:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n


ADAPTIVE_FRONT = "#e0c040"


def adaptive_icon():
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<adaptive-icon xmlns:android="%s">\n'
            '  <background android:drawable="@color/icon_back"/>\n'
            '  <foreground android:drawable="@color/icon_front"/>\n'
            '</adaptive-icon>\n' % ANDROID_NS)


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def android_string(text):
    """A string resource value: aapt drops bare quotes and apostrophes unless escaped, and
    takes a bare line break for a space."""
    out = text.replace("\\", "\\\\").replace("'", "\\'").replace('"', '\\"').replace("\n", "\\n")
    out = out.replace("\r", "\\u000d")
    return out.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode, **({} if mode == "wb" else {"encoding": "utf-8"})) as f:
        f.write(data)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Builder:
    def __init__(self, out, work):
        self.out = out
        self.work = work
        self.framework = framework_res()
        self.made = {}

    def build(self, key, file_name, package, label=None, version=None, icon=None,
              icons=(), anydpi=None, assets=None, subdir="", labels=None, min_sdk=8, version_code=7,
              native=(), label_attr=None, version_ref=False, strings=None, images=(), activities=None,
              value_files=None, res_files=None):
        """icons: (resource folder, size, rgb) tuples; icon: "@drawable/x" or "@mipmap/x";
        anydpi: resource folder that gets an adaptive-icon XML named like the icon;
        native: ABIs that get a library lib/ABI/libx.so;
        label_attr: the application's android:label as written (instead of @string/app_name);
        version_ref: versionName is @string/version_name, whose default value is version;
        strings: more string resources, {qualifier ("" for the default): {name: text}};
        images: more PNGs, (resource folder, name, size, rgb) tuples; size 0 makes an
        adaptive-icon XML instead;
        activities: the application's activities, dicts of name, label and icon (as written)
        and filters, a list of intent filters (actions, categories); one MAIN/LAUNCHER
        activity without;
        value_files: {values folder ("values", "values-de"): XML text} written as more.xml;
        res_files: more resource files as they are, {path under res/ ("drawable/x.xml"): text or bytes}."""
        src = os.path.join(self.work, key)
        res = os.path.join(src, "res")
        os.makedirs(os.path.join(res, "values"), exist_ok=True)
        icon_name = icon.split("/", 1)[1] if icon else None
        icon_bytes = {}
        for folder, size, rgb in icons:
            data = png(size, rgb)
            write(os.path.join(res, folder, icon_name + ".png"), data)
            icon_bytes[folder] = (size, data)
        for folder, name, size, rgb in images:
            if size:
                write(os.path.join(res, folder, name + ".png"), png(size, rgb))
            else:
                write(os.path.join(res, folder, name + ".xml"), adaptive_icon())
        strings = {q: dict(names) for q, names in (strings or {}).items()}
        if version_ref:
            strings.setdefault("", {})["version_name"] = version
        if anydpi:
            write(os.path.join(res, anydpi, icon_name + ".xml"), adaptive_icon())
        values = ['<?xml version="1.0" encoding="utf-8"?>', "<resources>"]
        if label is not None:
            values.append('  <string name="app_name">%s</string>' % android_string(label))
        for name, text in strings.pop("", {}).items():
            values.append('  <string name="%s">%s</string>' % (name, android_string(text)))
        values.append('  <color name="icon_back">#FF204060</color>')
        values.append('  <color name="icon_front">#FF%s</color>' % ADAPTIVE_FRONT[1:].upper())
        values.append("</resources>")
        write(os.path.join(res, "values", "strings.xml"), "\n".join(values) + "\n")
        # Translations: {resource qualifier ("ru", "pt-rBR"): label}.
        for qualifier, text in (labels or {}).items():
            strings.setdefault(qualifier, {})["app_name"] = text
        for qualifier, names in strings.items():
            write(os.path.join(res, "values-" + qualifier, "strings.xml"),
                  '<?xml version="1.0" encoding="utf-8"?>\n<resources>\n'
                  + "".join('  <string name="%s">%s</string>\n' % (name, android_string(text))
                            for name, text in names.items())
                  + "</resources>\n")
        for folder, text in (value_files or {}).items():
            write(os.path.join(res, folder, "more.xml"), text)
        for relative, data in (res_files or {}).items():
            write(os.path.join(res, relative), data)

        app_attrs = []
        if label_attr is not None:
            app_attrs.append('android:label="%s"' % xml_escape(label_attr))
        elif label is not None:
            app_attrs.append('android:label="@string/app_name"')
        if icon:
            app_attrs.append('android:icon="%s"' % icon)
        manifest_attrs = 'package="%s" android:versionCode="%d"' % (package, version_code)
        if version_ref:
            manifest_attrs += ' android:versionName="@string/version_name"'
        elif version is not None:
            manifest_attrs += ' android:versionName="%s"' % xml_escape(version)
        if activities is None:
            activities = [{"name": ".Main", "filters": [([MAIN], [LAUNCHER])]}]
        components = ""
        for activity in activities:
            attrs = 'android:name="%s"' % activity["name"]
            for attr in ("label", "icon"):
                if attr in activity:
                    attrs += ' android:%s="%s"' % (attr, xml_escape(activity[attr]))
            components += "    <activity %s>\n" % attrs
            for actions, categories in activity["filters"]:
                components += ("      <intent-filter>\n"
                               + "".join('        <action android:name="%s"/>\n' % a for a in actions)
                               + "".join('        <category android:name="%s"/>\n' % c for c in categories)
                               + "      </intent-filter>\n")
            components += "    </activity>\n"
        write(os.path.join(src, "AndroidManifest.xml"),
              '<?xml version="1.0" encoding="utf-8"?>\n'
              '<manifest xmlns:android="%s" %s>\n'
              '  <uses-sdk android:minSdkVersion="%d" android:targetSdkVersion="26"/>\n'
              '  <application %s>\n%s'
              '  </application>\n'
              '</manifest>\n' % (ANDROID_NS, manifest_attrs, min_sdk, " ".join(app_attrs), components))

        cmd = ["aapt", "package", "-f", "-M", os.path.join(src, "AndroidManifest.xml"),
               "-S", res, "-I", self.framework]
        if assets:
            cmd += ["-A", assets]
        target_dir = os.path.join(self.out, subdir) if subdir else self.out
        os.makedirs(target_dir, exist_ok=True)
        path = os.path.join(target_dir, file_name)
        cmd += ["-F", path]
        if native:
            # aapt package adds the files of a raw folder as they are.
            raw = os.path.join(src, "raw")
            for abi in native:
                write(os.path.join(raw, "lib", abi, "libx.so"), b"\x7fELF")
            cmd.append(raw)
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0 or not os.path.isfile(path):
            sys.exit("make_apks: aapt package failed for %s:\n%s" % (key, done.stderr.decode(errors="replace")))

        # The icon entry a reader should pick. For PNG icons: the largest one (highest
        # density). This aapt resolves an icon with an anydpi-v26 variant to the XML
        # at every density, so such an APK names no PNG and the reader keeps the XML.
        entry = digest = png_entry = png_digest = ""
        png_size = 0
        with zipfile.ZipFile(path) as z:
            names = z.namelist()
            if icon_bytes:
                folder = max(icon_bytes, key=lambda f: icon_bytes[f][0])
                wanted = [n for n in names
                          if n in ("res/%s/%s.png" % (folder, icon_name),
                                   "res/%s-v4/%s.png" % (folder, icon_name))]
                if not wanted:
                    sys.exit("make_apks: no icon entry for %s in %s" % (folder, names))
                png_entry = wanted[0]
                png_digest = hashlib.sha256(z.read(png_entry)).hexdigest()
                png_size = icon_bytes[folder][0]
            if anydpi:
                entry = "res/%s/%s.xml" % (anydpi, icon_name)
                if entry not in names:
                    sys.exit("make_apks: no entry %s in %s" % (entry, names))
                digest = hashlib.sha256(z.read(entry)).hexdigest()
            else:
                entry, digest = png_entry, png_digest
        self.made[key] = {
            "path": path,
            "fileName": file_name,
            "label": label or "",
            "labels": dict(labels or {}),
            "version": version or "",
            "icon": entry,
            "iconSha256": digest,
            "iconSize": 0 if anydpi else png_size,
            "pngIcon": png_entry,
            "pngIconSha256": png_digest,
            "pngIconSize": png_size,
            "iconColor": ("#%02x%02x%02x" % icons[0][2]) if icons else "",
            # What a phone of today shows for an adaptive icon: its foreground colour fills the layer.
            "drawnColor": ADAPTIVE_FRONT if anydpi else "",
            "package": package,
            "versionCode": version_code,
            "minSdk": min_sdk,
            "nativeCode": sorted(native),
            "size": os.path.getsize(path),
            "valid": True,
        }
        return path

    def extra(self, key, path, valid=False, **fields):
        entry = {"path": path, "fileName": os.path.basename(path), "label": "", "version": "",
                 "icon": "", "iconSha256": "", "iconSize": 0, "pngIcon": "", "pngIconSha256": "",
                 "pngIconSize": 0, "iconColor": "",
                 "size": os.path.getsize(path) if os.path.isfile(path) else 0, "valid": valid}
        entry.update(fields)
        self.made[key] = entry


def swap_text(path, old, new):
    """Replaces a text by one of the same length in every entry of an APK, as UTF-8 and
    as UTF-16 (the string pools of binary XML and the resource table hold either)."""
    assert len(old) == len(new)
    pairs = [(old.encode("utf-8"), new.encode("utf-8")), (old.encode("utf-16-le"), new.encode("utf-16-le"))]
    with zipfile.ZipFile(path) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    with zipfile.ZipFile(path, "w") as z:
        for info, data in entries:
            for a, b in pairs:
                data = data.replace(a, b)
            z.writestr(info, data)


def make_fixtures(b, big_mb):
    # Every fixture's icon has a colour of its own.
    red, green, blue, yellow, purple, cyan = (
        (200, 30, 30), (30, 160, 60), (40, 70, 210), (230, 190, 20), (140, 40, 160), (20, 170, 190))
    orange, pink, grey, brown = (240, 120, 20), (240, 110, 180), (120, 120, 120), (110, 70, 30)

    b.build("notes", "Notes.apk", "com.demo.notes", label="Notes", version="2.1.3",
            icon="@drawable/icon", icons=[("drawable", 48, red)])
    b.build("lexicon", "Lexicon.apk", "com.demo.lexicon", label="Lexicon Tom's \"Best\" Прога",
            version="1.0 beta", icon="@drawable/ic_launcher", icons=[("drawable-hdpi", 72, green)])
    b.build("mipmap", "Mipmap.apk", "com.demo.mipmap", label="Mipmap", version="5.0",
            icon="@mipmap/ic_launcher", labels={"ru": "Мипмап", "pt-rBR": "Mipmap do Brasil"},
            icons=[("mipmap-mdpi", 48, blue), ("mipmap-hdpi", 72, blue), ("mipmap-xhdpi", 96, blue)])
    b.build("adaptive", "Adaptive.apk", "com.demo.adaptive", label="Adaptive", version="26.1",
            icon="@mipmap/ic_launcher", anydpi="mipmap-anydpi-v26",
            icons=[("mipmap-mdpi", 48, yellow), ("mipmap-hdpi", 72, yellow), ("mipmap-xhdpi", 96, yellow)])
    b.build("drawablexml", "DrawableXml.apk", "com.demo.drawablexml", label="Drawable XML", version="4",
            icon="@drawable/ic_launcher", anydpi="drawable-anydpi-v26",
            icons=[("drawable-mdpi", 48, cyan), ("drawable-xhdpi", 96, cyan)])
    b.build("bare", "Bare.apk", "com.demo.bare")

    assets = os.path.join(b.work, "big-assets")
    os.makedirs(assets, exist_ok=True)
    random_file(os.path.join(assets, "blob.bin"), big_mb)
    b.build("big", "Big.apk", "com.demo.big", label="Big", version="9.9",
            icon="@drawable/icon", icons=[("drawable", 72, purple)], assets=assets)

    # For the check before installing: a minimum Android no old phone has, and
    # native code for x86 only.
    b.build("modern", "Modern.apk", "com.demo.modern", label="Modern", version="30.0",
            icon="@drawable/icon", icons=[("drawable", 48, (60, 60, 60))], min_sdk=30, version_code=30)
    b.build("x86only", "X86Only.apk", "com.demo.x86only", label="X86 Only", version="1.1",
            icon="@drawable/icon", icons=[("drawable", 48, (200, 200, 240))], native=["x86"], version_code=11)

    b.build("caps", "CAPS.APK", "com.demo.caps", label="Caps", version="1",
            icon="@drawable/icon", icons=[("drawable", 48, orange)])
    b.build("quoted", 'My "Quoted" App.apk', "com.demo.quoted", label="Quoted", version="1.2",
            icon="@drawable/icon", icons=[("drawable", 72, pink)])
    b.build("hidden", "Hidden.apk", "com.demo.hidden", label="Hidden", version="0.1",
            icon="@drawable/icon", icons=[("drawable", 96, grey)], subdir=".hidden")
    b.build("looped", "Looped.apk", "com.demo.looped", label="Looped", version="8",
            icon="@drawable/icon", icons=[("drawable", 48, brown)], subdir="loopdir")
    os.symlink(".", os.path.join(b.out, "loopdir", "loop"))
    b.made["looped"]["loop"] = os.path.join(b.out, "loopdir", "loop")

    # A manifest naming a package that no phone's shell should see as one word. aapt
    # refuses to build it, yet prints such a name from a finished APK; so the APK is
    # built with a valid name of the same length and the name is swapped in after.
    injected = b.build("injected", "Injected.apk", "a.b.echo_INJECTED", label="Injected", version="1",
                       icon="@drawable/icon", icons=[("drawable", 48, (90, 20, 20))])
    swap_text(injected, "a.b.echo_INJECTED", "a.b;echo INJECTED")
    b.made["injected"]["package"] = "a.b;echo INJECTED"
    b.made["injected"]["size"] = os.path.getsize(injected)

    notzip = os.path.join(b.out, "NotZip.apk")
    write(notzip, b"This is a text file, not a ZIP archive.\n")
    b.extra("notzip", notzip)

    truncated = os.path.join(b.out, "Truncated.apk")
    with open(b.made["notes"]["path"], "rb") as f:
        whole = f.read()
    write(truncated, whole[: len(whole) // 2])
    b.extra("truncated", truncated)

    slip = os.path.join(b.out, "Slip.apk")
    with zipfile.ZipFile(slip, "w") as z:
        z.writestr("AndroidManifest.xml", b"not a binary manifest")
        z.writestr("res/drawable/icon.png", png(48, red))
        z.writestr("../../slipped.png", png(48, red))
        z.writestr("res/../../../slipped2.png", png(48, red))
    b.extra("slip", slip)


def make_edge_cases(b):
    """APKs whose labels, versions and icons are hard to print or to read back from
    aapt's badging: for the in-process reader's comparison with aapt only, so that
    the tests that count the main set keep their numbers."""
    red, green, blue = (200, 30, 30), (30, 160, 60), (40, 70, 210)
    b.build("linebreak", "LineBreak.apk", "com.edge.linebreak", label="First line\nSecond line",
            version="1.0\nbeta", version_ref=True, icon="@drawable/icon", icons=[("drawable", 48, red)],
            labels={"ru": "\nПеренос в начале", "de": "Wagen\rrücklauf"})
    # aapt prints a carriage return as it is, and the program's lines end there.
    b.build("carriagereturn", "CarriageReturn.apk", "com.edge.carriagereturn", label="Zeilen\rumbruch",
            version="1\r2", version_ref=True, icon="@drawable/icon", icons=[("drawable", 48, green)])
    b.build("escapes", "Escapes.apk", "com.edge.escapes",
            label='He said "it\'s mine" in C:\\Files\\ \' icon=\'x\\', version="2 'rc' \"x\" C:\\dir\\",
            version_ref=True,
            icon="@drawable/icon", icons=[("drawable", 48, green)], labels={"de": "\\"})
    long_label = "".join("Word%04d " % i for i in range(600)) + "end"
    b.build("longlabel", "LongLabel.apk", "com.edge.longlabel", label=long_label, version="3.0",
            icon="@drawable/icon", icons=[("drawable-hdpi", 72, blue)],
            labels={"ru": "Длинная " * 700})
    b.build("emptylabel", "EmptyLabel.apk", "com.edge.emptylabel", label_attr="", version="",
            icon="@drawable/icon", icons=[("drawable", 48, red)])
    b.build("versionref", "VersionRef.apk", "com.edge.versionref", label="Version Ref",
            version="4.5.6-default", version_ref=True, icon="@drawable/icon", icons=[("drawable", 48, green)],
            strings={"ru": {"version_name": "4.5.6-ru"}, "en": {"version_name": "4.5.6-en"}})
    b.build("cyrillic", "Кириллица.apk", "com.edge.cyrillic", label="Ёжик в тумане — Щука",
            version="версия 7", icon="@mipmap/ic_launcher",
            icons=[("mipmap-mdpi", 48, blue), ("mipmap-xhdpi", 96, blue)],
            labels={"uk": "Їжачок у тумані", "en": "Hedgehog"})
    # A mipmap application icon, and a launcher activity with a drawable icon of its own
    # (aapt prints it on "launchable-activity:"), after an activity that is no launcher.
    b.build("activityicon", "ActivityIcon.apk", "com.edge.activityicon", label="Activity Icon",
            version="5", icon="@mipmap/ic_launcher", icons=[("mipmap-mdpi", 48, red), ("mipmap-hdpi", 72, red)],
            images=[("drawable-hdpi", "other", 72, blue), ("drawable-xhdpi", "launcher", 96, green),
                    ("drawable-mdpi", "launcher", 48, green)],
            strings={"": {"activity_label": "Main screen"}, "ru": {"activity_label": "Главный"}},
            activities=[{"name": ".Share", "icon": "@drawable/other", "label": "Share", "filters": [([MAIN], [])]},
                        {"name": ".Main", "icon": "@drawable/launcher", "label": "@string/activity_label",
                         "filters": [([MAIN], [LAUNCHER])]}])
    # No application icon; MAIN and LAUNCHER in two intent filters of one activity.
    b.build("activitysplit", "ActivitySplit.apk", "com.edge.activitysplit", label="Activity Split",
            version="6", images=[("drawable", "launcher", 48, red)],
            activities=[{"name": ".Main", "icon": "@drawable/launcher",
                         "filters": [([MAIN], []), (["android.intent.action.VIEW"], [LAUNCHER])]}])
    # No application icon; the only launcher is a TV one (LEANBACK_LAUNCHER).
    b.build("activitytv", "ActivityTv.apk", "com.edge.activitytv", label="Activity TV",
            version="6", images=[("drawable", "tv", 48, blue)],
            activities=[{"name": ".Tv", "icon": "@drawable/tv", "filters": [([MAIN], [LEANBACK_LAUNCHER])]}])
    # A launcher activity whose icon is an adaptive (XML) drawable, the application's a mipmap.
    b.build("activityxml", "ActivityXml.apk", "com.edge.activityxml", label="Activity XML", version="7",
            icon="@mipmap/ic_launcher", icons=[("mipmap-mdpi", 48, green), ("mipmap-xhdpi", 96, green)],
            images=[("drawable-mdpi", "adaptive", 48, red), ("drawable-anydpi-v26", "adaptive", 0, None)],
            activities=[{"name": ".Main", "icon": "@drawable/adaptive", "filters": [([MAIN], [LAUNCHER])]}])


# Launcher icons as today's APKs carry them, for the drawing of XML icons. Every layer has a
# colour of its own, so a pixel tells which layer, shape or fallback was drawn. Layers are
# 108 dp with a 108 x 108 viewport; a phone shows their central 72 dp (18..90).
DENSITY_SIZES = [("mdpi", 48), ("hdpi", 72), ("xhdpi", 96), ("xxhdpi", 144), ("xxxhdpi", 192)]


def vector_xml(body, size="108dp", viewport=108):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<vector xmlns:android="%s" android:width="%s" android:height="%s"\n'
            '    android:viewportWidth="%d" android:viewportHeight="%d">\n%s</vector>\n'
            % (ANDROID_NS, size, size, viewport, viewport, body))


def rect_path(x0, y0, x1, y1):
    return "M%g,%gH%gV%gH%gZ" % (x0, y0, x1, y1, x0)


def path_xml(data, fill=None, **attrs):
    """A <path>; attrs are android: attributes (fillType="evenOdd", strokeWidth="4", ...)."""
    out = '  <path android:pathData="%s"' % data
    if fill:
        out += ' android:fillColor="%s"' % fill
    for name, value in attrs.items():
        out += ' android:%s="%s"' % (name, value)
    return out + "/>\n"


def fill_vector(color):
    """A layer of one colour: its path covers the whole viewport."""
    return vector_xml(path_xml(rect_path(0, 0, 108, 108), color))


def adaptive_xml(background, foreground):
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<adaptive-icon xmlns:android="%s">\n'
            '  <background android:drawable="%s"/>\n'
            '  <foreground android:drawable="%s"/>\n'
            '</adaptive-icon>\n' % (ANDROID_NS, background, foreground))


def element_xml(tag, attrs, children=""):
    text = '<?xml version="1.0" encoding="utf-8"?>\n<%s xmlns:android="%s"' % (tag, ANDROID_NS)
    text += "".join(' android:%s="%s"' % item for item in attrs.items())
    return text + (">\n%s</%s>\n" % (children, tag) if children else "/>\n")


def colors_xml(colors):
    return ('<?xml version="1.0" encoding="utf-8"?>\n<resources>\n'
            + "".join('  <color name="%s">%s</color>\n' % item for item in colors.items())
            + "</resources>\n")


def solid_rgba(rgb, alpha=255):
    return lambda x, y: (*rgb, alpha)


def make_icon_shapes(b):
    """One APK per shape of launcher icon; the pixels each should give are stated by
    tests/apk/test_icondrawing.cpp."""
    icon = "@mipmap/ic_launcher"
    adaptive_entry = "mipmap-anydpi-v26/ic_launcher.xml"

    def build(key, name, files, min_sdk=26, **kw):
        return b.build(key, name + ".apk", "com.icons." + key, label=name, version="1.0", icon=kw.pop("icon", icon),
                min_sdk=min_sdk, res_files=files, **kw)

    # WebP only, lossless with alpha: a transparent top-left corner (x + y < size / 4) and a
    # half-transparent bottom-right one (x + y >= 1.75 size); xxxhdpi #E6007E, the others #009688.
    def cornered(size, rgb):
        def pixel(x, y):
            if x + y < size // 4:
                return (0, 0, 0, 0)
            return (*rgb, 128 if x + y >= size * 7 // 4 else 255)
        return webp(rgba_png(size, pixel))
    files = {"mipmap-%s/ic_launcher.webp" % d:
             cornered(s, (0xE6, 0x00, 0x7E) if d == "xxxhdpi" else (0x00, 0x96, 0x88))
             for d, s in DENSITY_SIZES}
    build("webp", "WebpIcon", files, min_sdk=21)

    # Lossy WebP only: xxxhdpi #FFC107, mdpi #3F51B5.
    build("webplossy", "WebpLossy", {
        "mipmap-xxxhdpi/ic_launcher.webp": webp(rgba_png(192, solid_rgba((0xFF, 0xC1, 0x07))), lossless=False),
        "mipmap-mdpi/ic_launcher.webp": webp(rgba_png(48, solid_rgba((0x3F, 0x51, 0xB5))), lossless=False)},
        min_sdk=21)

    # Android Studio's template: WebP per density (#FF5722), and for Android 8 an adaptive icon
    # whose background is #3DDC84 with a grid of #33FFFFFF lines 0.8 wide at 9, 19, ... 99, and
    # whose foreground is a square 36..72 of #1565C0.
    grid = "".join(path_xml("M%d,0L%d,108" % (c, c), strokeColor="#33FFFFFF", strokeWidth="0.8")
                   + path_xml("M0,%dL108,%d" % (c, c), strokeColor="#33FFFFFF", strokeWidth="0.8")
                   for c in range(9, 100, 10))
    files = {"mipmap-%s/ic_launcher.webp" % d: webp(rgba_png(s, solid_rgba((0xFF, 0x57, 0x22))))
             for d, s in DENSITY_SIZES}
    files.update({
        adaptive_entry: adaptive_xml("@drawable/ic_launcher_background", "@drawable/ic_launcher_foreground"),
        "drawable/ic_launcher_background.xml": vector_xml(path_xml(rect_path(0, 0, 108, 108), "#3DDC84") + grid),
        "drawable/ic_launcher_foreground.xml": vector_xml(path_xml(rect_path(36, 36, 72, 72), "#FF1565C0")),
    })
    build("template", "Template", files, min_sdk=24)

    # Vectors only, no bitmap at all: background #6200EA, foreground a circle of radius 18
    # around the centre (drawn with arcs), #FFD600.
    build("vectoronly", "VectorOnly", {
        adaptive_entry: adaptive_xml("@drawable/vo_back", "@drawable/vo_front"),
        "drawable/vo_back.xml": fill_vector("#FF6200EA"),
        "drawable/vo_front.xml": vector_xml(path_xml("M54,36A18,18 0 1,1 54,72A18,18 0 1,1 54,36Z", "#FFFFD600")),
    })

    # Insets: the background (#2E7D32) starts 30 dp from the left; the foreground (#D81B60)
    # leaves 25 % of the layer on each side (27..81 dp).
    build("inset", "Inset", {
        adaptive_entry: adaptive_xml("@drawable/in_back", "@drawable/in_front"),
        "drawable/in_back.xml": element_xml("inset", {"drawable": "@drawable/in_back_fill", "insetLeft": "30dp"}),
        "drawable/in_back_fill.xml": fill_vector("#FF2E7D32"),
        "drawable/in_front.xml": element_xml("inset", {"drawable": "@drawable/in_front_fill", "inset": "25%"}),
        "drawable/in_front_fill.xml": fill_vector("#FFD81B60"),
    })

    # A layer list over a colour value (#311B92): a square 27..81 of #FF3D00, then an inline
    # rectangle shape 54..81 of #00B0FF drawn over it.
    build("layerlist", "LayerList", {
        adaptive_entry: adaptive_xml("@color/ll_back", "@drawable/ll_front"),
        "values/colors.xml": colors_xml({"ll_back": "#FF311B92"}),
        "drawable/ll_front.xml": element_xml("layer-list", {}, (
            '  <item android:drawable="@drawable/ll_a" android:left="27dp" android:top="27dp"'
            ' android:right="27dp" android:bottom="27dp"/>\n'
            '  <item android:left="54dp" android:top="54dp" android:right="27dp" android:bottom="27dp">\n'
            '    <shape android:shape="rectangle"><solid android:color="#FF00B0FF"/></shape>\n'
            '  </item>\n')),
        "drawable/ll_a.xml": fill_vector("#FFFF3D00"),
    })

    # A <bitmap> of a lossless WebP (216 px: a square 72..144 px of #64DD17, transparent
    # around it), stretched over the foreground layer; background #AA00FF.
    build("bitmap", "Bitmap", {
        adaptive_entry: adaptive_xml("@color/bm_back", "@drawable/bm_front"),
        "values/colors.xml": colors_xml({"bm_back": "#FFAA00FF"}),
        "drawable/bm_front.xml": element_xml("bitmap", {"src": "@drawable/bm_src"}),
        "drawable-nodpi/bm_src.webp": webp(rgba_png(216, lambda x, y: (0x64, 0xDD, 0x17, 255)
                                                    if 72 <= x < 144 and 72 <= y < 144 else (0, 0, 0, 0))),
    })

    # Shapes: a rectangle background (#0091EA), an oval foreground (#FFEA00) inset 30 dp, so a
    # circle of radius 24 around the centre.
    build("shape", "Shape", {
        adaptive_entry: adaptive_xml("@drawable/sh_back", "@drawable/sh_front"),
        "drawable/sh_back.xml": element_xml("shape", {"shape": "rectangle"},
                                            '  <solid android:color="#FF0091EA"/>\n'),
        "drawable/sh_front.xml": element_xml("inset", {"drawable": "@drawable/sh_oval", "inset": "30dp"}),
        "drawable/sh_oval.xml": element_xml("shape", {"shape": "oval"}, '  <solid android:color="#FFFFEA00"/>\n'),
    })

    # A <color> drawable file as background (#C51162), a square 36..72 of #18FFFF in front.
    build("color", "ColorFile", {
        adaptive_entry: adaptive_xml("@drawable/co_back", "@drawable/co_front"),
        "drawable/co_back.xml": element_xml("color", {"color": "#FFC51162"}),
        "drawable/co_front.xml": vector_xml(path_xml(rect_path(36, 36, 72, 72), "#FF18FFFF")),
    })

    # Group transforms over a #1A237E background: a bar rotated 90 degrees about (30, 30),
    # a 4 dp square scaled twice about (78, 30), a square moved by (10, -6), a square cut to
    # its left half by a clip-path, and a square rotated 45 degrees about the centre.
    groups = (
        '  <group android:pivotX="30" android:pivotY="30" android:rotation="90">\n'
        + path_xml(rect_path(26, 18, 34, 30), "#FFFF1744") + "  </group>\n"
        '  <group android:pivotX="78" android:pivotY="30" android:scaleX="2" android:scaleY="2">\n'
        + path_xml(rect_path(76, 28, 80, 32), "#FF76FF03") + "  </group>\n"
        '  <group android:translateX="10" android:translateY="-6">\n'
        + path_xml(rect_path(16, 80, 24, 88), "#FF00B8D4") + "  </group>\n"
        '  <group>\n'
        '    <clip-path android:pathData="%s"/>\n' % rect_path(66, 66, 78, 90)
        + path_xml(rect_path(66, 66, 90, 90), "#FFFFC400") + "  </group>\n"
        '  <group android:pivotX="54" android:pivotY="54" android:rotation="45">\n'
        + path_xml(rect_path(48, 48, 60, 60), "#FFE040FB") + "  </group>\n")
    build("vectorgroups", "VectorGroups", {
        adaptive_entry: adaptive_xml("@drawable/vg_back", "@drawable/vg_front"),
        "drawable/vg_back.xml": fill_vector("#FF1A237E"),
        "drawable/vg_front.xml": vector_xml(groups),
    })

    # Paint over a #303F9F background, one feature per 18 dp cell: the four colour forms, a
    # colour reference, a colour state list (its default item), fillAlpha, evenOdd and nonZero
    # fills of a square with a square hole, and square, round and butt stroke caps.
    def ring(x0, y0, fill, fill_type):
        return path_xml(rect_path(x0, y0, x0 + 16, y0 + 16) + rect_path(x0 + 4, y0 + 4, x0 + 12, y0 + 12),
                        fill, fillType=fill_type)
    paint = (path_xml(rect_path(21, 21, 33, 33), "#F80")
             + path_xml(rect_path(39, 21, 51, 33), "#8F00")
             + path_xml(rect_path(57, 21, 69, 33), "#00C853")
             + path_xml(rect_path(75, 21, 87, 33), "#80FFFF00")
             + path_xml(rect_path(21, 39, 33, 51), "@color/vp_ref")
             + path_xml(rect_path(39, 39, 51, 51), "@color/vp_csl")
             + path_xml(rect_path(57, 39, 69, 51), "#FFFF6D00", fillAlpha="0.5")
             + ring(73, 37, "#FFD500F9", "evenOdd")
             + ring(19, 55, "#FF00BFA5", "nonZero")
             + path_xml("M41,63L49,63", strokeColor="#FFFFAB00", strokeWidth="8", strokeLineCap="square")
             + path_xml("M59,63L67,63", strokeColor="#FFC6FF00", strokeWidth="8", strokeLineCap="round",
                        strokeAlpha="0.5")
             + path_xml("M75,63L87,63", strokeColor="#FFF50057", strokeWidth="4"))
    build("vectorpaint", "VectorPaint", {
        adaptive_entry: adaptive_xml("@color/vp_back", "@drawable/vp_front"),
        "values/colors.xml": colors_xml({"vp_back": "#FF303F9F", "vp_ref": "#FF6A1B9A"}),
        # Android's ColorStateList takes the last item without states as its default colour,
        # and an icon drawn in no state matches no state item.
        "color/vp_csl.xml": element_xml("selector", {}, (
            '  <item android:state_pressed="true" android:color="#FFFF0000"/>\n'
            '  <item android:color="#FF00E5FF"/>\n')),
        "drawable/vp_front.xml": vector_xml(paint),
    })

    # Gradient colours (res/color/*.xml, as aapt2 writes an inline <aapt:attr> gradient) over
    # #4E342E: linear red to blue across 18..90; radial green to blue, radius 12 around
    # (36, 54); sweep around (72, 54) from red (0) over green (0.5) to blue (1) in items;
    # linear yellow, cyan, magenta with a centre colour.
    def gradient(attrs, items=()):
        return element_xml("gradient", attrs, "".join(
            '  <item android:offset="%s" android:color="%s"/>\n' % item for item in items))
    build("vectorgradient", "VectorGradient", {
        adaptive_entry: adaptive_xml("@color/vgr_back", "@drawable/vgr_front"),
        "values/colors.xml": colors_xml({"vgr_back": "#FF4E342E"}),
        "color/grad_linear.xml": gradient({"type": "linear", "startX": "18", "startY": "30", "endX": "90",
                                           "endY": "30", "startColor": "#FFFF0000", "endColor": "#FF0000FF"}),
        "color/grad_radial.xml": gradient({"type": "radial", "centerX": "36", "centerY": "54",
                                           "gradientRadius": "12", "startColor": "#FF00FF00",
                                           "endColor": "#FF0000FF"}),
        "color/grad_sweep.xml": gradient({"type": "sweep", "centerX": "72", "centerY": "54"},
                                         [("0", "#FFFF0000"), ("0.5", "#FF00FF00"), ("1", "#FF0000FF")]),
        "color/grad_center.xml": gradient({"type": "linear", "startX": "18", "startY": "78", "endX": "90",
                                           "endY": "78", "startColor": "#FFFFFF00", "centerColor": "#FF00FFFF",
                                           "endColor": "#FFFF00FF"}),
        "drawable/vgr_front.xml": vector_xml(path_xml(rect_path(18, 20, 90, 40), "@color/grad_linear")
                                             + path_xml(rect_path(20, 44, 52, 64), "@color/grad_radial")
                                             + path_xml(rect_path(58, 44, 88, 64), "@color/grad_sweep")
                                             + path_xml(rect_path(18, 68, 90, 88), "@color/grad_center")),
    })

    # A vector as the icon itself, no adaptive wrapper: #304FFE with a square 8..16 of
    # #FF6E40 in a 24 x 24 viewport.
    build("vectordirect", "VectorDirect", {
        "drawable/ic_direct.xml": vector_xml(path_xml(rect_path(0, 0, 24, 24), "#FF304FFE")
                                             + path_xml(rect_path(8, 8, 16, 16), "#FFFF6E40"), "48dp", 24),
    }, min_sdk=21, icon="@drawable/ic_direct")

    # Hostile adaptive icons (background #FF0000 and foreground #00FF00 where anything is
    # drawn), each with a bitmap for older phones in mipmap-xxhdpi unless said otherwise.
    def hostile(key, name, front_files, fallback):
        files = {adaptive_entry: adaptive_xml("@color/ho_back", "@drawable/ho_front"),
                 "values/colors.xml": colors_xml({"ho_back": "#FFFF0000"})}
        files.update(front_files)
        if fallback:
            files["mipmap-xxhdpi/ic_launcher." + fallback[0]] = fallback[1]
        return build(key, name, files, min_sdk=21 if fallback else 26)
    fill = path_xml(rect_path(0, 0, 108, 108), "#FF00FF00")
    # Fallback PNG #795548 (with png()'s white diagonal).
    hostile("badpath", "BadPath", {"drawable/ho_front.xml": vector_xml(
        path_xml("M10,10L20,20X30~~", "#FF00FF00"))}, ("png", png(144, (0x79, 0x55, 0x48))))
    # Fallback WebP #607D8B.
    hostile("deepgroups", "DeepGroups", {"drawable/ho_front.xml": vector_xml(
        "<group>" * 1000 + "\n" + fill + "</group>" * 1000 + "\n")},
        ("webp", webp(rgba_png(144, solid_rgba((0x60, 0x7D, 0x8B))))))
    # A layer list holding itself; fallback PNG #9E9D24.
    hostile("looplist", "LoopList", {"drawable/ho_front.xml": element_xml(
        "layer-list", {}, '  <item android:drawable="@drawable/ho_front"/>\n')},
        ("png", png(144, (0x9E, 0x9D, 0x24))))
    # A foreground whose binary XML is cut in half after aapt wrote it; fallback PNG #F4511E.
    path = hostile("badxml", "BadXml", {"drawable/ho_front.xml": vector_xml(fill)},
                   ("png", png(144, (0xF4, 0x51, 0x1E))))
    with zipfile.ZipFile(path) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    with zipfile.ZipFile(path, "w") as z:
        for info, data in entries:
            z.writestr(info, data[: len(data) // 2] if info.filename == "res/drawable/ho_front.xml" else data)
    b.made["badxml"]["size"] = os.path.getsize(path)
    # The adaptive icon as its own foreground, and no bitmap: no icon at all.
    hostile("selfadaptive", "SelfAdaptive", {adaptive_entry: adaptive_xml("@color/ho_back", icon)}, None)
    # 64 paths sharing one string resource of 20000 characters: each is short enough, all of
    # them more than one icon may parse; fallback PNG #00838F.
    hostile("sharedpath", "SharedPath", {
        "values/paths.xml": '<resources>\n  <string name="ho_path">%s</string>\n</resources>\n'
                              % ("M0,0H108V108H0Z" + "l0,0" * 5000),
        "drawable/ho_front.xml": vector_xml(path_xml("@string/ho_path", "#FF00FF00") * 64)},
        ("png", png(144, (0x00, 0x83, 0x8F))))
    # A vector that claims 100000 dp, drawn at the icon's size as Android draws it (the
    # WebP #00796B is there should it be refused).
    hostile("hugevector", "HugeVector", {"drawable/ho_front.xml": vector_xml(fill, "100000dp")},
            ("webp", webp(rgba_png(144, solid_rgba((0x00, 0x79, 0x6B))))))


def make_copies(b, count):
    b.build("copy-source", "source.apk", "com.demo.copy", label="Copy", version="1.0",
            icon="@drawable/icon", icons=[("drawable", 48, (90, 90, 200))], subdir=".source")
    source = b.made.pop("copy-source")
    width = max(4, len(str(count)))
    copies = []
    for i in range(count):
        path = os.path.join(b.out, "app-%0*d.apk" % (width, i + 1))
        shutil.copyfile(source["path"], path)
        copies.append(path)
    shutil.rmtree(os.path.join(b.out, ".source"))
    fields = dict(source)
    fields.pop("path")
    fields.pop("fileName")
    return {"copies": copies, "copy": fields}


# The configurations the large table's strings are translated into: a game
# with a big table carries its texts in many languages.
TABLE_CONFIGS = ["values", "values-de", "values-fr", "values-es", "values-it", "values-ru", "values-ja",
                 "values-pt-rBR"]
TABLE_STRINGS = 2000


def make_big_table(b, table_mb):
    """One APK whose resources.arsc is about table_mb MB: TABLE_STRINGS distinct
    strings in each of TABLE_CONFIGS. For a minimum API level of 8 aapt keeps
    them as UTF-8 (a byte an ASCII character), and it stores the table
    uncompressed."""
    chars = max(2, int(table_mb * 1024 * 1024 / (len(TABLE_CONFIGS) * TABLE_STRINGS)))
    values = {}
    for c, folder in enumerate(TABLE_CONFIGS):
        lines = ['<?xml version="1.0" encoding="utf-8"?>', "<resources>"]
        for i in range(TABLE_STRINGS):
            text = random.Random(c * 1000003 + i).randbytes((chars + 1) // 2).hex()[:chars]
            lines.append('  <string name="text_%d">%s</string>' % (i, text))
        lines.append("</resources>")
        values[folder] = "\n".join(lines) + "\n"
    path = b.build("table", "Table.apk", "com.demo.table", label="Table", version="6.0",
                   icon="@drawable/icon", icons=[("drawable", 48, (30, 120, 90))], value_files=values)
    with zipfile.ZipFile(path) as z:
        b.made["table"]["tableSize"] = z.getinfo("resources.arsc").file_size


def split_apk(b, package, split, folder, name):
    """A configuration or feature split as `aapt package` builds one: its manifest
    names the split (split="config.arm64_v8a"), as split APKs' manifests do."""
    src = os.path.join(b.work, "split-" + name)
    os.makedirs(src, exist_ok=True)
    write(os.path.join(src, "AndroidManifest.xml"),
          '<manifest xmlns:android="%s" package="%s" split="%s">\n'
          '  <application android:hasCode="false"/>\n</manifest>\n' % (ANDROID_NS, package, split))
    path = os.path.join(folder, name)
    done = subprocess.run(["aapt", "package", "-f", "-M", os.path.join(src, "AndroidManifest.xml"),
                           "-I", b.framework, "-F", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("make_apks: aapt failed for split %s:\n%s" % (name, done.stderr.decode(errors="replace")))
    return path


def make_split_packages(b, big_mb, obb_mb=0.0625, xapk_stored=False):
    """Split packages in the three container forms, built from one base APK and its
    splits: bundletool's .apks (splits/base-master.apk, splits/base-<config>.apk,
    toc.pb), an APKPure-style .xapk (manifest.json naming the splits and an OBB file)
    and an APKMirror-style .apkm (base.apk, split_config.<config>.apk, info.json);
    and the broken ones: no base APK, an encrypted base, a cut archive."""
    package = "com.demo.split"
    assets = None
    if big_mb > 0:
        assets = os.path.join(b.work, "split-assets")
        os.makedirs(assets, exist_ok=True)
        random_file(os.path.join(assets, "blob.bin"), big_mb)
    base = b.build("split-base", "base.apk", package, label="Split", version="3.1",
                   icon="@mipmap/ic_launcher", labels={"ru": "Сплит"}, assets=assets,
                   icons=[("mipmap-mdpi", 48, (60, 120, 200)), ("mipmap-xhdpi", 96, (60, 120, 200))],
                   subdir=".work")
    base_info = b.made.pop("split-base")
    parts = os.path.join(b.out, ".work")
    configs = ["arm64_v8a", "x86", "xxhdpi", "mdpi", "ru"]
    splits = {c: split_apk(b, package, "config." + c, parts, "config-%s.apk" % c) for c in configs}
    feature = split_apk(b, package, "chat", parts, "feature-chat.apk")
    obb = os.path.join(parts, "main.3.%s.obb" % package)
    random_file(obb, obb_mb)
    stored, deflated = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED

    made = {}

    def container(key, name, members, base_entry, split_entries, obb_files=()):
        path = os.path.join(b.out, name)
        with zipfile.ZipFile(path, "w") as z:
            for entry, source, method in members:
                if isinstance(source, bytes):
                    z.writestr(zipfile.ZipInfo(entry, (1980, 1, 1, 0, 0, 0)), source, compress_type=method)
                else:
                    z.write(source, entry, compress_type=method)
        made[key] = {"path": path, "fileName": name, "label": base_info["label"],
                     "version": base_info["version"], "pngIconSha256": base_info["pngIconSha256"],
                     "base": base_entry, "splits": split_entries, "obb": list(obb_files),
                     "size": os.path.getsize(path), "valid": True}
        return path

    # bundletool keeps APKs uncompressed in its .apks (and a standalone for old phones).
    apks_members = [("toc.pb", b"\x0a\x00", deflated), ("splits/base-master.apk", base, stored)]
    apks_members += [("splits/base-%s.apk" % c, splits[c], stored) for c in configs]
    apks_members += [("splits/chat-master.apk", feature, stored),
                     ("standalones/standalone-arm64_v8a_xxhdpi.apk", base, stored)]
    container("apks", "Split.apks", apks_members, "splits/base-master.apk",
              ["splits/base-%s.apk" % c for c in configs] + ["splits/chat-master.apk"])

    xapk_splits = [{"file": "%s.apk" % package, "id": "base"}]
    xapk_splits += [{"file": "config.%s.apk" % c, "id": "config." + c} for c in configs]
    xapk_splits.append({"file": "chat.apk", "id": "chat"})
    obb_entry = "Android/obb/%s/main.3.%s.obb" % (package, package)
    manifest = {"xapk_version": 2, "package_name": package, "name": "Split", "version_code": "7",
                "version_name": "3.1", "split_configs": ["config." + c for c in configs],
                "split_apks": xapk_splits,
                "expansions": [{"file": obb_entry, "install_location": "EXTERNAL_STORAGE",
                                "install_path": obb_entry}]}
    xapk_members = [("manifest.json", json.dumps(manifest).encode(), deflated),
                    ("icon.png", png(48, (60, 120, 200)), deflated),
                    ("%s.apk" % package, base, stored if xapk_stored else deflated)]
    xapk_members += [("config.%s.apk" % c, splits[c], deflated) for c in configs]
    xapk_members += [("chat.apk", feature, deflated), (obb_entry, obb, stored if xapk_stored else deflated)]
    xapk = container("xapk", "Split.XAPK", xapk_members, "%s.apk" % package,
                     ["config.%s.apk" % c for c in configs] + ["chat.apk"], [obb_entry])

    apkm_members = [("info.json", json.dumps({"pname": package, "versionname": "3.1"}).encode(), deflated),
                    ("base.apk", base, stored)]
    apkm_members += [("split_config.%s.apk" % c, splits[c], stored) for c in configs]
    apkm_members.append(("split_chat.apk", feature, stored))
    apkm = container("apkm", "Split.apkm", apkm_members, "base.apk",
                     ["split_config.%s.apk" % c for c in configs] + ["split_chat.apk"])

    container("nobase", "NoBase.apks", [("split_config.ru.apk", splits["ru"], stored),
                                        ("split_config.xxhdpi.apk", splits["xxhdpi"], stored)], "", [])
    made["nobase"]["valid"] = False

    # The encryption flag (general purpose bit 0) on the base entry, in its local
    # and central headers, as a password-protected archive has it (APPNOTE 4.4.4).
    encrypted = os.path.join(b.out, "Encrypted.apkm")
    data = bytearray(open(apkm, "rb").read())
    with zipfile.ZipFile(apkm) as z:
        info = z.getinfo("base.apk")
    struct.pack_into("<H", data, info.header_offset + 6, info.flag_bits | 1)
    central = data.find(b"PK\x01\x02")
    while central >= 0:
        name_len = struct.unpack_from("<H", data, central + 28)[0]
        if data[central + 46:central + 46 + name_len] == b"base.apk":
            struct.pack_into("<H", data, central + 8, info.flag_bits | 1)
            break
        central = data.find(b"PK\x01\x02", central + 4)
    write(encrypted, bytes(data))
    made["encrypted"] = {"path": encrypted, "fileName": "Encrypted.apkm", "valid": False}

    damaged = os.path.join(b.out, "Damaged.xapk")
    whole = open(xapk, "rb").read()
    write(damaged, whole[: len(whole) // 2])
    made["damaged"] = {"path": damaged, "fileName": "Damaged.xapk", "valid": False}

    # A base APK whose directory names its manifest 50 times: Android's ZIP
    # reader (libziparchive) refuses an archive with a name twice.
    with zipfile.ZipFile(base) as source:
        members = [(info.filename, source.read(info)) for info in source.infolist()]
    members += [m for m in members if m[0] == "AndroidManifest.xml"] * 49
    twice = io.BytesIO()
    with zipfile.ZipFile(twice, "w") as z, warnings.catch_warnings():
        warnings.simplefilter("ignore")  # zipfile warns of each duplicate name
        for entry, content in members:
            z.writestr(zipfile.ZipInfo(entry, (1980, 1, 1, 0, 0, 0)), content, compress_type=deflated)
    container("twicebase", "Twice.apks", [("base.apk", twice.getvalue(), stored)], "base.apk", [])
    made["twicebase"]["valid"] = False

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        container("twiceouter", "TwiceOuter.apks", [("base.apk", base, stored), ("base.apk", base, stored)],
                  "base.apk", [])
    made["twiceouter"]["valid"] = False

    # A compressed base whose headers declare 100 bytes: its data inflates past that.
    lying = container("lying", "Lying.apks", [("base.apk", base, deflated)], "base.apk", [])
    data = bytearray(open(lying, "rb").read())
    local = data.find(b"PK\x03\x04")
    central = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, local + 22, 100)
    struct.pack_into("<I", data, central + 24, 100)
    write(lying, bytes(data))
    made["lying"]["valid"] = False

    b.made.update(made)
    return {"obbSha256": sha256_file(obb), "obbSize": os.path.getsize(obb),
            "splitSha256": {c: sha256_file(p) for c, p in splits.items()},
            "featureSha256": sha256_file(feature), "baseSha256": sha256_file(base)}


def main():
    parser = argparse.ArgumentParser(description="Build test APKs with the real aapt.")
    parser.add_argument("out", help="folder to write into (created if missing)")
    parser.add_argument("--big-mb", type=float, default=3.0, help="size of the big APK's assets")
    parser.add_argument("--copies", type=int, default=0, help="make only N copies of one APK")
    parser.add_argument("--manifest", help="write the JSON manifest here instead of stdout")
    parser.add_argument("--split-packages", action="store_true",
                        help="make only split packages (.apks, .xapk, .apkm); --big-mb sizes their base")
    parser.add_argument("--obb-mb", type=float, default=0.0625, help="size of the .xapk's OBB file")
    parser.add_argument("--edge-cases", action="store_true",
                        help="make only the APKs with hard labels, versions and icons")
    parser.add_argument("--icon-shapes", action="store_true",
                        help="make only the APKs whose launcher icons are WebP, adaptive or other XML drawables")
    parser.add_argument("--xapk-stored", action="store_true",
                        help="store the .xapk's base APK and OBB file instead of compressing them")
    parser.add_argument("--table-mb", type=float, default=0,
                        help="make only one APK whose resource table is about N MB")
    args = parser.parse_args()

    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="make_apks-") as work:
        b = Builder(out, work)
        if args.split_packages:
            manifest = {"dir": out}
            manifest.update(make_split_packages(b, args.big_mb, args.obb_mb, args.xapk_stored))
            manifest["apks"] = b.made
            shutil.rmtree(os.path.join(out, ".work"), ignore_errors=True)
        elif args.table_mb > 0:
            make_big_table(b, args.table_mb)
            manifest = {"dir": out, "apks": b.made}
        elif args.edge_cases:
            make_edge_cases(b)
            manifest = {"dir": out, "apks": b.made}
        elif args.icon_shapes:
            make_icon_shapes(b)
            manifest = {"dir": out, "apks": b.made}
        elif args.copies > 0:
            manifest = {"dir": out}
            manifest.update(make_copies(b, args.copies))
        else:
            make_fixtures(b, args.big_mb)
            manifest = {"dir": out, "apks": b.made}
    text = json.dumps(manifest, indent=2, ensure_ascii=False)
    if args.manifest:
        write(args.manifest, text + "\n")
    else:
        sys.stdout.write(text + "\n")


if __name__ == "__main__":
    main()
