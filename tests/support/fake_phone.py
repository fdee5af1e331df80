#!/usr/bin/env python3
"""Simulated Android phone for tests: the device side of the ADB transport over TCP.

The real `adb` server attaches it with `adb connect 127.0.0.1:PORT`. It answers
`shell:` and `exec:` command lines (the application folder listing, `pm install`,
`pm list packages`, `pm uninstall` / `cmd package uninstall`, `stat -c`, `dd`, `rm -f`,
...; several commands joined by `;`, `&&` or `||`, with `2>/dev/null` and the like;
stderr mixed into the one stream, as without shell_v2), the `sync:` service that
`adb install` pushes the package through, `adb push` sends files with (making the
folders on the way, as a phone with `fixed_push_mkdir` does) and `adb pull` reads the
apps' APKs from, and a streamed `exec:cmd package install -S SIZE` when the
configuration asks to advertise `cmd`. `adb install-multiple` (split packages) opens
`exec:pm install-create -S TOTAL FLAGS`, one `exec:pm install-write -S SIZE ID NAME -`
per file with its bytes, then `exec:pm install-commit ID` (`install-abandon ID` after a
failed write); with `cmd` advertised the same with `cmd package` in place of `pm`.
adb 29 opens these services even when a phone advertises `abb_exec` (it does use
`abb_exec:` for a single streamed install then, so this phone never advertises it).

Usage:
  fake_phone.py --config CFG.json --log LOG.jsonl --port-file PF [--port 0] [--lifetime 600]

The configuration file is read again for every request, so a test can change it
while the phone runs. Keys (all optional):
  listing          list of lines answered to `ls data/app` / `ls /data/app`
  listing_raw      exact text answered instead (no line-ending conversion)
                   Without either (or with an empty `listing`) but with `apps`, the
                   phone answers from its apps as its Android version does: "PKG-1.apk"
                   files before 5.0 (sdk 21), one folder per app up to 7.1, and from 8.0
                   (sdk 26) toybox's "ls: data/app: Permission denied".
  crlf             true: shell output uses CR LF line endings, as older phones do
  install_default  answer of `pm install` ("Success")
  install_by_name  {file name: answer} for particular packages
  install_sd_answer  answer used whenever the install flags hold -s
                   (e.g. "Unknown option -s"); checked before everything else.
                   Without it the phone treats -s as its Android version does: taken
                   up to 6.0, "No suitable external storage available" on 7.0 to 9,
                   an unknown option from 10 on.
  install_failures {file name or SHA-256 of the package: {"code": INSTALL_FAILED_...,
                   "package", "version_code", "installed_version_code", "target_sdk",
                   "min_sdk", "debuggable"}}: the package manager refuses that package
                   with the code, in the form and words of the phone's Android version,
                   until the install carries what Android accepts in its place: -d for
                   a downgrade (where the version lets the shell downgrade), -t for a
                   test-only package, --bypass-low-target-sdk-block (14 on) for an old
                   target level; a package signed by another key goes through once its
                   `package` is no longer among `apps`. Checked before install_by_name,
                   for single installs and for install sessions (by any split written).
  install_multiple_answer  answer of `install-commit` ("Success")
  split_answers    {split name: failure text}: a session that had such a split written
                   commits with that text, as a phone refusing one split fails the whole
                   session; checked after install_sd_answer (-s among install-create's
                   flags), before install_multiple_answer
  install_delay_ms pause before an install (and a session's commit) answers
  listing_delay_ms pause before the listing is answered
  streamed_install true: advertise `cmd`, so adb streams the package (file name unknown)
  link_bytes_per_s the phone takes what adb writes at this rate, as a slow USB or WiFi
                   link does: each WRTE is acknowledged (OKAY) once its payload has had
                   its time, and adb sends a stream's next WRTE only after that OKAY
  banner           the device banner sent in CNXN (advanced; replaces the next three)
  product, model, device
                   ro.product.name / .model / .device in the banner and in getprop
                   ("vestrel", "Sim", "sim"); `adb devices -l` shows them
  auth             "none": CNXN at once (ro.adb.secure=0); "pending": the phone asks
                   for a signature, refuses it and, once adb sends its public key,
                   waits for the user (adb lists it "unauthorized"); turning it to
                   "accepted" then completes the handshake on the same connection,
                   as tapping "Allow" does. "accepted" also accepts any signature.
  silent           true: takes connections and never answers anything
  sdk              ro.build.version.sdk (19); a ro.build.version.sdk in `props` takes
                   precedence. The answers below that differ by Android version follow it.
  apps             installed applications: a list of {"package": "com.x", "path": where
                   the phone keeps the APK ("/data/app/~~AbC==/com.x-XyZ==/base.apk"),
                   "file": the host file served as that APK, "mtime": seconds (1700000000),
                   "system": true for a system app (false), "version_code": N (1),
                   "splits": [{"name": "config.arm64_v8a", "file": host file}], kept as
                   split_NAME.apk beside the base APK, as the package manager names a
                   split's file (PackageInstallerSession: "split_" + split name + ".apk")}.
                   `pm path NAME` prints "package:" and the base APK's path, then one such
                   line per split (displayPackageFilePath() of PackageManagerShellCommand.java);
                   nothing, exit status 1, for a package not installed.
                   `pm list packages` lists them (with `--show-versioncode` from 9.0,
                   sdk 28, on), `dumpsys package NAME` shows one.
                   An app uninstalled with success is gone from every answer until the
                   `apps` list, or `apps_generation`, changes: then all are back.
                   Their paths (and the folders on the way) exist for `stat -c FORMAT`
                   (6.0 on), `dd if=PATH [bs= skip= count=]` and the sync service's
                   STAT/STA2/LST2 and RECV (`adb pull`); the content is the host file.
  missing_commands  names of commands this phone's system lacks (e.g. ["dd"])
  read_held        paths whose `dd` stalls, sending nothing, for as long as they are
                   listed here (at most HELD_READ_LIMIT seconds), as a slow storage does
  pull_broken      {path: bytes}: a RECV of the path sends that many bytes and then
                   fails as a read error does, "read failed: I/O error"
                   (do_recv() and SendSyncFailErrno() of adb/daemon/file_sync_service.cpp)
  pull_held        paths whose RECV sends the data but not its DONE for as long as they
                   are listed here (at most HELD_READ_LIMIT seconds), then fails as
                   pull_broken does: a pull caught before its end
  pull_grown       {path: bytes}: a RECV of the path sends that many bytes more than the
                   file holds (stat's size), as a file that grew since it was stated
  pull_unplugged   {path: bytes}: a RECV of the path sends that many bytes, then the
                   cable is pulled: the phone ends its connection (adb's server then drops
                   the transport, as for a phone unplugged or out of WiFi reach) and ends
                   every new one at once while the path stays listed here
  apps_generation  any value; a new one installs the `apps` list afresh
  uninstall_by_package  {package: answer} for `pm uninstall` / `cmd package uninstall`
                   in place of the phone's own ("Success", or the failure text of its
                   Android version); the app then stays installed
  props            {name: value} over the phone's properties for `getprop`
  wifi_ip          address of wlan0 ("192.168.1.23", a /24); "" means WiFi is off:
                   wlan0 is down, without address and route
  wifi_iface       false: no wlan0 at all (`ip` then says it does not exist)

`adb tcpip PORT` answers as adbd does and makes the phone listen also on
127.0.0.1:PORT (same phone, same state and log), so `adb connect` reaches it there.

Every event is a JSON line in the log: {"event": "connect"} (a completed handshake),
{"event": "auth", "step": "token"|"publickey"|"accepted"}, {"event": "open",
"service": ...}, {"event": "tcpip", "port": N} (with "refused": true for a port
it will not take) and for installs {"event": "install", "args": [...], "name": ...,
"size": ..., "sha256": ..., "answer": ..., "mode": "push"|"stream", "path": ...},
for each install session committed or abandoned {"event": "install-multiple", "args":
[flags of install-create but -S], "splits": [{"name": ..., "size": N, "sha256": ...}],
"answer": the commit's answer ("" when abandoned, with "abandoned": true), "mode":
"legacy" (pm) | "stream" (cmd package)}, for every completed sync SEND {"event": "push",
"path": ..., "size": N, "sha256": ...},
for uninstalls {"event": "uninstall", "package": ..., "args": [options], "answer": ...,
"mode": "shell"|"exec" (the service), "command": "pm"|"cmd"}, and for every dd or
pull of a file {"event": "read", "path": ..., "bytes": N, "via": "dd"|"pull"},
{"event": "unplugged"} when a pull_unplugged RECV cuts the cable, and
for every simple command a shell line runs {"event": "run", "words": [...]}.

The phone listens on 127.0.0.1 only, never on the emulator ports 5555..5585, and
exits after --lifetime seconds or when its standard input reaches end of file.
"""

import argparse
import hashlib
import ipaddress
import json
import os
import posixpath
import random
import re
import shlex
import socket
import struct
import sys
import threading
import time

from server_common import Config, Log, end_by_itself

A_SYNC = 0x434E5953
A_CNXN = 0x4E584E43
A_OPEN = 0x4E45504F
A_OKAY = 0x59414B4F
A_CLSE = 0x45534C43
A_WRTE = 0x45545257
A_AUTH = 0x48545541
A_STLS = 0x534C5453

A_VERSION = 0x01000001
MAX_PAYLOAD = 1024 * 1024

HEADER = struct.Struct("<6I")

# No `shell_v2` (plain shell: the output arrives as printed) and no `cmd` by default
# (adb pushes the package with sync, so the phone learns its file name).
BASE_FEATURES = ["fixed_push_mkdir", "fixed_push_symlink_timestamp"]

EMULATOR_PORTS = range(5555, 5586)

# strerror() of bionic (libc/private/bionic_errdefs.h) for the errors the phone reports.
ENOENT_TEXT = "No such file or directory"
EACCES_TEXT = "Permission denied"
EISDIR_TEXT = "Is a directory"

DEFAULT_MTIME = 1700000000  # modification time of an app's APK unless `apps` gives one

ADB_AUTH_TOKEN = 1          # AUTH packets' arg0 (system/core adb/adb_auth.h)
ADB_AUTH_SIGNATURE = 2
ADB_AUTH_RSAPUBLICKEY = 3
TOKEN_SIZE = 20             # random bytes adbd asks to sign (system/core adb/adb.h)

# ro.build.version.release of each API level (developer.android.com, API levels).
RELEASES = {"19": "4.4.2", "21": "5.0", "22": "5.1", "23": "6.0", "24": "7.0", "25": "7.1.1",
            "26": "8.0.0", "27": "8.1.0", "28": "9", "29": "10", "30": "11", "31": "12",
            "32": "12", "33": "13", "34": "14", "35": "15"}


class App:
    """One entry of `apps`: an installed application and the host file that is its APK."""

    def __init__(self, entry):
        self.package = str(entry.get("package"))
        self.path = str(entry.get("path") or "/data/app/%s-1/base.apk" % self.package)
        self.file = str(entry.get("file") or "")
        self.mtime = int(entry.get("mtime", DEFAULT_MTIME))
        self.system = bool(entry.get("system", False))
        self.version_code = int(entry.get("version_code", 1))
        folder = posixpath.dirname(self.path)
        self.splits = [(folder + "/split_%s.apk" % split.get("name"), str(split.get("file") or ""))
                       for split in (entry.get("splits") or []) if isinstance(split, dict) and split.get("name")]

    def files(self):
        """(path on the phone, host file) of the base APK and each split."""
        return [(self.path, self.file)] + self.splits


class Node:
    """A file or folder of the phone as stat sees it."""

    def __init__(self, mode, size, mtime, file=None):
        self.mode = mode
        self.size = size
        self.mtime = mtime
        self.file = file  # host file with the content, for an app's APK

    def is_dir(self):
        return self.mode & 0o170000 == S_IFDIR


class PushedFile:
    def __init__(self, path):
        self.path = path
        self.size = 0
        self.hash = hashlib.sha256()


class Phone:
    """State shared by all connections: the files pushed and not yet removed."""

    def __init__(self, config, log, trace):
        self.config = config
        self.log = log
        self.trace = trace
        self.files = {}
        self.files_lock = threading.Lock()
        self.ports = set()  # every port the phone listens on
        self.apps_key = None  # the `apps` list the uninstalled set belongs to
        self.uninstalled = set()
        self.dirs = set()  # folders that pushes made (adbd makes the missing ones)
        self.sessions = {}  # install sessions not yet committed or abandoned, by id
        self.unplugged = False  # a pull_unplugged RECV cut the cable

    def is_unplugged(self):
        """Unplugged by a pull_unplugged RECV, until its path leaves that list."""
        if self.unplugged and not self.config.get().get("pull_unplugged"):
            self.unplugged = False
        return self.unplugged

    @staticmethod
    def sdk(cfg):
        """The API level the phone behaves as: `sdk`, or ro.build.version.sdk of `props`."""
        value = str((cfg.get("props") or {}).get("ro.build.version.sdk", cfg.get("sdk", 19)))
        return int(value) if value.isdigit() else 19

    def apps(self, cfg):
        """The configured applications less those uninstalled since the list was last set."""
        listed = [App(a) for a in (cfg.get("apps") or []) if isinstance(a, dict) and a.get("package")]
        key = json.dumps([cfg.get("apps"), cfg.get("apps_generation")], sort_keys=True)
        with self.files_lock:
            if key != self.apps_key:
                self.apps_key = key
                self.uninstalled = set()
            gone = set(self.uninstalled)
        return [a for a in listed if a.package not in gone]

    def uninstall(self, package):
        with self.files_lock:
            self.uninstalled.add(package)

    def lookup(self, cfg, path):
        """What is at path on the phone (relative to /, the shell's folder): an app's APK
        (its host file), a folder on the way to one, a pushed file or a known folder.
        None when there is nothing."""
        if not path:
            return None
        path = phone_path(path)
        for app in self.apps(cfg):
            for apk_path, host_file in app.files():
                if apk_path == path:
                    try:
                        return Node(S_IFREG | 0o644, os.path.getsize(host_file), app.mtime, host_file)
                    except OSError:
                        return None  # the test gave no host file: nothing there
            if app.path.startswith(path.rstrip("/") + "/"):
                return Node(S_IFDIR | 0o771, 4096, app.mtime)
        with self.files_lock:
            pushed = self.files.get(path)
            made = path in self.dirs
        if pushed is not None:
            return Node(S_IFREG | 0o644, pushed.size, int(time.time()))
        if path in KNOWN_DIRS or made:
            return Node(S_IFDIR | 0o771, 4096, int(time.time()))
        return None

    def make_parents(self, path):
        """The folders on the way to a pushed file, as adbd makes them before it opens
        the file (secure_mkdirs() in handle_send_file(), system/core adb/daemon/
        file_sync_service.cpp; "fixed_push_mkdir" says it takes the whole dirname)."""
        parent = posixpath.dirname(phone_path(path))
        with self.files_lock:
            while parent not in ("", "/") and parent not in KNOWN_DIRS:
                self.dirs.add(parent)
                parent = posixpath.dirname(parent)

    def entries(self, folder):
        """(name, Node) of what a folder holds: pushed files and folders made by pushes."""
        folder = phone_path(folder)
        with self.files_lock:
            files = [(p, f.size) for p, f in self.files.items() if posixpath.dirname(p) == folder]
            dirs = [p for p in self.dirs if posixpath.dirname(p) == folder]
        found = [(posixpath.basename(p), Node(S_IFREG | 0o644, size, int(time.time()))) for p, size in files]
        found += [(posixpath.basename(p), Node(S_IFDIR | 0o771, 4096, int(time.time()))) for p in dirs]
        return sorted(found, key=lambda entry: entry[0])

    def read(self, node, start=0, length=None):
        """Bytes of a file node (a pushed file reads as empty: only its hash is kept)."""
        if not node.file:
            return b""
        with open(node.file, "rb") as f:
            f.seek(start)
            return f.read() if length is None else f.read(length)

    def features(self, cfg):
        features = list(BASE_FEATURES)
        if cfg.get("streamed_install"):
            features.append("cmd")
        return features

    @staticmethod
    def identity(cfg):
        return (str(cfg.get("product", "vestrel")), str(cfg.get("model", "Sim")),
                str(cfg.get("device", "sim")))

    def banner(self, cfg):
        if cfg.get("banner"):
            return cfg["banner"]
        # "device::ro.product.name=...;ro.product.model=...;ro.product.device=...;features=..."
        # as get_connection_string() builds it (system/core adb/adb.cpp).
        product, model, device = self.identity(cfg)
        return ("device::ro.product.name=%s;ro.product.model=%s;ro.product.device=%s;features=%s"
                % (product, model, device, ",".join(self.features(cfg))))

    def props(self, cfg):
        product, model, device = self.identity(cfg)
        sdk = str(cfg.get("sdk", 19))
        props = {
            "ro.product.model": model, "ro.product.name": product, "ro.product.device": device,
            "ro.build.version.sdk": sdk,
            "ro.build.version.release": RELEASES.get(sdk, "4.4.2"),
            "ro.product.cpu.abi": "armeabi-v7a", "ro.sf.lcd_density": "320",
        }
        # ro.product.cpu.abilist came with API 21; older phones have abi2
        # (frameworks/base core/java/android/os/Build.java).
        if sdk.isdigit() and int(sdk) >= 21:
            props["ro.product.cpu.abilist"] = "armeabi-v7a,armeabi"
        else:
            props["ro.product.cpu.abi2"] = "armeabi"
        props.update({str(k): str(v) for k, v in (cfg.get("props") or {}).items()})
        return props

    def listen_also(self, port):
        """adbd after `tcpip:PORT`: the same phone now takes connections on PORT too."""
        with self.files_lock:
            if port in self.ports:
                return True
        try:
            server = listen(port)
        except OSError as e:
            if self.trace:
                print("fake_phone: cannot listen on %d: %s" % (port, e), file=sys.stderr)
            return False
        with self.files_lock:
            self.ports.add(port)
        threading.Thread(target=serve, args=(self, server), daemon=True).start()
        return True

    def install_answer(self, cfg, args, name, sha256=None, legacy_pm=False):
        """The answer to an install of the package (file name, when pushed; its
        SHA-256) with these flags. legacy_pm: `pm install` through the shell, which
        runs Pm.java up to 8.1 (cmds/pm/pm became `cmd package "$@"` later)."""
        sd_answer = cfg.get("install_sd_answer")
        if sd_answer and "-s" in args:
            return sd_answer
        refusal = refused_option(self.sdk(cfg), args, legacy_pm)
        if refusal is not None:
            return refusal
        failure = install_failure(self, cfg, args, [name, sha256])
        if failure is not None:
            return failure
        by_name = cfg.get("install_by_name") or {}
        if name is not None and name in by_name:
            return by_name[name]
        return cfg.get("install_default", "Success")


# The package manager's install failures, as each Android version prints them.
#  - Up to 6.0 Pm.java prints System.err.println("Failure [" + installFailureToString(obs)
#    + "]"): the code alone (cmds/pm/src/com/android/commands/pm/Pm.java, runInstall).
#  - From 7.0 "Failure [" + EXTRA_STATUS_MESSAGE + "]", the message being
#    PackageManager.installStatusToString(code, msg): "CODE: msg", or "CODE" for no msg
#    (Pm.java doCommitSession; services/core/java/com/android/server/pm/
#    PackageManagerShellCommand.java doCommitSession; core/java/android/content/pm/
#    PackageManager.java).
# The messages, by the API level they came with (frameworks/base services/core/java/com/
# android/server/pm/): PackageManagerServiceUtils.verifySignatures (signatures),
# PackageManagerServiceUtils.checkDowngrade and verifyReplacingVersionCode ("Downgrade
# detected: ", 13 on; bare before), InstallPackageHelper.preparePackageLI (test-only,
# target level; "installPackageLI" before 14), ParsingPackageUtils.computeMinSdkVersion
# wrapped as "Failed parse during installPackageLI", PackageInstallerSession
# extractNativeLibraries (the code twice from 12 on: verify() prefixes it once more).
def failure_message(code, sdk, refusal, path):
    package = refusal.get("package", "com.example.app")
    if code == "INSTALL_FAILED_UPDATE_INCOMPATIBLE":
        if sdk >= 33:
            return "Existing package %s signatures do not match newer version; ignoring!" % package
        if sdk >= 28:
            return "Package %s signatures do not match previously installed version; ignoring!" % package
        return "Package %s signatures do not match the previously installed version; ignoring!" % package
    if code == "INSTALL_FAILED_VERSION_DOWNGRADE":
        if sdk >= 33:
            return "Downgrade detected: Update version code %s is older than current %s" % (
                refusal.get("version_code", 1), refusal.get("installed_version_code", 2))
        return None
    if code == "INSTALL_FAILED_TEST_ONLY":
        return "Failed to install test-only apk. Did you forget to add -t?" if sdk >= 34 else "installPackageLI"
    if code == "INSTALL_FAILED_DEPRECATED_SDK_VERSION":
        return "App package must target at least SDK version 23, but found %s" % refusal.get("target_sdk", 22)
    if code == "INSTALL_FAILED_OLDER_SDK":
        return ("Failed parse during installPackageLI: %s (at Binary XML file line #7): Requires newer sdk "
                "version #%s (current version is #%d)" % (path, refusal.get("min_sdk", sdk + 1), sdk))
    if code == "INSTALL_FAILED_NO_MATCHING_ABIS":
        message = "Failed to extract native libraries, res=-113"
        return code + ": " + message if sdk >= 31 else message
    if code == "INSTALL_PARSE_FAILED_NO_CERTIFICATES":
        return "Package %s has no certificates at entry AndroidManifest.xml" % path
    if code == "INSTALL_FAILED_USER_RESTRICTED":
        # What a vendor's system that asks before every USB install answers when the
        # user refuses; Android's own code has this code only up to 6.0.
        return "Install canceled by user"
    return refusal.get("message")


def install_failure(phone, cfg, args, keys):
    """The failure text for a package in `install_failures` (looked up by each of keys)
    unless the flags, or the phone's state, let it in; None when it goes through."""
    failures = cfg.get("install_failures") or {}
    refusal = next((failures[k] for k in keys if k is not None and k in failures), None)
    if refusal is None:
        return None
    if isinstance(refusal, str):
        refusal = {"code": refusal}
    code = refusal.get("code", "INSTALL_FAILED_INTERNAL_ERROR")
    sdk = phone.sdk(cfg)
    if code == "INSTALL_FAILED_VERSION_DOWNGRADE" and "-d" in args:
        # Who may downgrade (PackageInstallerService.createSessionInternal,
        # PackageManagerServiceUtils.isDowngradePermitted): anyone up to 6.0; on 7.0 to 9
        # and from 14 on only a debuggable app (or build); on 10 to 13 the shell too.
        if sdk <= 23 or 29 <= sdk <= 33 or refusal.get("debuggable"):
            return None
    if code == "INSTALL_FAILED_TEST_ONLY" and "-t" in args:
        return None
    if code == "INSTALL_FAILED_DEPRECATED_SDK_VERSION" and (
            sdk < 34 or "--bypass-low-target-sdk-block" in args):
        return None
    if code == "INSTALL_FAILED_UPDATE_INCOMPATIBLE":
        if refusal.get("package") not in [a.package for a in phone.apps(cfg)]:
            return None
    if sdk <= 23:
        return "Failure [%s]" % code
    path = "/data/app/vmdl%d.tmp/base.apk" % (1000000000 + sdk)
    message = failure_message(code, sdk, refusal, path)
    return "Failure [%s]" % (code if message is None else code + ": " + message)


def refused_option(sdk, args, legacy_pm):
    """What the package manager answers to an option its Android version refuses, None
    when it takes them all. Up to 6.0 Pm.java prints "Error: Unknown option: X"; later
    makeInstallParams throws IllegalArgumentException("Unknown option X"), which Pm.main
    (7.0 to 8.1) prints as "Error: " + e and the shell command handler as an exception
    block with its stack (frameworks/base core/java/android/os/ShellCommand.java, later
    BasicShellCommandHandler.java; modules-utils' copy names the command). -s went with
    10 (PackageManagerShellCommand.makeInstallParams); on 7.0 to 9 it is taken and
    createSessionInternal throws "No suitable external storage available" where the
    shared storage is emulated, as on every phone of those years
    (PackageInstallerService.java)."""
    unknown = [a for a in args if (a == "-s" and sdk >= 29)
               or (a == "--bypass-low-target-sdk-block" and sdk < 34)]
    if unknown:
        if sdk <= 23:
            return "Error: Unknown option: %s" % unknown[0]
        return exception_text(sdk, legacy_pm, "java.lang.IllegalArgumentException: Unknown option %s" % unknown[0],
                              "com.android.server.pm.PackageManagerShellCommand.makeInstallParams"
                              "(PackageManagerShellCommand.java:2776)")
    if "-s" in args and sdk >= 24:
        return exception_text(sdk, legacy_pm,
                              "android.os.ParcelableException: java.io.IOException: No suitable external "
                              "storage available",
                              "android.util.ExceptionUtils.wrap(ExceptionUtils.java:34)",
                              "java.io.IOException: No suitable external storage available")
    return None


def exception_text(sdk, legacy_pm, exception, frame, cause=None):
    if legacy_pm and sdk <= 27:
        return "Error: %s" % exception
    if sdk >= 34:
        head = "Exception occurred while executing 'install':"
    elif sdk >= 30:
        head = "Exception occurred while executing: %s" % exception.split(": ", 1)[1]
    else:
        head = "Exception occurred while executing:"
    lines = ["", head, exception, "\tat " + frame,
             "\tat com.android.modules.utils.BasicShellCommandHandler.exec(BasicShellCommandHandler.java:97)"]
    if cause:
        lines += ["Caused by: " + cause, "\t... 3 more"]
    return "\n".join(lines)


def phone_path(path):
    """path as an absolute path without "." and ".." (the shell's folder is /)."""
    path = posixpath.normpath("/" + path)
    return path[1:] if path.startswith("//") else path


def sleep_ms(value):
    try:
        ms = float(value or 0)
    except (TypeError, ValueError):
        return
    if ms > 0:
        time.sleep(ms / 1000.0)


def shell_text(cfg, text):
    if cfg.get("crlf"):
        text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return text.encode("utf-8")


class Stream:
    """One service stream: output waits for the peer's OKAY before the next WRTE."""

    def __init__(self, conn, local_id, remote_id):
        self.conn = conn
        self.local_id = local_id
        self.remote_id = remote_id
        self.queue = []
        self.can_send = True
        self.closing = False
        self.closed = False

    def write(self, data):
        step = self.conn.peer_max
        for i in range(0, len(data), step):
            self.queue.append(bytes(data[i:i + step]))
        self.pump()

    def close(self):
        self.closing = True
        self.pump()

    def pump(self):
        if self.closed:
            return
        if self.can_send and self.queue:
            self.can_send = False
            self.conn.send(A_WRTE, self.local_id, self.remote_id, self.queue.pop(0))
        if self.closing and self.can_send and not self.queue:
            self.closed = True
            self.conn.send(A_CLSE, self.local_id, self.remote_id)
            self.conn.streams.pop(self.local_id, None)

    def on_okay(self):
        self.can_send = True
        self.pump()

    def start(self):
        pass

    def on_data(self, data):
        pass  # stdin of a plain shell, and so on: ignored

    def on_peer_closed(self):
        self.closed = True


class ShellStream(Stream):
    """`shell:COMMAND`, and `exec:COMMAND` (mode "exec"): the command line runs through
    the phone's shell. Without shell_v2 both come as one stream, stderr mixed into
    stdout (adbd daemon/shell_service.cpp: stderr is dup2'ed onto the stdout socket)."""

    def __init__(self, conn, local_id, remote_id, command, cfg, mode="shell"):
        super().__init__(conn, local_id, remote_id)
        self.command = command
        self.cfg = cfg
        self.mode = mode

    def start(self):
        delayed = (self.cfg.get("listing_delay_ms") or self.cfg.get("install_delay_ms")
                   or self.cfg.get("read_held"))
        if delayed:
            threading.Thread(target=self.respond, daemon=True).start()
        else:
            self.respond()

    def respond(self):
        data = run_command_line(self.conn.phone, self.cfg, self.command, self.mode)
        with self.conn.lock:
            try:
                if data:
                    self.write(data)
                self.close()
            except OSError:
                pass  # adb went away meanwhile


class Output:
    """What one command prints, in order: (fd, bytes) pieces, 1 for stdout, 2 for stderr."""

    def __init__(self, cfg):
        self.cfg = cfg
        self.pieces = []

    def out(self, text):
        if text:
            self.pieces.append((1, shell_text(self.cfg, text)))

    def err(self, text):
        if text:
            self.pieces.append((2, shell_text(self.cfg, text)))

    def raw(self, data, fd=1):
        if data:
            self.pieces.append((fd, bytes(data)))


def parse_command_line(line):
    """The simple commands of a shell line as (joiner, words, redirections): the joiner
    (";", "&&" or "||") ties a command to the one before; a redirection is (fd, target)
    with target a path or "&N". Quotes and backslashes as sh takes them; no pipes."""
    commands = []
    words, redirects = [], []
    state = {"word": None, "quoted": False, "redirect": None, "joiner": ";"}

    def end_word():
        word = state["word"]
        if word is None:
            return
        if state["redirect"] is not None:
            redirects.append((state["redirect"], word))
            state["redirect"] = None
        else:
            words.append(word)
        state["word"], state["quoted"] = None, False

    def end_command(joiner):
        nonlocal words, redirects
        end_word()
        if words or redirects:
            commands.append((state["joiner"], words, redirects))
        words, redirects = [], []
        state["joiner"] = joiner

    def add(text, quoted=False):
        state["word"] = (state["word"] or "") + text
        state["quoted"] = state["quoted"] or quoted

    i = 0
    while i < len(line):
        c = line[i]
        if c == "'":
            end = line.find("'", i + 1)
            end = len(line) if end < 0 else end
            add(line[i + 1:end], True)
            i = end + 1
        elif c == '"':
            i += 1
            text = ""
            while i < len(line) and line[i] != '"':
                if line[i] == "\\" and i + 1 < len(line) and line[i + 1] in '"\\$`':
                    i += 1
                text += line[i]
                i += 1
            add(text, True)
            i += 1
        elif c == "\\" and i + 1 < len(line):
            add(line[i + 1], True)
            i += 2
        elif c in " \t\n":
            end_word()
            i += 1
        elif c == ";":
            end_command(";")
            i += 1
        elif line.startswith("&&", i) or line.startswith("||", i):
            end_command(line[i:i + 2])
            i += 2
        elif c in "<>":
            fd = 1 if c == ">" else 0
            if state["word"] is not None and not state["quoted"] and state["word"].isdigit():
                fd = int(state["word"])
                state["word"] = None
            else:
                end_word()
            i += 1
            if i < len(line) and line[i] == ">":
                i += 1  # >> appends: the same for what is kept here
            if i < len(line) and line[i] == "&":
                end = i + 1
                while end < len(line) and line[end].isdigit():
                    end += 1
                redirects.append((fd, line[i:end]))
                i = end
            else:
                state["redirect"] = fd
        else:
            add(c)
            i += 1
    end_command(";")
    return commands


def run_command_line(phone, cfg, line, mode):
    """The bytes a shell line prints: each simple command in turn, `&&` and `||` by the
    exit status, stdout and stderr kept in the order they were printed."""
    data = []
    status = 0
    for joiner, words, redirects in parse_command_line(line):
        if (joiner == "&&" and status != 0) or (joiner == "||" and status == 0):
            continue
        out = Output(cfg)
        phone.log.write({"event": "run", "words": words})
        status = run_command(phone, cfg, words, out, mode)
        dropped = set()
        for fd, target in redirects:
            if not target.startswith("&"):
                dropped.add(fd)  # /dev/null or a file: gone from the stream either way
            elif fd in dropped and target[1:].isdigit() and int(target[1:]) not in dropped:
                dropped.discard(fd)
        data.extend(piece for fd, piece in out.pieces if fd not in dropped)
    return b"".join(data)


def run_command(phone, cfg, words, out, mode):
    """One simple command: prints into out, returns its exit status."""
    if not words:
        return 0
    if words[0] in (cfg.get("missing_commands") or []):
        # mksh's answer to a command it cannot find, on standard error.
        out.err("/system/bin/sh: %s: not found\n" % words[0])
        return 127
    if words[0] == "ls" and len(words) >= 2 and words[-1].rstrip("/") in ("data/app", "/data/app"):
        sleep_ms(cfg.get("listing_delay_ms"))
        if "listing_raw" in cfg:
            out.raw(str(cfg["listing_raw"]).encode("utf-8"))
            return 0
        lines = cfg.get("listing") or []
        if not lines and "apps" in cfg:
            return list_app_folder(phone, cfg, words[-1], out)
        out.out("".join(str(line) + "\n" for line in lines))
        return 0
    if words[0] == "ls" and words[1:2] == ["-l"] and phone.sdk(cfg) < 23:
        return toolbox_ls_long(phone, cfg, words[2:], out)
    if words[0] == "ls":
        out.out("ls: %s: No such file or directory\n" % (words[-1] if len(words) > 1 else "."))
        return 1
    if words[0] == "pm" and words[1:2] == ["install"]:
        out.out(pm_install(phone, cfg, words[2:]) + "\n")
        return 0
    if words[0] == "pm" and words[1:2] and words[1] in SESSION_COMMANDS:
        return session_command(phone, cfg, "legacy", words[1], words[2:], out)
    if words[0] == "cmd" and words[1:2] == ["package"] and words[2:3] and words[2] in SESSION_COMMANDS:
        return session_command(phone, cfg, "stream", words[2], words[3:], out)
    if words[0] == "pm" and words[1:2] == ["uninstall"]:
        return uninstall(phone, cfg, "pm", words[2:], out, mode)
    if words[0] == "cmd" and words[1:3] == ["package", "uninstall"]:
        return uninstall(phone, cfg, "cmd", words[3:], out, mode)
    if (words[0] == "pm" and words[1:2] == ["list"] and words[2:3] in (["packages"], ["package"])
            and "--show-versioncode" in words and phone.sdk(cfg) >= 28):
        return list_packages_with_versions(phone, cfg, words[3:], out)
    if words[0] == "pm" and words[1:2] == ["list"] and words[2:3] in (["packages"], ["package"]):
        return list_packages(phone, cfg, words[3:], out)
    if words[0] == "pm" and words[1:2] == ["path"]:
        return package_path(phone, cfg, words[2:], out)
    if words[0] == "dumpsys" and words[1:2] == ["package"]:
        return dumpsys_package(phone, cfg, words[2:], out)
    if words[0] == "stat" and phone.sdk(cfg) >= 23:
        return stat_command(phone, cfg, words[1:], out)
    if words[0] == "dd":
        return dd_command(phone, cfg, words[1:], out)
    if words[0] == "rm":
        with phone.files_lock:
            for path in words[1:]:
                if not path.startswith("-"):
                    phone.files.pop(path, None)
        return 0
    if words[0] == "getprop":
        props = phone.props(cfg)
        if len(words) > 1:
            # GetProperty(name, default) and a line end (system/core toolbox/getprop.cpp).
            out.out(props.get(words[1], words[2] if len(words) > 2 else "") + "\n")
        else:
            # Every property, sorted, as "[name]: [value]" (system/core toolbox/getprop.cpp).
            out.out("".join("[%s]: [%s]\n" % kv for kv in sorted(props.items())))
        return 0
    if words[0] == "ip":
        out.out(ip_command(cfg, words[1:]))
        return 0
    if words[0] == "echo":
        out.out(" ".join(words[1:]) + "\n")
        return 0
    if words[0] in ("true", "exit"):
        return 0
    out.out("/system/bin/sh: %s: not found\n" % words[0])
    return 127


def list_app_folder(phone, cfg, name, out):
    """`ls data/app` as the phone's own folder answers it, from `apps`: APK files before
    5.0, one folder per app from 5.0 (one name a line, as with -1), and from 8.0 a
    folder the shell user may not read."""
    sdk = phone.sdk(cfg)
    if sdk >= 26:
        # listfiles() of toybox toys/posix/ls.c fails to open the folder and calls
        # perror_msg_raw(name): "ls: NAME: Permission denied" (verror_msg() in lib/lib.c).
        out.err("ls: %s: %s\n" % (name, EACCES_TEXT))
        return 1
    entries = []
    for app in phone.apps(cfg):
        if not app.path.startswith("/data/app/"):
            continue  # a system app without updates lives under /system
        parts = app.path.split("/")
        if sdk < 21:
            entries.append(parts[3] if len(parts) == 4 else app.package + "-1.apk")
        else:
            entries.append(parts[3] if len(parts) >= 5 else app.package + "-1")
    out.out("".join(entry + "\n" for entry in sorted(entries)))
    return 0


def toolbox_ls_long(phone, cfg, paths, out):
    """toolbox `ls -l FILE...` of Android before 6.0 for files, in the order given:
    "MODE USER GROUP SIZE YYYY-MM-DD HH:MM NAME", NAME being what follows the last "/"
    (listfile_long() of system/core toolbox/ls.c, "%s %-8s %-8s %8lld %s %s"); a
    missing file gets perror(path), "PATH: No such file or directory", on stderr."""
    status = 0
    for path in paths:
        node = phone.lookup(cfg, path)
        if node is None or node.is_dir():
            out.err("%s: %s\n" % (path, ENOENT_TEXT))
            status = 1
            continue
        date = time.strftime("%Y-%m-%d %H:%M", time.gmtime(node.mtime))
        out.out("%s %-8s %-8s %8d %s %s\n" % (mode_string(node.mode), "system", "system", node.size, date,
                                               path.rsplit("/", 1)[-1]))
    return status


def mode_string(mode):
    """ls -l style permissions (mode_to_string() of toybox lib/lib.c)."""
    text = "d" if mode & 0o170000 == S_IFDIR else "-"
    for shift in (6, 3, 0):
        bits = (mode >> shift) & 7
        text += ("r" if bits & 4 else "-") + ("w" if bits & 2 else "-") + ("x" if bits & 1 else "-")
    return text


def stat_command(phone, cfg, args, out):
    """toybox `stat [-L] [-c FORMAT] FILE...` (toys/other/stat.c, Android 6.0 on): one
    line per file; a file that is missing gets perror_msg("'%s'") on stderr, "stat: 'NAME':
    No such file or directory", and the others are still shown."""
    fmt = ("  File: %N\n  Size: %s\t Blocks: %b\t IO Blocks: %B\t %F\n"
           "Device: %Dh/%dd\t Inode: %i\t Links: %h\t Device type: %t,%T\n"
           "Access: (%04a/%A)\tUid: (%5u/%8U)\tGid: (%5g/%8G)\n"
           "Access: %x\nModify: %y\nChange: %z")
    files = []
    i = 0
    while i < len(args):
        if args[i] == "-c" and i + 1 < len(args):
            fmt = args[i + 1]
            i += 1
        elif args[i].startswith("-c") and len(args[i]) > 2:
            fmt = args[i][2:]
        elif not args[i].startswith("-") or args[i] == "-":
            files.append(args[i])
        i += 1
    if not files:
        out.err("stat: Need 1 argument\n")  # the "<1" of its option string (lib/args.c)
        return 1
    status = 0
    for name in files:
        node = phone.lookup(cfg, name)
        if node is None:
            out.err("stat: '%s': %s\n" % (name, ENOENT_TEXT))
            status = 1
            continue
        out.out(stat_line(fmt, name, node) + "\n")
    return status


def stat_line(fmt, name, node):
    """The FORMAT of toybox stat filled in for one file: "%%" is "%", an unknown letter "?"."""
    when = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(node.mtime)) + ".000000000"
    is_dir = node.is_dir()
    values = {
        "a": "%o" % (node.mode & 0o7777), "A": mode_string(node.mode),
        "b": str((node.size + 511) // 512), "B": "512", "d": "64768", "D": "fd00",
        "f": "%x" % node.mode,
        "F": "directory" if is_dir else ("regular file" if node.size else "regular empty file"),
        "g": "1000", "G": "system", "h": "2" if is_dir else "1", "i": str(abs(hash(name)) % 100000),
        "m": "/data", "n": name, "N": "'%s'" % name, "o": "4096", "s": str(node.size),
        "t": "0", "T": "0", "u": "1000", "U": "system",
        "x": when, "X": str(node.mtime), "y": when, "Y": str(node.mtime), "z": when, "Z": str(node.mtime),
    }
    text = ""
    i = 0
    while i < len(fmt):
        if fmt[i] != "%" or i + 1 == len(fmt):
            text += fmt[i]
            i += 1
            continue
        if fmt[i + 1] == "%":
            text += "%"
            i += 2
            continue
        match = re.match(r"%([-#0 +']*)(\d*)(?:\.(\d+))?([A-Za-z])", fmt[i:])
        if not match:
            text += fmt[i]
            i += 1
            continue
        flags, width, _, letter = match.groups()
        value = values.get(letter, "?")
        if width:
            pad = "0" if "0" in flags and value.isdigit() else " "
            value = value.ljust(int(width)) if "-" in flags else value.rjust(int(width), pad)
        text += value
        i += match.end()
    return text


HELD_READ_LIMIT = 120  # seconds a held dd waits at most

DD_SUFFIXES = [("c", 1), ("w", 2), ("b", 512), ("kD", 1000), ("k", 1024), ("K", 1024),
               ("MD", 1000000), ("M", 1048576), ("GD", 1000000000), ("G", 1073741824)]


def dd_number(text):
    """strsuftoll() of toybox dd: a C number (0x.., 0..) and an optional unit suffix."""
    match = re.match(r"\s*(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)(.*)$", text)
    if not match:
        return None
    digits, suffix = match.groups()
    value = int(digits, 16) if digits[:2] in ("0x", "0X") else int(digits, 8 if digits.startswith("0") else 10)
    if suffix:
        factor = dict(DD_SUFFIXES).get(suffix)
        if factor is None:
            return None
        value *= factor
    return value


def human_readable(num):
    """human_readable(buf, num, HR_SPACE|HR_B) of toybox lib/lib.c: 3 digits and a unit."""
    snap = 0
    unit = 0
    while num > 999:
        snap = num
        num = (num + 512) // 1024
        unit += 1
    text = str(num)
    if unit and len(text) == 1:
        whole = snap // 1024
        text = "%d.%d" % (whole, (((snap - whole * 1024) * 100 + 50) // 1024) // 10)
    return text + " " + (" KMGTPE"[unit] if unit else "B")


def dd_command(phone, cfg, args, out):
    """`dd if=FILE [bs=N] [ibs=N] [obs=N] [skip=N] [count=N] [status=...]` to stdout: the
    data on stdout, the summary on stderr at the end. Android 6.0 on has toybox's dd
    (toys/pending/dd.c: status()); older phones the NetBSD one of system/core toolbox/dd.c
    (summary()). Operand errors are toybox's error_exit() texts."""
    started = time.monotonic()
    ibs = obs = 512
    bs = count = iname = None
    skip = 0
    show_records = show_xfer = True
    for arg in args:
        key, eq, value = arg.partition("=")
        if not eq:
            out.err("dd: unknown arg %s\n" % arg)
            return 1
        if key in ("bs", "ibs", "obs", "count", "skip", "seek"):
            number = dd_number(value)
            if number is None or (key in ("bs", "ibs", "obs") and number < 1):
                out.err("dd: invalid number '%s'\n" % value)
                return 1
            if key == "bs":
                bs = ibs = obs = number
            elif key == "ibs" and bs is None:
                ibs = number
            elif key == "obs" and bs is None:
                obs = number
            elif key == "count":
                count = number
            elif key == "skip":
                skip = number
        elif key == "if":
            iname = value
        elif key == "status":
            if value == "noxfer":
                show_xfer = False
            elif value == "none":
                show_xfer = show_records = False
            else:
                out.err("dd: unknown status '%s'\n" % value)
                return 1
        elif key not in ("of", "conv"):
            out.err("dd: unknown arg %s\n" % key)
            return 1
    data = b""
    if iname is not None:
        held_since = time.monotonic()
        while (iname in (phone.config.get().get("read_held") or [])
               and time.monotonic() - held_since < HELD_READ_LIMIT):
            time.sleep(0.05)
        node = phone.lookup(cfg, iname)
        if node is None:
            # xopenro() fails: perror_exit_raw(path) (toybox lib/xwrap.c).
            out.err("dd: %s: %s\n" % (iname, ENOENT_TEXT))
            return 1
        if node.is_dir():
            out.err("dd: %s: read error: %s\n" % (iname, EISDIR_TEXT))
            return 1
        start = skip * ibs
        data = phone.read(node, start, None if count is None else count * ibs) if start < node.size else b""
        phone.log.write({"event": "read", "path": iname, "bytes": len(data), "via": "dd"})
    out.raw(data)
    in_full, in_part = len(data) // ibs, int(len(data) % ibs != 0)
    if bs is not None:
        out_full, out_part = in_full, in_part  # each block read is written as it is
    else:
        out_full, out_part = len(data) // obs, int(len(data) % obs != 0)
    summary = ""
    if show_records:
        summary = "%d+%d records in\n%d+%d records out\n" % (in_full, in_part, out_full, out_part)
    seconds = max(time.monotonic() - started, 0.000001)
    if phone.sdk(cfg) < 23:
        ms = max(int(seconds * 1000), 1)
        summary += "%d bytes transferred in %d.%03d secs (%d bytes/sec)\n" % (
            len(data), ms // 1000, ms % 1000, len(data) * 1000 // ms)
    elif show_xfer:
        summary += "%d bytes (%s) copied, %f s, %s/s\n" % (
            len(data), human_readable(len(data)), seconds, human_readable(int(len(data) / seconds)))
    out.err(summary)
    return 0


def pm_install(phone, cfg, rest):
    args = [w for w in rest if w.startswith("-")]
    paths = [w for w in rest if not w.startswith("-")]
    path = paths[-1] if paths else None
    with phone.files_lock:
        pushed = phone.files.get(path) if path else None
    name = os.path.basename(path) if path else None
    answer = phone.install_answer(cfg, args, name, pushed.hash.hexdigest() if pushed else None, legacy_pm=True)
    if pushed is None:
        answer = "Failure [INSTALL_FAILED_INVALID_URI]" if path else "Error: no package specified"
    sleep_ms(cfg.get("install_delay_ms"))
    phone.log.write({
        "event": "install", "mode": "push", "args": args, "name": name, "path": path,
        "size": pushed.size if pushed else None,
        "sha256": pushed.hash.hexdigest() if pushed else None,
        "answer": answer,
    })
    return answer


# The install session commands of `pm` (cmds/pm Pm.java before 7.0) and of `cmd package`
# (PackageManagerShellCommand.java, frameworks/base services/core/java/com/android/server/pm).
SESSION_COMMANDS = ("install-create", "install-write", "install-commit", "install-abandon", "install-destroy")


class Session:
    """An install session: the flags it was created with and the splits written to it."""

    def __init__(self, mode, args):
        self.mode = mode  # "legacy" (pm) or "stream" (cmd package)
        self.args = args
        self.splits = []


class Split:
    def __init__(self, name):
        self.name = name
        self.size = 0
        self.hash = hashlib.sha256()

    def record(self):
        return {"name": self.name, "size": self.size, "sha256": self.hash.hexdigest()}


def session_command(phone, cfg, mode, command, args, out, data=None):
    """`pm install-create|install-write|install-commit|install-abandon` and the same of
    `cmd package`: adb install-multiple's steps (install_multiple_app() of system/core
    adb/client/adb_install.cpp). data: the split's bytes when install-write reads "-"."""
    if command == "install-create":
        kept = []
        i = 0
        while i < len(args):
            if args[i] == "-S" and i + 1 < len(args):
                i += 2  # the total size adb announces
                continue
            kept.append(args[i])
            i += 1
        with phone.files_lock:
            # allocateSessionIdLocked() of PackageInstallerService.java: a random positive int.
            session_id = random.randint(1, 2 ** 31 - 2)
            while session_id in phone.sessions:
                session_id = random.randint(1, 2 ** 31 - 2)
            phone.sessions[session_id] = Session(mode, kept)
        # runInstallCreate(), both tools: "NOTE: adb depends on parsing this string".
        out.out("Success: created install session [%d]\n" % session_id)
        return 0

    size = -1
    if command == "install-write":
        while args[:1] == ["-S"] and len(args) > 1:
            size = int(args[1]) if args[1].lstrip("-").isdigit() else -1
            args = args[2:]
    session = session_of(phone, args[:1])
    if session is None:
        return no_session(mode, args[0] if args else "", out)
    session_id = int(args[0])

    if command == "install-write":
        split = Split(args[1] if len(args) > 1 else "")
        path = args[2] if len(args) > 2 else "-"
        if path == "-":
            if mode == "stream" and size <= 0:
                # doWriteSplit() of PackageManagerShellCommand, on stderr.
                out.err("Error: must specify a APK size\n")
                return 1
            split.hash.update(data or b"")
            split.size = len(data or b"")
        else:
            with phone.files_lock:
                pushed = phone.files.get(phone_path(path))
            if pushed is None:
                return no_file(mode, path, out)
            split.hash = pushed.hash.copy()
            split.size = pushed.size
        with phone.files_lock:
            session.splits.append(split)
        # "Success: streamed " + bytes + " bytes" (Pm.runInstallWrite(); doWriteSplit()).
        out.out("Success: streamed %d bytes\n" % split.size)
        return 0

    with phone.files_lock:
        phone.sessions.pop(session_id, None)
    entry = {"event": "install-multiple", "args": session.args,
             "splits": [split.record() for split in session.splits], "mode": session.mode}
    if command in ("install-abandon", "install-destroy"):
        # runInstallAbandon() / doAbandonSession(): "Success" on stdout.
        phone.log.write(dict(entry, answer="", abandoned=True))
        out.out("Success\n")
        return 0

    # install-commit: "Success", or "Failure [" + EXTRA_STATUS_MESSAGE + "]" (doCommitSession();
    # Pm.runInstallCommit() prints the failure on stderr).
    answer = commit_answer(phone, cfg, session)
    sleep_ms(cfg.get("install_delay_ms"))
    phone.log.write(dict(entry, answer=answer))
    if answer.startswith("Success"):
        out.out(answer + "\n")
        return 0
    (out.err if session.mode == "legacy" else out.out)(answer + "\n")
    return 1


def session_of(phone, args):
    if not args or not args[0].isdigit():
        return None
    with phone.files_lock:
        return phone.sessions.get(int(args[0]))


def no_session(mode, session_id, out):
    """An unknown session: openSession() throws SecurityException("Caller has no access to
    session " + id) (PackageInstallerService.java). Pm.main() prints "Error: " + e; cmd's
    ShellCommand.exec() prints "Security exception: " + message, a blank line and the
    stack trace (its first line only here)."""
    text = "Caller has no access to session %s" % session_id
    if mode == "legacy":
        out.err("Error: java.lang.SecurityException: %s\n" % text)
        return 1
    out.err("Security exception: %s\n\njava.lang.SecurityException: %s\n" % (text, text))
    return 255


def no_file(mode, path, out):
    """install-write of a path with nothing there. Pm: new FileInputStream() throws
    FileNotFoundException(path + ": " + message of ErrnoException) (libcore IoBridge.open())
    and Pm.main() prints "Error: " + e. cmd: ShellCommand.openFileForSystem() prints its
    two lines (frameworks/base core/java/android/os/ShellCommand.java)."""
    if mode == "legacy":
        out.err("Error: java.io.FileNotFoundException: %s: open failed: ENOENT (%s)\n" % (path, ENOENT_TEXT))
        return 1
    out.err("Error: Unable to open file: %s\n" % path)
    if not path.startswith("/data/local/tmp/"):
        out.err("Consider using a file under /data/local/tmp/\n")
    return 255


def commit_answer(phone, cfg, session):
    """The commit's answer: -s and an install_sd_answer first, then the first split written
    that split_answers refuses (one refused split fails the whole session), then
    install_multiple_answer."""
    sd_answer = cfg.get("install_sd_answer")
    if sd_answer and "-s" in session.args:
        return str(sd_answer)
    refusals = cfg.get("split_answers") or {}
    for split in session.splits:
        if split.name in refusals:
            return str(refusals[split.name])
    for split in session.splits:
        failure = install_failure(phone, cfg, session.args, [split.name, split.hash.hexdigest()])
        if failure is not None:
            return failure
    return str(cfg.get("install_multiple_answer", "Success"))


def uninstall(phone, cfg, tool, rest, out, mode):
    """`pm uninstall [-k] [--user N] PKG` and `cmd package uninstall ...` (adb 29 sends the
    latter through `shell:` when the phone has `cmd`: uninstall_app_streamed() in
    system/core adb/client/adb_install.cpp)."""
    sdk = phone.sdk(cfg)
    # PackageManagerShellCommand.runUninstall() (frameworks/base services/core/java/com/
    # android/server/pm) answers on stdout; the older cmds/pm Pm.java on stderr.
    modern = tool == "cmd" or sdk >= 24
    say = out.out if modern or sdk < 21 else out.err
    args, user, package = [], None, None
    i = 0
    while i < len(rest):
        word = rest[i]
        if package is None and word.startswith("-"):
            args.append(word)
            if word in ("--user", "--versionCode") and i + 1 < len(rest):
                args.append(rest[i + 1])
                if word == "--user":
                    user = rest[i + 1]
                i += 1
            elif word != "-k":
                say("Error: Unknown option: %s\n" % word)
                return 1
        elif package is None:
            package = word
        i += 1
    if package is None:
        say("Error: package name not specified\n" if modern else "Error: no package specified\n")
        return 1
    if user in ("all", "-1"):
        user = None  # UserHandle.parseUserArg(): every user, as without --user
    elif user in ("current", "cur"):
        user = "0"
    app = next((a for a in phone.apps(cfg) if a.package == package), None)
    overrides = cfg.get("uninstall_by_package") or {}
    if package in overrides:
        answer = str(overrides[package])  # the phone refuses: the app stays
    elif sdk < 21 and tool == "pm":
        # The old Pm.java prints only whether deletePackage() succeeded.
        answer = "Success" if app else "Failure"
    elif user is not None:
        # Asked for one user: "not installed for N" from the shell command itself
        # (PackageManagerShellCommand.runUninstall; Pm.java of 5.x/6.x words it differently).
        if app:
            answer = "Success"
        elif modern:
            answer = "Failure [not installed for %s]" % user
        else:
            answer = "Failure - not installed for %s" % user
    elif app and not app.system:
        answer = "Success"
    else:
        # For every user: an unknown package (DeletePackageHelper.deletePackageX "Not removing
        # non-existent package") and a system app without updates ("Attempt to delete unknown
        # system package") both end in DELETE_FAILED_INTERNAL_ERROR, shown as
        # "Failure [" + PackageManager.deleteStatusToString(status) + "]".
        answer = "Failure [DELETE_FAILED_INTERNAL_ERROR]"
    if answer == "Success" and package not in overrides:
        phone.uninstall(package)
    phone.log.write({"event": "uninstall", "package": package, "args": args, "answer": answer,
                     "mode": mode, "command": tool})
    (out.out if answer == "Success" else say)(answer + "\n")
    return 0 if answer == "Success" else 1


def list_packages(phone, cfg, rest, out):
    """`pm list packages [-f] [-3] [-s] [FILTER]`: "package:" + (sourceDir + "=" with -f)
    + name, a line each (runListPackages() of PackageManagerShellCommand.java, and of
    the older cmds/pm Pm.java). A path holding "=" (Android 11's ~~...== folders) is
    printed as it is."""
    show_path = third_party = system_only = False
    name_filter = None
    i = 0
    while i < len(rest):
        word = rest[i]
        if word.startswith("-") and name_filter is None:
            if word == "-f":
                show_path = True
            elif word == "-3":
                third_party = True
            elif word == "-s":
                system_only = True
            elif word in ("--user", "--uid"):
                i += 1
            elif word not in ("-d", "-e", "-a", "-i", "-l", "-U", "-u"):
                out.out("Error: Unknown option: %s\n" % word)
                return 255
        elif name_filter is None:
            name_filter = word
        i += 1
    for app in phone.apps(cfg):
        if name_filter is not None and name_filter not in app.package:
            continue
        if (third_party and app.system) or (system_only and not app.system):
            continue
        out.out("package:%s%s\n" % (app.path + "=" if show_path else "", app.package))
    return 0


def package_path(phone, cfg, rest, out):
    """`pm path [--user N] NAME`: "package:" + sourceDir, then "package:" + each of
    splitSourceDirs, a line each; nothing and status 1 when the package is not there
    (displayPackageFilePath() of PackageManagerShellCommand.java, and of cmds/pm Pm.java)."""
    if rest[:1] == ["--user"]:
        rest = rest[2:]
    if not rest:
        out.err("Error: no package specified\n")
        return 1
    for app in phone.apps(cfg):
        if app.package == rest[0]:
            out.out("".join("package:%s\n" % apk_path for apk_path, _ in app.files()))
            return 0
    return 1


def list_packages_with_versions(phone, cfg, rest, out):
    """`pm list packages --show-versioncode` (Android 9 on; older ones refuse the
    option as any unknown one): " versionCode:" and the version code after each
    name (runListPackages() of PackageManagerShellCommand.java)."""
    listed = Output(cfg)
    status = list_packages(phone, cfg, [w for w in rest if w != "--show-versioncode"], listed)
    codes = {app.package: app.version_code for app in phone.apps(cfg)}
    for fd, piece in listed.pieces:
        for line in piece.decode("utf-8").splitlines():
            name = line[len("package:"):].rsplit("=", 1)[-1] if line.startswith("package:") else None
            out.out(line + (" versionCode:%d" % codes[name] if name in codes else "") + "\n")
    return status


def dumpsys_package(phone, cfg, args, out):
    """`dumpsys package NAME`: the tables before the packages, then under "Packages:"
    the package's section as dumpPackageLPr() of frameworks/base services/core/java/
    com/android/server/pm/Settings.java prints it (here its first lines only). A
    package that is not installed gets no section."""
    name = args[0] if args else ""
    out.out("Activity Resolver Table:\n  Non-Data Actions:\n\n")
    for app in phone.apps(cfg):
        if app.package != name:
            continue
        out.out("Packages:\n"
                "  Package [%s] (4f2a9c1):\n"
                "    userId=10087\n"
                "    pkg=Package{8d3e5b2 %s}\n"
                "    codePath=%s\n"
                "    versionCode=%d minSdk=8 targetSdk=26\n"
                "    versionName=1.0\n" % (app.package, app.package, posixpath.dirname(app.path), app.version_code))
    return 0


WLAN_INDEX = 24
WLAN_MAC = "0a:1b:2c:3d:4e:5f"  # a randomized (locally administered) MAC, as phones use for WiFi


def link_local(mac):
    """The fe80:: address a MAC gives by EUI-64."""
    b = bytes(int(x, 16) for x in mac.split(":"))
    eui = bytes([b[0] ^ 0x02]) + b[1:3] + b"\xff\xfe" + b[3:6]
    return str(ipaddress.IPv6Address(b"\xfe\x80" + b"\0" * 6 + eui))


def ip_interfaces(cfg):
    """(name, index, head line, link line, [(family, address line)]) of the phone's links."""
    lft = "       valid_lft forever preferred_lft forever\n"
    links = [("lo", 1, "<LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN",
              "link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00",
              [("inet", "    inet 127.0.0.1/8 scope host lo\n" + lft),
               ("inet6", "    inet6 ::1/128 scope host \n" + lft)])]
    if cfg.get("wifi_iface", True) is False:
        return links
    wifi = wifi_network(cfg)
    if wifi is None:
        head, addrs = "<BROADCAST,MULTICAST> mtu 1500 qdisc mq state DOWN", []
    else:
        head = "<BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc mq state UP"
        addrs = [("inet", "    inet %s/%d brd %s scope global wlan0\n"
                  % (wifi.ip, wifi.network.prefixlen, wifi.network.broadcast_address) + lft),
                 ("inet6", "    inet6 %s/64 scope link \n" % link_local(WLAN_MAC) + lft)]
    links.append(("wlan0", WLAN_INDEX, head, "link/ether %s brd ff:ff:ff:ff:ff:ff" % WLAN_MAC, addrs))
    return links


def wifi_network(cfg):
    address = str(cfg.get("wifi_ip", "192.168.1.23") or "")
    if not address:
        return None
    try:
        return ipaddress.IPv4Interface(address if "/" in address else address + "/24")
    except ValueError:
        return None


def ip_command(cfg, args):
    """Android's `ip` (iproute2): `ip [-f FAMILY|-4|-6] addr [show] [dev] IFACE` and `ip route`."""
    family = None
    words = []
    i = 0
    while i < len(args):
        if args[i] in ("-f", "-family") and i + 1 < len(args):
            family = args[i + 1]
            i += 2
            continue
        if args[i] in ("-4", "-6"):
            family = "inet" if args[i] == "-4" else "inet6"
        elif not args[i].startswith("-"):
            words.append(args[i])
        i += 1
    obj = words[0] if words else ""
    rest = [w for w in words[1:] if w not in ("show", "list", "lst", "dev")]
    if obj and "address".startswith(obj):
        # Lines as print_linkinfo() and print_addrinfo() print them (iproute2 ip/ipaddress.c).
        links = ip_interfaces(cfg)
        if rest:
            links = [link for link in links if link[0] == rest[0]]
            if not links:
                return 'Device "%s" does not exist.\n' % rest[0]
        text = ""
        for name, index, head, link, addrs in links:
            shown = [line for fam, line in addrs if family in (None, fam)]
            if family is not None and not shown:
                continue  # with a family, links without such addresses are left out
            text += "%d: %s: %s group default qlen 1000\n" % (index, name, head)
            if family is None:
                text += "    " + link + "\n"
            text += "".join(shown)
        return text
    if obj and "route".startswith(obj):
        # The kernel's route to the WiFi subnet in the main table, as print_route()
        # prints it (iproute2 ip/iproute.c); Android keeps its default routes in per-network tables.
        wifi = wifi_network(cfg) if cfg.get("wifi_iface", True) is not False else None
        if wifi is None or family == "inet6":
            return ""
        return "%s dev wlan0 proto kernel scope link src %s \n" % (wifi.network, wifi.ip)
    # do_cmd() of iproute2 ip/ip.c.
    return 'Object "%s" is unknown, try "ip help".\n' % obj


class StreamInstall(Stream):
    """`exec:cmd package 'install' FLAGS -S SIZE`: the package bytes follow on the stream."""

    def __init__(self, conn, local_id, remote_id, words, cfg):
        super().__init__(conn, local_id, remote_id)
        self.cfg = cfg
        self.args = []
        self.expected = 0
        i = 0
        while i < len(words):
            if words[i] == "-S" and i + 1 < len(words):
                self.expected = int(words[i + 1])
                i += 2
                continue
            self.args.append(words[i])
            i += 1
        self.size = 0
        self.hash = hashlib.sha256()
        self.answered = False

    def start(self):
        if self.expected == 0:
            self.finish()

    def on_data(self, data):
        if self.answered:
            return
        self.hash.update(data)
        self.size += len(data)
        if self.size >= self.expected:
            self.finish()

    def finish(self):
        self.answered = True
        if self.cfg.get("install_delay_ms"):
            threading.Thread(target=self.respond, daemon=True).start()
        else:
            self.respond()

    def respond(self):
        phone = self.conn.phone
        args = [a for a in self.args if a.startswith("-")]
        answer = phone.install_answer(self.cfg, args, None, self.hash.hexdigest())
        sleep_ms(self.cfg.get("install_delay_ms"))
        phone.log.write({
            "event": "install", "mode": "stream", "args": args, "name": None, "path": None,
            "size": self.size, "sha256": self.hash.hexdigest(), "answer": answer,
        })
        with self.conn.lock:
            try:
                self.write((answer + "\n").encode("utf-8"))
                self.close()
            except OSError:
                pass  # adb went away meanwhile


def session_write(words):
    """(mode, arguments) of an install-write that reads the split from standard input
    ("-" for its path), as adb install-multiple sends it; None for other commands."""
    if words[:2] == ["pm", "install-write"]:
        mode, args = "legacy", words[2:]
    elif words[:3] == ["cmd", "package", "install-write"]:
        mode, args = "stream", words[3:]
    else:
        return None
    return (mode, args) if args[-1:] == ["-"] else None


class SessionWrite(Stream):
    """`exec:pm install-write -S SIZE ID NAME -` (or `cmd package`): SIZE bytes of one
    split arrive on the stream, then the phone answers and closes."""

    def __init__(self, conn, local_id, remote_id, mode, args, cfg):
        super().__init__(conn, local_id, remote_id)
        self.mode = mode
        self.args = args
        self.cfg = cfg
        self.expected = 0
        if args[:1] == ["-S"] and len(args) > 1 and args[1].isdigit():
            self.expected = int(args[1])
        self.data = bytearray()
        self.answered = False

    def start(self):
        if self.expected <= 0:
            self.finish()

    def on_data(self, data):
        if self.answered:
            return
        self.data += data
        if len(self.data) >= self.expected:
            self.finish()

    def finish(self):
        self.answered = True
        out = Output(dict(self.cfg, crlf=False))
        session_command(self.conn.phone, self.cfg, self.mode, "install-write", self.args, out,
                        bytes(self.data[:self.expected]))
        # exec: has one stream: stderr goes there too (adb daemon/shell_service.cpp).
        self.write(b"".join(piece for _, piece in out.pieces))
        self.close()


S_IFDIR = 0o040000
S_IFREG = 0o100000
SYNC_DATA_MAX = 64 * 1024
KNOWN_DIRS = {"/", "/data", "/data/local", "/data/local/tmp", "/data/app", "/sdcard",
              "/sdcard/tmp", "/storage", "/storage/emulated", "/storage/emulated/0"}


class SyncStream(Stream):
    """The file service: STAT/LIST/SEND/RECV/QUIT requests, 8-byte headers."""

    def __init__(self, conn, local_id, remote_id):
        super().__init__(conn, local_id, remote_id)
        self.buf = bytearray()
        self.sending = None  # PushedFile while a SEND runs
        self.data_left = 0   # bytes of the current DATA block still to come
        self.unplug_when_sent = False  # pull_unplugged: the cable goes once the bytes are out

    def on_data(self, data):
        self.buf += data
        self.parse()

    def pump(self):
        super().pump()
        if self.unplug_when_sent and self.can_send and not self.queue:
            self.unplug_when_sent = False
            self.conn.unplug()

    def stat(self, path):
        """The phone's Node at path, or None."""
        return self.conn.phone.lookup(self.conn.phone.config.get(), path)

    def parse(self):
        buf = self.buf
        pos = 0
        out = []
        while not self.closing:
            if self.data_left:
                take = min(self.data_left, len(buf) - pos)
                if take == 0:
                    break
                self.sending.hash.update(memoryview(buf)[pos:pos + take])
                self.sending.size += take
                self.data_left -= take
                pos += take
                continue
            if len(buf) - pos < 8:
                break
            ident = bytes(buf[pos:pos + 4])
            (length,) = struct.unpack_from("<I", buf, pos + 4)
            if self.sending is not None:
                if ident == b"DATA":
                    pos += 8
                    self.data_left = length
                    continue
                if ident == b"DONE":
                    pos += 8
                    done = self.sending
                    self.sending = None
                    with self.conn.phone.files_lock:
                        self.conn.phone.files[done.path] = done
                    self.conn.phone.log.write({"event": "push", "path": done.path, "size": done.size,
                                               "sha256": done.hash.hexdigest()})
                    out.append(b"OKAY" + struct.pack("<I", 0))
                    continue
                out.append(self.fail("unexpected %r during SEND" % ident))
                break
            if ident == b"QUIT":
                pos += 8
                self.closing = True
                break
            if len(buf) - pos < 8 + length:
                break
            arg = bytes(buf[pos + 8:pos + 8 + length]).decode("utf-8", "replace")
            pos += 8 + length
            if ident == b"STAT":
                st = self.stat(arg)
                out.append(b"STAT" + struct.pack("<III", st.mode if st else 0, st.size if st else 0,
                                                 st.mtime if st else 0))
            elif ident in (b"STA2", b"LST2"):
                st = self.stat(arg)
                if st:
                    out.append(ident + struct.pack("<IQQIIIIQqqq", 0, 1, 1, st.mode, 1, 0, 0,
                                                   st.size, st.mtime, st.mtime, st.mtime))
                else:
                    out.append(ident + struct.pack("<IQQIIIIQqqq", 2, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0))  # ENOENT
            elif ident == b"LIST":
                for name, node in self.conn.phone.entries(arg):
                    name = name.encode("utf-8")
                    out.append(b"DENT" + struct.pack("<IIII", node.mode, node.size, node.mtime, len(name)) + name)
                out.append(b"DONE" + struct.pack("<IIII", 0, 0, 0, 0))
            elif ident == b"SEND":
                path = arg.rsplit(",", 1)[0] if "," in arg else arg
                self.conn.phone.make_parents(path)
                self.sending = PushedFile(path)
            elif ident == b"RECV":
                st = self.stat(arg)
                if st is not None and st.file:
                    out.append(self.recv(arg, st))
                else:
                    out.append(self.fail("remote object '%s' does not exist" % arg))
            else:
                out.append(self.fail("unknown sync request %r" % ident))
                break
        del buf[:pos]
        if out:
            self.write(b"".join(out))
        if self.closing:
            self.close()

    def recv(self, path, node):
        """A file's content as do_recv() sends it: DATA blocks of at most SYNC_DATA_MAX
        (64 KiB) bytes, then DONE (system/core adb/daemon/file_sync_service.cpp,
        adb/file_sync_protocol.h)."""
        data = self.conn.phone.read(node)
        broken = (self.conn.phone.config.get().get("pull_broken") or {}).get(path)
        if broken is not None:
            data = data[:broken]
        grown = (self.conn.phone.config.get().get("pull_grown") or {}).get(path)
        if grown:
            data += b"\0" * grown
        blocks = [b"DATA" + struct.pack("<I", len(data[i:i + SYNC_DATA_MAX])) + data[i:i + SYNC_DATA_MAX]
                  for i in range(0, len(data), SYNC_DATA_MAX)]
        self.conn.phone.log.write({"event": "read", "path": path, "bytes": len(data), "via": "pull"})
        unplugged = (self.conn.phone.config.get().get("pull_unplugged") or {}).get(path)
        if unplugged is not None:
            self.unplug_when_sent = True
            return b"".join(blocks[:max(1, unplugged // SYNC_DATA_MAX)])
        if path in (self.conn.phone.config.get().get("pull_held") or []):
            threading.Thread(target=self.release_held, args=(path,), daemon=True).start()
            return b"".join(blocks)
        if broken is not None:
            return b"".join(blocks) + self.fail("read failed: I/O error")
        return b"".join(blocks) + b"DONE" + struct.pack("<I", 0)

    def release_held(self, path):
        """The rest of a held RECV: a read error once the path is no longer held."""
        held_since = time.monotonic()
        while (path in (self.conn.phone.config.get().get("pull_held") or [])
               and time.monotonic() - held_since < HELD_READ_LIMIT):
            time.sleep(0.05)
        with self.conn.lock:
            try:
                self.write(self.fail("read failed: I/O error"))
                self.close()
            except OSError:
                pass  # adb went away meanwhile

    def fail(self, message):
        data = message.encode("utf-8")
        self.closing = True
        return b"FAIL" + struct.pack("<I", len(data)) + data


class Connection:
    def __init__(self, phone, sock):
        self.phone = phone
        self.sock = sock
        self.rfile = sock.makefile("rb", buffering=1 << 20)
        self.streams = {}
        self.lock = threading.RLock()  # services that pause answer from their own thread
        self.next_id = 1
        self.peer_max = 256 * 1024
        self.online = False       # handshake complete: services may be opened
        self.waiting_user = False  # the public key arrived; the user has not answered
        self.ended = False

    def unplug(self):
        """The cable pulled: the connection ends without a word, as USB's does."""
        self.phone.unplugged = True
        self.phone.log.write({"event": "unplugged"})
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def send(self, command, arg0, arg1, payload=b""):
        header = HEADER.pack(command, arg0, arg1, len(payload), sum(payload) & 0xFFFFFFFF,
                             command ^ 0xFFFFFFFF)
        self.sock.sendall(header + payload if len(payload) < 65536 else header)
        if len(payload) >= 65536:
            self.sock.sendall(payload)

    def read_packet(self):
        header = self.rfile.read(HEADER.size)
        if len(header) < HEADER.size:
            return None
        command, arg0, arg1, length, _check, magic = HEADER.unpack(header)
        if magic != command ^ 0xFFFFFFFF:
            raise ValueError("bad magic")
        payload = self.rfile.read(length) if length else b""
        if len(payload) < length:
            return None
        return command, arg0, arg1, payload

    def run(self):
        try:
            while True:
                packet = self.read_packet()
                if packet is None:
                    break
                if packet[0] == A_WRTE:
                    self.take_time(len(packet[3]))
                with self.lock:
                    self.handle(*packet)
        except (OSError, ValueError) as e:
            if self.phone.trace:
                print("fake_phone: connection ended: %s" % e, file=sys.stderr)
        finally:
            self.ended = True
            try:
                self.sock.close()
            except OSError:
                pass

    def take_time(self, length):
        """A slow link: the bytes arrive at link_bytes_per_s (outside the lock, so
        answers of other streams still go out meanwhile)."""
        rate = self.phone.config.get().get("link_bytes_per_s") or 0
        if rate > 0:
            time.sleep(length / float(rate))

    def go_online(self, cfg):
        self.online = True
        self.phone.log.write({"event": "connect"})
        self.send(A_CNXN, A_VERSION, MAX_PAYLOAD, self.phone.banner(cfg).encode("utf-8"))

    def ask_signature(self):
        # AUTH(TOKEN, 0, 20 random bytes): send_auth_request() of adbd (system/core adb/daemon/auth.cpp).
        self.phone.log.write({"event": "auth", "step": "token"})
        self.send(A_AUTH, ADB_AUTH_TOKEN, 0, os.urandom(TOKEN_SIZE))

    def wait_for_user(self):
        """The phone shows "Allow USB debugging?": the handshake completes once the test accepts."""
        while not self.ended:
            time.sleep(0.05)
            cfg = self.phone.config.get()
            if cfg.get("auth", "none") in ("accepted", "none"):
                with self.lock:
                    if not self.online and not self.ended:
                        self.phone.log.write({"event": "auth", "step": "accepted"})
                        try:
                            self.go_online(cfg)
                        except OSError:
                            pass
                return

    def handle(self, command, arg0, arg1, payload):
        phone = self.phone
        cfg = phone.config.get()
        if cfg.get("silent"):
            return  # takes the bytes, never answers
        if command == A_CNXN:
            self.peer_max = max(4096, min(arg1 or MAX_PAYLOAD, MAX_PAYLOAD))
            for stream in list(self.streams.values()):
                stream.on_peer_closed()
            self.streams.clear()
            self.online = False
            # A secure phone (ro.adb.secure=1) answers CNXN with AUTH; others with CNXN
            # (handle_new_connection(), system/core adb/adb.cpp).
            if cfg.get("auth", "none") in ("pending", "accepted"):
                self.ask_signature()
            else:
                self.go_online(cfg)
        elif command == A_AUTH:
            if self.online:
                return
            accepted = cfg.get("auth", "none") in ("accepted", "none")
            if arg0 == ADB_AUTH_SIGNATURE:
                # A known key's signature completes the handshake; otherwise a new token
                # (handle_packet() A_AUTH, system/core adb/adb.cpp).
                if accepted:
                    self.go_online(cfg)
                else:
                    self.ask_signature()
            elif arg0 == ADB_AUTH_RSAPUBLICKEY:
                phone.log.write({"event": "auth", "step": "publickey"})
                if accepted:
                    self.go_online(cfg)
                elif not self.waiting_user:
                    self.waiting_user = True
                    threading.Thread(target=self.wait_for_user, daemon=True).start()
        elif not self.online:
            return  # adbd takes no service before the handshake
        elif command == A_OPEN:
            service = payload.rstrip(b"\0").decode("utf-8", "replace")
            if phone.trace:
                print("fake_phone: open %r" % service, file=sys.stderr)
            phone.log.write({"event": "open", "service": service})
            self.open_service(arg0, service)
        elif command == A_WRTE:
            stream = self.streams.get(arg1)
            if stream is None:
                self.send(A_CLSE, 0, arg0)
                return
            self.send(A_OKAY, arg1, arg0)
            stream.on_data(payload)
        elif command == A_OKAY:
            stream = self.streams.get(arg1)
            if stream is not None:
                stream.on_okay()
        elif command == A_CLSE:
            stream = self.streams.pop(arg1, None)
            if stream is not None:
                stream.on_peer_closed()
        # STLS and SYNC are never asked for by this phone: ignored.

    def open_service(self, remote_id, service):
        cfg = self.phone.config.get()
        local_id = self.next_id
        self.next_id += 1
        kind, _, rest = service.partition(":")
        stream = None
        if kind == "shell":
            stream = ShellStream(self, local_id, remote_id, rest, cfg)
        elif kind == "sync":
            stream = SyncStream(self, local_id, remote_id)
        elif kind == "exec":
            try:
                words = shlex.split(rest)
            except ValueError:
                words = rest.split()
            write = session_write(words)
            if words[:3] == ["cmd", "package", "install"]:
                stream = StreamInstall(self, local_id, remote_id, words[3:], cfg)
            elif write is not None:
                stream = SessionWrite(self, local_id, remote_id, write[0], write[1], cfg)
            else:
                # exec: is a raw channel: no pty, so no CR LF. adbd runs it through
                # /system/bin/sh -c all the same (adb daemon/services.cpp, shell_service.cpp).
                stream = ShellStream(self, local_id, remote_id, rest, dict(cfg, crlf=False), "exec")
        elif kind == "tcpip":
            stream = self.tcpip(local_id, remote_id, rest)
        if stream is None:
            self.send(A_CLSE, 0, remote_id)  # refused: unknown service
            return
        self.send(A_OKAY, local_id, remote_id)
        self.streams[local_id] = stream
        stream.start()


    def tcpip(self, local_id, remote_id, arg):
        """adbd's `tcpip:PORT`: answers, then takes connections on the port as well."""
        match = re.match(r"\s*[-+]?\d+", arg)
        if not match:
            return None  # sscanf("%d") fails: adbd refuses the service
        port = int(match.group())
        if port <= 0:
            # restart_tcp_service() (system/core adb/daemon/restart_service.cpp; the service
            # name is parsed in adb/daemon/services.cpp).
            return TextStream(self, local_id, remote_id, "invalid port %d\n" % port)
        refused = port in EMULATOR_PORTS or port > 65535
        if not refused:
            refused = not self.phone.listen_also(port)
        entry = {"event": "tcpip", "port": port}
        if refused:
            entry["refused"] = True
        self.phone.log.write(entry)
        return TextStream(self, local_id, remote_id, "restarting in TCP mode port: %d\n" % port)


class TextStream(Stream):
    """A service that prints a text and closes."""

    def __init__(self, conn, local_id, remote_id, text):
        super().__init__(conn, local_id, remote_id)
        self.text = text

    def start(self):
        self.write(self.text.encode("utf-8"))
        self.close()


def serve(phone, server):
    while True:
        sock, _ = server.accept()
        if phone.is_unplugged():
            sock.close()  # no phone on the other end
            continue
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=Connection(phone, sock).run, daemon=True).start()


def listen(port):
    for _ in range(50):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", port))
        if port == 0 and sock.getsockname()[1] in EMULATOR_PORTS:
            sock.close()
            continue
        sock.listen(16)
        return sock
    raise OSError("no free port outside the emulator range")


def write_port_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description="Simulated Android phone (ADB device side)")
    parser.add_argument("--config", required=True)
    parser.add_argument("--log", default="")
    parser.add_argument("--port-file", default="")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--trace", action="store_true", help="print each service opened on stderr")
    opts = parser.parse_args()

    if opts.port in EMULATOR_PORTS:
        parser.error("ports 5555..5585 belong to emulators")

    server = listen(opts.port)
    port = server.getsockname()[1]
    phone = Phone(Config(opts.config), Log(opts.log, stamped=True), opts.trace)

    end_by_itself(opts.lifetime)

    if opts.port_file:
        write_port_file(opts.port_file, port)
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()

    phone.ports.add(port)
    serve(phone, server)


if __name__ == "__main__":
    main()
