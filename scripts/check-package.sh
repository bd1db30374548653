#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt-get, checks the installed
# programs (the self-test, the command-line tool, the desktop entry) and removes the package
# again. It changes the machine: run it as root (or with sudo) on a build or test machine,
# never where vemidrak is installed for real use.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
step() { printf '\n== %s\n' "$*"; }
fail() { echo "package check: FAILED: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' vemidrak 2>/dev/null | grep -q "install ok installed"; then
  fail "vemidrak is already installed here; remove it first"
fi

step "build the package"
./scripts/package.sh build-package
deb=$(ls build-package/vemidrak_*.deb)
dpkg-deb --field "$deb" Package Version Depends

work=$(mktemp -d)
installed=0
cleanup() {
  rm -rf "$work"
  if [ "$installed" = 1 ] && dpkg-query -W vemidrak >/dev/null 2>&1; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vemidrak >/dev/null || true
  fi
}
trap cleanup EXIT

step "install $deb"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb"
installed=1

step "vemidrak --selftest (installed program)"
[ "$(command -v vemidrak)" = /usr/bin/vemidrak ] || fail "vemidrak is not /usr/bin/vemidrak"
status=0
(cd / && TMPDIR="$work" VEMIDRAK_SELFTEST_OUT="$work/selftest.txt" vemidrak --selftest) || status=$?
[ "$status" = 0 ] || fail "self-test exit status $status"
head -1 "$work/selftest.txt" | grep -q "配布版=はい" || fail "not reported as the packaged application"
head -1 "$work/selftest.txt" | grep -q "素材の置き場=/usr/share/vemidrak" \
  || fail "resource folder is not /usr/share/vemidrak"
[ "$(tail -1 "$work/selftest.txt")" = "SELFTEST: PASS（10/10 OK）" ] || fail "self-test did not pass 10/10"

step "vemidrak-video --help (installed program)"
[ "$(command -v vemidrak-video)" = /usr/bin/vemidrak-video ] || fail "vemidrak-video not in /usr/bin"
(cd / && vemidrak-video --help) > "$work/help.txt" || fail "vemidrak-video --help failed"
head -3 "$work/help.txt"
[ -x /usr/bin/vemidrak-typeset ] || fail "vemidrak-typeset missing"

step "desktop entry, icon, licences"
desktop-file-validate /usr/share/applications/vemidrak.desktop || fail "desktop entry rejected"
grep -E '^(Name|Comment|Exec|Icon)=' /usr/share/applications/vemidrak.desktop
for n in 16 32 48 64 128 256 512; do
  [ -s "/usr/share/icons/hicolor/${n}x${n}/apps/vemidrak.png" ] || fail "icon ${n}x${n} missing"
done
for f in /usr/share/doc/vemidrak/copyright /usr/share/doc/vemidrak/LICENSE \
         /usr/share/vemidrak/fonts/NotoSansCJK-LICENSE.txt; do
  [ -s "$f" ] || fail "$f missing"
done
echo "ok"

step "remove the package"
files=$(dpkg-query -L vemidrak | grep -E '^/usr/(bin/vemidrak|share/(vemidrak|applications/vemidrak|icons/hicolor/.*/vemidrak|doc/vemidrak))')
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vemidrak
installed=0
dpkg-query -W -f='${Status}' vemidrak 2>/dev/null | grep -q "installed" && fail "still installed"
left=0
for f in $files; do
  if [ -e "$f" ]; then echo "left behind: $f"; left=1; fi
done
[ "$left" = 0 ] || fail "files left behind"
echo "removed; nothing left behind"

printf '\npackage check: OK (%s)\n' "$deb"
