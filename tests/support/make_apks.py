#!/usr/bin/env python3
"""Builds the APK files the tests read, with the real `aapt package`.

    make_apks.py OUT [--big-mb N] [--copies N] [--table-mb N] [--edge-cases] [--manifest FILE]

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


def png(size, rgb):
    """A size x size PNG: a solid square of rgb with a white diagonal, so icons differ in colour and size."""
    rows = []
    for y in range(size):
        row = bytearray(b"\x00")
        for x in range(size):
            row += b"\xff\xff\xff" if x == y else bytes(rgb)
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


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
              value_files=None):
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
        value_files: {values folder ("values", "values-de"): XML text} written as more.xml."""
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
