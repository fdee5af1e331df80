#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: its files, the
# desktop entry and MIME types, its dependencies, and the installed program,
# unpacked into a scratch root and started offscreen with an APK argument.
#   check_package.sh BUILD_DIR ICON_SIZE...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: check_package.sh BUILD_DIR ICON_SIZE...}" && pwd)"
shift
icon_sizes=("$@")
work="$(mktemp -d)"
pid=""
adb_port=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$adb_port" ]; then adb -P "$adb_port" kill-server >/dev/null 2>&1 || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check_package: $*" >&2; exit 1; }
[ ${#icon_sizes[@]} -gt 0 ] || fail "no icon sizes given"

# The package of what is built now, never one left from an earlier build.
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/vestrel_*.deb)
[ -f "${debs[0]}" ] || fail "no .deb made"
deb="${debs[0]}"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Its files, exactly.
expected="./usr/bin/vestrel
./usr/share/applications/vestrel.desktop
./usr/share/doc/vestrel/changelog.Debian.gz
./usr/share/doc/vestrel/copyright
./usr/share/lintian/overrides/vestrel
./usr/share/man/man1/vestrel.1.gz
./usr/share/man/ru/man1/vestrel.1.gz
./usr/share/mime/packages/vestrel.xml
./usr/share/vestrel/0.png"
for size in "${icon_sizes[@]}"; do
  expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/vestrel.png"
done
actual="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)"
if [ "$actual" != "$(sort <<<"$expected")" ]; then
  diff <(sort <<<"$expected") <(echo "$actual") >&2 || true
  fail "files differ from the expected list (< expected, > packaged)"
fi

# Dependencies: the Qt 6 libraries, libzip and Android's resource library found
# by dpkg-shlibdeps, adb, and the image-format plugins (WebP icons). APKs are read in-process: aapt is no dependency.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 'libzip4' android-libandroidfw android-libutils adb qt6-image-formats-plugins; do
  grep -Eq "(^|, )${dep}( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
done
if grep -Eq "(^|, )aapt( |,|$)" <<<"$depends"; then fail "Depends names aapt"; fi
[ "$(dpkg-deb -f "$deb" Package)" = vestrel ] || fail "package name"
[ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "no Section"

# Debian's own checks, where lintian is installed (scripts/setup.sh installs it).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
fi

# The desktop entry and the MIME types it names.
dpkg -x "$deb" "$work/root"
share="$work/root/usr/share"
desktop-file-validate "$share/applications/vestrel.desktop" || fail "desktop entry invalid"
mime="$(sed -n 's/^MimeType=//p' "$share/applications/vestrel.desktop")"
for type in application/vnd.android.package-archive application/x-android-apks application/x-android-xapk \
            application/x-android-apkm; do
  grep -q "$type;" <<<"$mime" || fail "desktop entry lacks $type"
done
update-mime-database "$share/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log" >&2; fail "MIME types rejected"; }
for ext in apks xapk apkm; do
  grep -q "x-android-$ext:\*\.$ext$" "$share/mime/globs" || fail "no glob for .$ext"
done
grep -q '^Comment\[ru\]=' "$share/applications/vestrel.desktop" || fail "no Russian comment"

# The installed program: started offscreen with an APK argument, it lists the APK and
# keeps its files in the user's folders, writing nothing into its own tree.
python3 "$root/tests/support/make_apks.py" "$work/apks" --copies 1 --manifest "$work/apks.json" >/dev/null
apk="$work/apks/app-0001.apk"
[ -f "$apk" ] || fail "no test APK"
# Read-only as for a user; root writes anyway, which the program must not.
chmod -R a-w "$work/root"
before="$(cd "$work/root" && find . | sort)"
home="$work/home"
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
adb_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"

version="$(env HOME="$home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/vestrel" --version)"
[ "$(head -n1 <<<"$version")" = "Vestrel $(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')" ] \
  || fail "--version printed '$version'"
grep -q 'GNU GPL' <<<"$version" || fail "--version names no licence: '$version'"

env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=offscreen ANDROID_ADB_SERVER_PORT="$adb_port" \
    "$work/root/usr/bin/vestrel" --verbose "$apk" >"$work/vestrel.log" 2>&1 &
pid=$!
# The cache names each file's icon by a hash of its path, size and time: any PNG there is its icon.
cached_icon() { compgen -G "$home/.cache/Vestrel/img/*.png" >/dev/null; }
for _ in $(seq 1 600); do
  if grep -qF "dropped file read: \"$apk\"" "$work/vestrel.log" && cached_icon; then break; fi
  kill -0 "$pid" 2>/dev/null || { cat "$work/vestrel.log" >&2; fail "the program ended early"; }
  sleep 0.1
done
grep -qF "dropped file read: \"$apk\"" "$work/vestrel.log" || { cat "$work/vestrel.log" >&2; fail "the APK was not listed"; }
cached_icon || { ls -laR "$home" >&2; fail "no icon in the user's cache folder"; }
[ -d "$home/.config/Vestrel" ] || fail "no configuration folder made"
after="$(cd "$work/root" && find . | sort)"
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; fail "the program wrote into its own tree"; }
echo "check_package: ok"
