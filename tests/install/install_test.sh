#!/usr/bin/env bash
# A clean install from `cmake --install` into a temporary prefix: the programs
# answer --help and --version from an empty folder without touching it, the
# manual pages render without a warning, and `cpack -G DEB` packages the same.
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/lexorium bin/lexorium-console share/man/man1/lexorium.1 share/man/man1/lexorium-console.1 \
         share/lexorium/examples/door.cfg share/lexorium/examples/LEXORG; do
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

for page in "$prefix"/share/man/man1/*.1; do
  warnings="$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  rendered="$(MANWIDTH=80 man -l "$page" 2>&1)"
  grep -q "^NAME" <<<"$rendered" || fail "man -l $page gives: $rendered"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
deb="$(ls "$tmp"/package/*.deb)"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/lexorium ./usr/bin/lexorium-console ./usr/share/man/man1/lexorium.1 \
         ./usr/share/lexorium/examples/door.cfg; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
echo "install, --help, --version, manual pages and package: ok"
