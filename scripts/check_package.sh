#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it: its files, the
# desktop entry, metainfo and MIME types, its dependencies (what an install without
# Recommends brings must hold every plugin and library the program loads), and the
# installed program, unpacked into a scratch root and started offscreen with an APK argument.
#   check_package.sh BUILD_DIR APP_ID ICON_SIZE...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage="usage: check_package.sh BUILD_DIR APP_ID ICON_SIZE..."
build="$(cd "${1:?$usage}" && pwd)"
app_id="${2:?$usage}"
shift 2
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
./usr/share/applications/$app_id.desktop
./usr/share/doc/vestrel/changelog.Debian.gz
./usr/share/doc/vestrel/copyright
./usr/share/lintian/overrides/vestrel
./usr/share/man/man1/vestrel.1.gz
./usr/share/man/ru/man1/vestrel.1.gz
./usr/share/metainfo/$app_id.metainfo.xml
./usr/share/mime/packages/vestrel.xml
./usr/share/vestrel/0.png
./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
for size in "${icon_sizes[@]}"; do
  expected+=$'\n'"./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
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
# A reachable address, no placeholder domain (RFC 2606 keeps .example for those).
if grep -Eq '\.(example|invalid|test)>' <<<"$(dpkg-deb -f "$deb" Maintainer)"; then fail "placeholder Maintainer"; fi

# What an install with --no-install-recommends brings onto a system that has nothing yet:
# apt's own answer, from an empty dpkg status and the package lists on this machine, so that
# nothing is fetched; then the Essential packages, which every Debian system has.
: >"$work/empty-status"
apt-get install --simulate --no-install-recommends -o Dir::State::status="$work/empty-status" \
    -o Dir::Cache::pkgcache= "$deb" >"$work/closure.log" 2>&1 \
  || { cat "$work/closure.log" >&2; fail "apt cannot install the package without its Recommends"; }
closure="$({ sed -n 's/^Inst \([^ :]*\).*/\1/p' "$work/closure.log"
             dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" {print $1}'; } | sort -u)"
grep -qx vestrel <<<"$closure" || { cat "$work/closure.log" >&2; fail "apt's plan does not install vestrel"; }
echo "without Recommends: $(grep -c . <<<"$closure") packages"
# The packages holding each file given, as "FILE<TAB>PACKAGE, PACKAGE". dpkg -S reads the same
# file lists, but one pattern at a time: one grep over them answers hundreds of files at once.
# A merged /usr reaches one file by two names, and dpkg knows only the one its package ships.
owners() {
  local f names=()
  for f in "$@"; do
    names+=("$f" "$(readlink -f "$f")")
  done
  for f in "${names[@]}"; do
    case "$f" in /usr/*) names+=("${f#/usr}") ;; *) names+=("/usr$f") ;; esac
  done
  local -A owner_of=()
  local line pkg path
  while IFS= read -r line; do
    pkg="${line%%.list:*}"; pkg="${pkg##*/}"; pkg="${pkg%%:*}"
    path="${line#*.list:}"
    owner_of["$path"]="${owner_of[$path]:+${owner_of[$path]}, }$pkg"
  done < <(printf '%s\n' "${names[@]}" | grep -H -F -x -f - /var/lib/dpkg/info/*.list || true)
  local real name found
  for f in "$@"; do
    real="$(readlink -f "$f")"
    found=""
    for name in "$f" "$real" "${f#/usr}" "/usr$f" "${real#/usr}" "/usr$real"; do
      if [ -n "${owner_of[$name]:-}" ]; then found="${owner_of[$name]}"; break; fi
    done
    printf '%s\t%s\n' "$f" "$found"
  done
}
# Each file given must come with a package of the closure.
check_owned() {
  local file pkgs pkg ok
  while IFS=$'\t' read -r file pkgs; do
    [ -n "$pkgs" ] || fail "$file belongs to no package"
    ok=""
    for pkg in ${pkgs//,/ }; do
      if grep -qx "$pkg" <<<"$closure"; then ok=1; fi
    done
    [ -n "$ok" ] || fail "$file comes with $pkgs, which an install without Recommends leaves out"
  done < <(owners "$@")
}
# The platform plugins (xcb on the desktop, offscreen in the tests and here) and the WebP
# plugin, with the libraries each links.
plugins="$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_PLUGINS)"
runtime=("$plugins/platforms/libqxcb.so" "$plugins/platforms/libqoffscreen.so" "$plugins/imageformats/libqwebp.so")
for plugin in "${runtime[@]}"; do
  [ -f "$plugin" ] || fail "no $plugin"
  if ldd "$plugin" | grep -q 'not found'; then ldd "$plugin" >&2; fail "$plugin lacks a library"; fi
  mapfile -t -O "${#runtime[@]}" runtime < <(ldd "$plugin" | awk '$2 == "=>" && $3 ~ /^\// {print $3}')
done
check_owned "${runtime[@]}"
owners "${runtime[@]:0:3}" | sed 's/^/  /'
# Files the program uses when they are there: each package recommended, and nothing else is.
recommends="$(dpkg-deb -f "$deb" Recommends)"
echo "Recommends: $recommends"
translations="$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_TRANSLATIONS)"
certificate="$(find /etc/ssl/certs -name '*.pem' -type l -print -quit)"
[ -n "$certificate" ] || fail "no certificate in /etc/ssl/certs (ca-certificates)"
xdg_open="$(command -v xdg-open)" || fail "no xdg-open (xdg-utils)"
optional=("$translations/qtbase_ru.qm" /usr/share/wine/fonts/tahoma.ttf "$xdg_open" "$certificate")
recommended="$(owners "${optional[@]}" | cut -f2 | tr ',' '\n' | tr -d ' ' | sort -u)"
grep -qx '' <<<"$recommended" && { owners "${optional[@]}" >&2; fail "a file used when present belongs to no package"; }
[ "$recommended" = "$(tr -d ' ' <<<"$recommends" | tr ',' '\n' | sort -u)" ] \
  || fail "Recommends is not $(paste -sd, <<<"$recommended")"

# Debian's own checks, where lintian is installed (scripts/setup.sh installs it).
if command -v lintian >/dev/null; then
  lintian --pedantic --fail-on error,warning,pedantic "$deb" || fail "lintian found errors, warnings or pedantic tags"
fi

# The desktop entry and the MIME types it names.
dpkg -x "$deb" "$work/root"
share="$work/root/usr/share"
desktop="$share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop entry invalid"
mime="$(sed -n 's/^MimeType=//p' "$desktop")"
for type in application/vnd.android.package-archive application/x-android-apks application/x-android-xapk \
            application/x-android-apkm; do
  grep -q "$type;" <<<"$mime" || fail "desktop entry lacks $type"
done
update-mime-database "$share/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log" >&2; fail "MIME types rejected"; }
for ext in apks xapk apkm; do
  grep -q "x-android-$ext:\*\.$ext$" "$share/mime/globs" || fail "no glob for .$ext"
done
grep -q '^Comment\[ru\]=' "$desktop" || fail "no Russian comment"
# "Open with": the desktop database Debian's trigger builds offers the entry, by its id, for each type.
update-desktop-database "$share/applications" || fail "desktop database not built"
for type in application/vnd.android.package-archive application/x-android-apks application/x-android-xapk \
            application/x-android-apkm; do
  grep -qE "^$type=(.*;)?$app_id\.desktop;" "$share/applications/mimeinfo.cache" || fail "no handler for $type"
done

# The metainfo, as software centres read it: no error, warning or note (--strict; the hints of
# --pedantic are shown), and its desktop entry present. Nothing is fetched (--no-net).
appstreamcli validate-tree --strict --pedantic --no-net "$work/root" || fail "metainfo rejected"
# It names the entry, the icon and the types the entry has, and the icon is there at every size.
python3 - "$share/metainfo/$app_id.metainfo.xml" "$desktop" "$app_id" <<'PY' || fail "metainfo and desktop entry disagree"
import sys
import xml.etree.ElementTree as ET

metainfo, desktop, app_id = sys.argv[1:]
entry = dict(line.split("=", 1) for line in open(desktop, encoding="utf-8").read().splitlines()
             if "=" in line and not line.startswith("#"))
root = ET.parse(metainfo).getroot()
found = {
    "id": root.findtext("id"),
    "launchable": root.findtext("launchable[@type='desktop-id']"),
    "icon": root.findtext("icon[@type='stock']"),
    "Icon": entry.get("Icon"),
}
wanted = {"id": app_id, "launchable": app_id + ".desktop", "icon": app_id, "Icon": app_id}
types = sorted(t.text for t in root.findall("provides/mediatype"))
entry_types = sorted(t for t in entry.get("MimeType", "").split(";") if t)
bad = [f"{k}: {found[k]!r}, not {wanted[k]!r}" for k in wanted if found[k] != wanted[k]]
if types != entry_types:
    bad.append(f"metainfo types {types}, desktop entry {entry_types}")
print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
PY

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
# Every shared object the running program has loaded (its plugins too) comes with the closure;
# what the sanitizer builds preload from the build folder is no part of the package.
mapfile -t loaded < <(awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u | grep -v "^$build/")
[ ${#loaded[@]} -gt 0 ] || fail "no shared objects seen in the running program"
for plugin in platforms/libqoffscreen.so imageformats/libqwebp.so; do
  printf '%s\n' "${loaded[@]}" | grep -q "/$plugin\$" || fail "$plugin was not loaded"
done
check_owned "${loaded[@]}"
echo "loaded: ${#loaded[@]} shared objects, each from a package installed without Recommends"
after="$(cd "$work/root" && find . | sort)"
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; fail "the program wrote into its own tree"; }

# On X11 the desktop matches a window to its entry by the window's class (WM_CLASS), which Qt
# takes from the application name: the entry's StartupWMClass must be that class.
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
wm_class="$(sed -n 's/^StartupWMClass=//p' "$desktop")"
mkdir -p "$work/runtime-x11"
chmod 700 "$work/runtime-x11"
# xwininfo -tree shows each window as: id "title": ("instance" "class")  geometry.
# Qt takes the instance from the program's file name and the class from the application name.
tree="$(env -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_RUNTIME_DIR="$work/runtime-x11" ANDROID_ADB_SERVER_PORT="$adb_port" \
    xvfb-run -a bash -c '
  "$1" >/dev/null 2>&1 & program=$!
  for _ in $(seq 1 300); do
    tree="$(xwininfo -root -tree)"
    if grep -q "\"Vestrel[^\"]*\": (\"" <<<"$tree"; then break; fi
    sleep 0.1
  done
  kill "$program"
  wait "$program"
  echo "$tree"' _ "$work/root/usr/bin/vestrel" 2>&1)" || true
# The main window is the one with a class (Qt's 1x1 client leader window has none).
main_window="$(grep "\"Vestrel[^\"]*\": (\"" <<<"$tree" | head -n 1)"
[ -n "$main_window" ] || { echo "$tree" >&2; fail "no main window on the X server"; }
echo "main window: $main_window"
grep -qF "\"$wm_class\")" <<<"$main_window" || fail "window class differs from StartupWMClass=$wm_class"
echo "check_package: ok"
