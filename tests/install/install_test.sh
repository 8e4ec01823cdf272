#!/usr/bin/env bash
# A clean install from `cmake --install` into a temporary prefix: the programs
# answer --help and --version from an empty folder without touching it, the
# manual pages render without a warning, and `cpack -G DEB` packages the same,
# in a package lintian finds no error in.
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/lexorium bin/lexorium-console share/man/man1/lexorium.1.gz share/man/man1/lexorium-console.1.gz \
         share/lexorium/examples/door.cfg share/lexorium/examples/LEXORG share/doc/lexorium/copyright \
         share/lexorium/examples/recipes/enigma-door.hjson; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

empty="$tmp/empty"
mkdir "$empty"
cd "$empty"
for program in lexorium lexorium-console; do
  help="$(env -u DOOR_LOG "$prefix/bin/$program" --help)" || fail "$program --help: exit $?"
  grep -q "^Usage: $program" <<<"$help" || fail "$program --help says: $help"
  version="$(env -u DOOR_LOG "$prefix/bin/$program" --version)" || fail "$program --version: exit $?"
  [ "$version" = "$program 1.0" ] || fail "$program --version says: $version"
done
# --help wins over everything else on the line, and nothing is read or written.
out="$("$prefix/bin/lexorium" nothere.cfg LOG:"$empty/log" --help 2>&1)"
grep -q "^Usage: lexorium" <<<"$out" || fail "--help after other words says: $out"
[ -z "$(ls -A "$empty")" ] || fail "--help left files: $(ls -A "$empty")"

for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings="$(zcat "$page" | groff -ww -man -Tutf8 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  rendered="$(MANWIDTH=80 man -l "$page" 2>&1)"
  grep -q "^NAME" <<<"$rendered" || fail "man -l $page gives: $rendered"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
deb="$(ls "$tmp"/package/*.deb)"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/lexorium ./usr/bin/lexorium-console ./usr/share/man/man1/lexorium.1.gz \
         ./usr/share/lexorium/examples/door.cfg ./usr/share/doc/lexorium/copyright \
         ./usr/share/doc/lexorium/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
# Errors only: warnings (a debug build's binaries, say) are not the package's faults.
lintian_out="$(lintian --no-tag-display-limit "$deb" 2>&1)" || true
if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian: $(grep '^E: ' <<<"$lintian_out")"; fi
echo "install, --help, --version, manual pages and package: ok"
