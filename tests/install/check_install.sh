#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that a desktop finds
# the program there: both binaries in bin/, a valid menu entry that opens
# text files with the icon it names, and the man page of tamsel-grep.
# Usage: check_install.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1
prefix=$2/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/tamsel bin/tamsel-grep; do
  [ -x "$prefix/$f" ] || fail "$f is not installed or not executable"
done
desktop=$prefix/share/applications/tamsel.desktop
[ -f "$desktop" ] || fail "no menu entry at share/applications/tamsel.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the menu entry"
fi
grep -qx 'Exec=tamsel %f' "$desktop" || fail "the menu entry does not start tamsel with a file"
grep -q '^MimeType=.*text/plain;' "$desktop" || fail "the menu entry does not open text/plain"
grep -q '^Name\[ja\]=' "$desktop" || fail "the menu entry has no Japanese name"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon.svg in the hicolor theme"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" || fail "the icon is not an SVG"
man=$prefix/share/man/man1/tamsel-grep.1.gz
[ -f "$man" ] || fail "no man page share/man/man1/tamsel-grep.1.gz"
gzip -dc "$man" | grep -q '^\.TH TAMSEL-GREP 1' || fail "the man page has no title line"
completion=$prefix/share/bash-completion/completions/tamsel-grep
[ -f "$completion" ] || fail "no bash completion at share/bash-completion/completions/tamsel-grep"
grep -q 'complete -F _tamsel_grep tamsel-grep' "$completion" || fail "the completion file does not complete tamsel-grep"
bash -n "$completion" || fail "the completion file is not valid bash"
# The installed tamsel-grep runs from where it was put.
printf '\x93\xfa\x96\x7b\x8c\xea\n' >"$2/one.txt"
out=$("$prefix/bin/tamsel-grep" -c 日本語 "$2/one.txt") || fail "installed tamsel-grep failed"
[ "$out" = 1 ] || fail "installed tamsel-grep counted '$out' lines, not 1"
echo "install layout: ok"
