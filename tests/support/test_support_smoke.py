#!/usr/bin/env python3
"""End-to-end check of the test helpers with the real adb and a real HTTP client.

Run: python3 tests/support/test_support_smoke.py [-v]

Starts a test-only adb server (own port, own HOME), the simulated phone and the
catalogue stand-in, drives them with the real `adb`, and checks that nothing is
left running afterwards. It prints how long one `adb install` of 1 MB takes.
"""

import hashlib
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from server_common import read_log

HERE = os.path.dirname(os.path.abspath(__file__))
ADB = shutil.which("adb") or "/usr/bin/adb"
AAPT = shutil.which("aapt")
FRAMEWORK = "/usr/share/android-framework-res/framework-res.apk"


def free_port():
    while True:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port != 5037 and not 5554 <= port <= 5585:
            return port


def start_script(name, tmp, stem):
    proc = subprocess.Popen(
        [sys.executable, os.path.join(HERE, name), "--config", os.path.join(tmp, stem + ".json"),
         "--log", os.path.join(tmp, stem + ".jsonl"), "--port-file", os.path.join(tmp, stem + ".port"),
         "--lifetime", "120"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(proc.stdout.readline())
    return proc, port


class AdbSmoke(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vestrel-smoke-")
        cls.config = {"listing": [], "crlf": False, "install_default": "Success"}
        cls.write_config()
        cls.phone, cls.phone_port = start_script("fake_phone.py", cls.tmp, "phone")
        cls.server_port = free_port()
        home = os.path.join(cls.tmp, "home")
        os.mkdir(home)
        cls.env = dict(os.environ, ANDROID_ADB_SERVER_PORT=str(cls.server_port))
        server_env = dict(cls.env, HOME=home, ADB_EMU="0", ADB_USB="0", ADB_MDNS="0")
        cls.server = subprocess.Popen([ADB, "-P", str(cls.server_port), "nodaemon", "server"],
                                      env=server_env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", cls.server_port), 0.2).close()
                break
            except OSError:
                time.sleep(0.02)
        cls.serial = "127.0.0.1:%d" % cls.phone_port
        cls.adb("connect", cls.serial)

    @classmethod
    def tearDownClass(cls):
        cls.adb("kill-server")
        cls.phone.stdin.close()
        cls.phone.stdout.close()
        for proc in (cls.server, cls.phone):
            try:
                proc.wait(3)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(cls.tmp, ignore_errors=True)
        # Nothing of ours is left running.
        assert cls.server.poll() is not None and cls.phone.poll() is not None

    @classmethod
    def write_config(cls):
        path = os.path.join(cls.tmp, "phone.json")
        with open(path + ".tmp", "w") as f:
            json.dump(cls.config, f)
        os.replace(path + ".tmp", path)

    @classmethod
    def adb(cls, *args):
        return subprocess.run([ADB] + list(args), env=cls.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=30)

    def installs(self):
        return [e for e in read_log(os.path.join(self.tmp, "phone.jsonl")) if e["event"] == "install"]

    def make_file(self, name, size):
        path = os.path.join(self.tmp, name)
        data = os.urandom(size)
        with open(path, "wb") as f:
            f.write(data)
        return path, hashlib.sha256(data).hexdigest()

    def test_1_devices(self):
        out = self.adb("devices").stdout.decode()
        self.assertIn(self.serial + "\tdevice", out)

    def test_2_listing(self):
        for crlf, eol in ((False, b"\n"), (True, b"\r\n")):
            self.config.update(listing=["com.a-1.apk", "com.b-12.apk"], crlf=crlf)
            self.write_config()
            out = self.adb("shell", "ls", "data/app").stdout
            self.assertEqual(out, b"com.a-1.apk" + eol + b"com.b-12.apk" + eol)

    def test_3_install(self):
        path, digest = self.make_file("big app.apk", 1024 * 1024)
        self.config.update(install_default="Success", install_by_name={}, crlf=False)
        self.config.pop("install_sd_answer", None)
        self.write_config()
        before = len(self.installs())
        times = []
        for _ in range(5):
            start = time.perf_counter()
            r = self.adb("install", path)
            times.append(time.perf_counter() - start)
            self.assertIn(b"Success", r.stdout)
        print("\n  adb install of 1 MiB: best %.1f ms, median %.1f ms"
              % (min(times) * 1000, sorted(times)[2] * 1000), file=sys.stderr)
        r = self.adb("install", "-s", "-r", path)
        self.assertIn(b"Success", r.stdout)
        log = self.installs()[before:]
        self.assertEqual([e["args"] for e in log], [[]] * 5 + [["-s", "-r"]])
        for e in log:
            self.assertEqual((e["name"], e["size"], e["sha256"]), ("big app.apk", 1024 * 1024, digest))

    def test_4_failures(self):
        path, _ = self.make_file("x.apk", 1000)
        self.config.update(install_by_name={"x.apk": "Failure [INSTALL_FAILED_ALREADY_EXISTS: x]"},
                           install_sd_answer="Unknown option -s")
        self.write_config()
        r = self.adb("install", "-r", path)
        self.assertIn(b"Failure [INSTALL_FAILED_ALREADY_EXISTS: x]", r.stdout)
        self.assertNotIn(b"Success", r.stdout + r.stderr)
        r = self.adb("install", "-s", "-r", path)
        self.assertIn(b"Unknown option -s", r.stdout)

    @unittest.skipUnless(AAPT and os.path.exists(FRAMEWORK), "aapt not installed")
    def test_5_real_apk(self):
        src = os.path.join(self.tmp, "apk")
        os.mkdir(src)
        with open(os.path.join(src, "AndroidManifest.xml"), "w") as f:
            f.write('<manifest xmlns:android="http://schemas.android.com/apk/res/android" '
                    'package="com.vestrel.smoke"><application android:label="Smoke"/></manifest>')
        apk = os.path.join(src, "smoke.apk")
        subprocess.run([AAPT, "package", "-f", "-M", os.path.join(src, "AndroidManifest.xml"),
                        "-I", FRAMEWORK, "-F", apk], check=True, capture_output=True)
        self.config.update(install_by_name={}, install_default="Success")
        self.config.pop("install_sd_answer", None)
        self.write_config()
        r = self.adb("install", apk)
        self.assertIn(b"Success", r.stdout)
        with open(apk, "rb") as f:
            self.assertEqual(self.installs()[-1]["sha256"], hashlib.sha256(f.read()).hexdigest())

    def test_6_connect_refused(self):
        r = self.adb("connect", "127.0.0.1:%d" % free_port())
        self.assertEqual(r.returncode, 0)  # adb reports the failure in text only
        self.assertIn(b"failed to connect", r.stdout + r.stderr)


class CatalogueSmoke(unittest.TestCase):
    def test_pages_and_log(self):
        tmp = tempfile.mkdtemp(prefix="vestrel-smoke-")
        try:
            with open(os.path.join(tmp, "cat.json"), "w") as f:
                json.dump({"delay_ms": 200, "pages": {
                    "/app/com.a": {"body": "<p>Тест</p>", "set_cookie": "sid=1"},
                    "/app/com.r": {"status": 302, "location": "http://127.0.0.1:1/"}}}, f)
            proc, port = start_script("catalogue_server.py", tmp, "cat")
            try:
                def get(path, headers=None):
                    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                    c.request("GET", path, headers=headers or {})
                    try:
                        r = c.getresponse()
                        return r.status, dict(r.getheaders()), r.read()
                    finally:
                        c.close()
                status, headers, body = get("/app/com.a", {"User-Agent": "UA", "Cookie": "sid=1"})
                self.assertEqual((status, body.decode()), (200, "<p>Тест</p>"))
                self.assertEqual(headers["Set-Cookie"], "sid=1")
                self.assertEqual(get("/app/com.r")[0], 302)
                self.assertEqual(get("/nothing")[0], 404)
                log = read_log(os.path.join(tmp, "cat.jsonl"))
                self.assertEqual([e["path"] for e in log], ["/app/com.a", "/app/com.r", "/nothing"])
                self.assertIn(["User-Agent", "UA"], log[0]["headers"])
            finally:
                proc.stdin.close()
                proc.stdout.close()
                proc.wait(3)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
