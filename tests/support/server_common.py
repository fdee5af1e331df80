"""What the test servers share: a JSON configuration the test rewrites while the
server runs, a JSON-lines log the test reads, and ending by themselves."""

import json
import os
import sys
import threading
import time


class Config:
    """The JSON configuration, read again whenever the file changes."""

    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        self._stamp = None
        self._data = {}

    def get(self):
        with self._lock:
            try:
                st = os.stat(self.path)
                stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
            except OSError:
                return self._data
            if stamp != self._stamp:
                try:
                    with open(self.path, "rb") as f:
                        data = json.loads(f.read().decode("utf-8") or "{}")
                    if isinstance(data, dict):
                        self._data = data
                        self._stamp = stamp
                except (OSError, ValueError):
                    pass  # half-written file: keep the last good one
            return self._data


class Log:
    """One JSON object a line, flushed at once so the test sees it."""

    def __init__(self, path, stamped=False):
        self._lock = threading.Lock()
        self._stamped = stamped
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, entry):
        if not self._file:
            return
        if self._stamped:
            entry = dict(entry, time=round(time.time(), 3))
        line = json.dumps(entry, ensure_ascii=False)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


def read_log(path):
    """The objects of a JSON-lines log, in order; a half-written last line is left out."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            if isinstance(entry, dict):
                entries.append(entry)
    return entries


def _watch_stdin():
    try:
        while sys.stdin.buffer.read(65536):
            pass
    except (OSError, ValueError):
        pass
    os._exit(0)


def end_by_itself(lifetime):
    """Ends the process when the test closes its stdin (or dies) or after lifetime seconds."""
    threading.Thread(target=_watch_stdin, daemon=True).start()
    timer = threading.Timer(lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
