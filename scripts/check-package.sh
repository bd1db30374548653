#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this machine with apt-get,
# checks the installed programs (the self-test, the command-line tool, the manual pages, the
# bash completion, the desktop entry and AppStream data, the window opened on a folder under a
# private X server) and removes the package again. The window's screenshot is left in
# build-package/window.png for a look. It changes the machine: run it as root (or with sudo) on a build or test machine,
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
dpkg-deb --field "$deb" Package Version Depends Installed-Size
echo "package file: $(( $(stat -c %s "$deb") / 1024 )) KiB"
# MuPDF and its built-in fonts are most of it: they are in the package once, in the private
# PDF library that both programs load.
[ "$(stat -c %s "$deb")" -le 30000000 ] || fail "the package is larger than 30 MB"

step "lintian"
command -v lintian >/dev/null || fail "lintian is missing (scripts/setup.sh installs it)"
# Errors fail the check; the warnings and notes that remain are explained in HACKING.md.
lintian_out=$(lintian --display-info --tag-display-limit 0 "$deb" 2>&1) || true
if [ -n "$lintian_out" ]; then echo "$lintian_out"; else echo "(no tags)"; fi
if echo "$lintian_out" | grep -q '^E: '; then fail "lintian reports errors"; fi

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
head -1 "$work/selftest.txt" | grep -q "設定ファイル=$HOME/.config/vemidrak/vemi_drak_settings.json" \
  || [ -n "${XDG_CONFIG_HOME:-}" ] || fail "the settings file is not named in ~/.config/vemidrak"
[ "$(tail -1 "$work/selftest.txt")" = "SELFTEST: PASS（10/10 OK）" ] || fail "self-test did not pass 10/10"

step "the private PDF library"
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vemidrak
for cmd in vemidrak vemidrak-video; do
  lib=$(ldd "/usr/bin/$cmd" | awk '/libvemidrak_pdf\.so/ { print $3 }')
  echo "$cmd: $lib"
  [ -n "$lib" ] && [ "$(realpath "$lib")" = "$libdir/libvemidrak_pdf.so" ] \
    || fail "$cmd does not load $libdir/libvemidrak_pdf.so"
done

step "vemidrak-video --help (installed program)"
[ "$(command -v vemidrak-video)" = /usr/bin/vemidrak-video ] || fail "vemidrak-video not in /usr/bin"
(cd / && vemidrak-video --help) > "$work/help.txt" || fail "vemidrak-video --help failed"
head -3 "$work/help.txt"
[ -x /usr/bin/vemidrak-typeset ] || fail "vemidrak-typeset missing"

step "manual pages (a Japanese and a C locale)"
for cmd in vemidrak vemidrak-video vemidrak-typeset; do
  c=$(LC_ALL=C man -w "$cmd") || fail "man -w $cmd found nothing"
  j=$(LC_ALL=C man -L ja -w "$cmd") || fail "man -L ja -w $cmd found nothing"
  echo "$cmd: $c ; ja: $j"
  [ "$c" = "/usr/share/man/man1/$cmd.1.gz" ] || fail "$cmd(1) is not in /usr/share/man/man1"
  [ "$j" = "/usr/share/man/ja/man1/$cmd.1.gz" ] || fail "$cmd(1) is not in /usr/share/man/ja/man1"
done
LC_ALL=C.UTF-8 MANWIDTH=300 man -L ja vemidrak-video 2>/dev/null | col -b > "$work/man.txt"
grep -- '--style' "$work/man.txt" | head -2
grep -q -- '（既定: curl）' "$work/man.txt" || fail "the page does not show the default of --style"
# Every option of --help is on the page.
for opt in $(grep -oE '^  (-[a-z], )?--[a-z-]+' "$work/help.txt" | grep -oE -- '--[a-z-]+'); do
  grep -q -- "$opt" "$work/man.txt" || fail "$opt is missing from vemidrak-video(1)"
done
echo "every option of --help is on the page"

step "bash completion"
[ -r /usr/share/bash-completion/bash_completion ] || fail "bash-completion is missing"
# An interactive shell as a user's ~/.bashrc sets it up; the completion file is loaded on
# demand by bash-completion's loader, as when the user first presses Tab.
echo ". /usr/share/bash-completion/bash_completion" > "$work/bashrc"
got=$(cd "$work" && bash --rcfile "$work/bashrc" -i -c '
  _completion_loader vemidrak-video
  complete -p vemidrak-video
  COMP_WORDS=(vemidrak-video --sty); COMP_CWORD=1; COMP_LINE="vemidrak-video --sty"
  COMP_POINT=${#COMP_LINE}
  _vemidrak_video vemidrak-video --sty vemidrak-video
  echo "completes: ${COMPREPLY[*]}"' 2>/dev/null)
echo "$got"
echo "$got" | grep -q '^complete -F _vemidrak_video vemidrak-video$' || fail "completion not loaded"
echo "$got" | grep -q '^completes: --style$' || fail "--sty does not complete to --style"

step "desktop entry, AppStream, icon, licences"
desktop-file-validate /usr/share/applications/vemidrak.desktop || fail "desktop entry rejected"
grep -E '^(Name|Comment|Exec|Icon|MimeType)=' /usr/share/applications/vemidrak.desktop
# The screenshot's address is checked when the page is published, not from here (--no-net).
appstreamcli validate --no-net /usr/share/metainfo/org.vemidrak.vemidrak.metainfo.xml \
  || fail "AppStream metadata rejected"
for n in 16 32 48 64 128 256 512; do
  [ -s "/usr/share/icons/hicolor/${n}x${n}/apps/vemidrak.png" ] || fail "icon ${n}x${n} missing"
done
for f in /usr/share/doc/vemidrak/copyright /usr/share/doc/vemidrak/LICENSE \
         /usr/share/doc/vemidrak/changelog.gz; do
  [ -s "$f" ] || fail "$f missing"
done
# The card font is the system's, not a copy in the package.
[ ! -e /usr/share/vemidrak/fonts/NotoSansCJK-Bold.ttc ] || fail "the package carries a font copy"
grep -q "同梱フォント（Noto Sans CJK JP） — NotoSansCJK-Bold.ttc" "$work/selftest.txt" \
  || fail "the self-test did not check the system's Noto Sans CJK JP Bold"
echo "ok"

step "the window opened on a folder (private X server)"
pages="$work/ページ"
mkdir -p "$pages" "$work/home"
for i in 1 2 3; do
  ffmpeg -v error -f lavfi -i "color=c=0x$((30 * i))5080:s=600x850" -frames:v 1 "$pages/P00$i.png"
done
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"
(cd / && HOME="$work/home" XDG_CONFIG_HOME= DISPLAY="$display" vemidrak "$pages") \
  > "$work/window.log" 2>&1 &
window=$!
shown=0
for _ in $(seq 100); do
  if DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"ヴェルトラ"'; then
    shown=1; break
  fi
  sleep 0.2
done
sleep 4  # the summary and the preview follow a moment later
DISPLAY="$display" import -window root build-package/window.png
alive=0; kill -0 "$window" 2>/dev/null && alive=1
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
cat "$work/window.log"
[ "$shown" = 1 ] && [ "$alive" = 1 ] || fail "the window did not open"
[ -d "$work/home/.config/vemidrak" ] || fail "no settings folder in ~/.config/vemidrak"
[ ! -e "$work/home/Tavrinex" ] || fail "the window made ~/Tavrinex"
echo "window shown; screenshot: build-package/window.png (the summary lists P001, P002, P003)"

step "remove the package"
files=$(dpkg-query -L vemidrak | grep -E '^/usr/(bin/vemidrak|lib/.*vemidrak|share/(vemidrak|applications/vemidrak|icons/hicolor/.*/vemidrak|doc/vemidrak|man/(ja/)?man1/vemidrak|bash-completion/completions/vemidrak|metainfo/org\.vemidrak))')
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
