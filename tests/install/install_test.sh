#!/usr/bin/env bash
# A clean install from `cmake --install` into a temporary prefix: the programs
# answer --help and --version from an empty folder without touching it, the
# manual pages render without a warning, the guide's example door and the
# wall build out of tree against the installed kit (CMake package and
# pkg-config both) and each runs a short session, and `cpack -G DEB` makes the
# runtime and development packages, in which lintian finds no error.
set -euo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
source="$(cd "$(dirname "$0")/../.." && pwd)"
lib="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
for f in bin/lexorium bin/lexorium-console bin/lexorium-wall share/man/man1/lexorium.1.gz \
         share/man/man1/lexorium-console.1.gz share/man/man1/lexorium-wall.1.gz share/man/man3/lexorium-kit.3.gz \
         share/doc/lexorium/copyright share/lexorium/examples/recipes/enigma-door.hjson \
         share/lexorium/examples/door.cfg share/lexorium/examples/wall.cfg share/lexorium/examples/LEXORG \
         share/doc/lexorium/door-kit-guide.md include/lexorium/doorkit.h include/lexorium/version.h \
         "$lib/liblexorium-kit.a" "$lib/cmake/LexoriumKit/LexoriumKitConfig.cmake" \
         "$lib/pkgconfig/lexorium-kit.pc"; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

empty="$tmp/empty"
mkdir "$empty"
cd "$empty"
for program in lexorium lexorium-console lexorium-wall; do
  help="$(env -u DOOR_LOG "$prefix/bin/$program" --help)" || fail "$program --help: exit $?"
  grep -q "^Usage: $program" <<<"$help" || fail "$program --help says: $help"
  version="$(env -u DOOR_LOG "$prefix/bin/$program" --version)" || fail "$program --version: exit $?"
  [ "$version" = "$program 1.0" ] || fail "$program --version says: $version"
done
# --help wins over everything else on the line, and nothing is read or written.
out="$("$prefix/bin/lexorium" nothere.cfg LOG:"$empty/log" --help 2>&1)"
grep -q "^Usage: lexorium" <<<"$out" || fail "--help after other words says: $out"
[ -z "$(ls -A "$empty")" ] || fail "--help left files: $(ls -A "$empty")"

for page in "$prefix"/share/man/man1/*.1.gz "$prefix"/share/man/man3/*.3.gz; do
  warnings="$(zcat "$page" | groff -ww -man -Tutf8 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  rendered="$(MANWIDTH=80 man -l "$page" 2>&1)"
  grep -q "^NAME" <<<"$rendered" || fail "man -l $page gives: $rendered"
done

# Only the public header and what it includes: no source of the kit, none of its other headers.
[ -z "$(find "$prefix/include" -name '*.cpp')" ] || fail "sources installed"
for private in kit/serial/pc/machine.h kit/console/terminal/terminal_console.h kit/input/chat.h; do
  [ ! -e "$prefix/include/lexorium/$private" ] || fail "a private header is installed: $private"
done

# The guide's door as the guide has it, and the wall from its own folder, built
# out of tree against the installed kit: by its CMake package, and by pkg-config.
guide="$prefix/share/doc/lexorium/door-kit-guide.md"
extract() {  # the code block that follows "<!-- file: NAME -->" in the guide
  awk -v name="$1" '$0 == "<!-- file: " name " -->" {found = 1; next}
    found && /^```/ {if (inside) exit; inside = 1; next}
    inside {print}' "$guide"
}
mkdir -p "$tmp/hello" "$tmp/src/wall"
extract hello.cpp >"$tmp/hello/hello.cpp"
extract CMakeLists.txt >"$tmp/hello/CMakeLists.txt"
[ -s "$tmp/hello/hello.cpp" ] && [ -s "$tmp/hello/CMakeLists.txt" ] || fail "the guide's listing was not found"
cp "$source"/wall/*.h "$source"/wall/*.cpp "$source"/wall/CMakeLists.txt "$tmp/src/wall/"
export PKG_CONFIG_PATH="$prefix/$lib/pkgconfig"
for door in hello wall; do
  dir="$tmp/hello"
  [ "$door" = wall ] && dir="$tmp/src/wall"
  cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/cmake.log" 2>&1 ||
    fail "$door: the CMake package does not configure: $(cat "$tmp/cmake.log")"
  cmake --build "$dir/build" >"$tmp/build.log" 2>&1 || fail "$door: no build by CMake: $(cat "$tmp/build.log")"
done
(cd "$tmp/hello" && c++ -o hello-pc hello.cpp $(pkg-config --cflags --libs lexorium-kit)) ||
  fail "hello: no build by pkg-config"
(cd "$tmp/src/wall" && c++ -o wall-pc -I.. main.cpp wall_door.cpp wall_file.cpp \
  $(pkg-config --cflags --libs lexorium-kit)) || fail "wall: no build by pkg-config"

# A short session of each: a remote caller on COM1, its line a socket.
board="$tmp/board"
session() {  # PROGRAM CONFIG STEPS...
  rm -rf "$board"
  mkdir -p "$board"
  cp "$source/examples/dropfiles/remote/DOOR.SYS" "$board/"
  printf 'DOOR.SYS\r\nThe Install Board\r\nSam\r\nSysop\r\nwall.txt\r\n\r\n' >"$board/$2"
  python3 "$source/tests/install/door_session.py" "$board" "$@" || fail "$1: the session failed"
  cmp -s "$board/DOOR.SYS" "$source/examples/dropfiles/remote/DOOR.SYS" && fail "$1: the drop file was not written back"
  return 0
}
for hello in "$tmp/hello/build/hello" "$tmp/hello/hello-pc"; do
  session "$hello" hello.cfg -- "Hello, " "" "(Y/N)" "N" -- "Returning you to"
done
for wall in "$tmp/src/wall/build/lexorium-wall" "$tmp/src/wall/wall-pc"; do
  session "$wall" wall.cfg -- "(Y/N)" "Y" "Your line:" 'built elsewhere\r' -- "built elsewhere" "Returning you to"
  grep -q "	JOHN Q PUBLIC	built elsewhere\$" "$board/wall.txt" || fail "$wall: the wall file holds: $(cat "$board/wall.txt")"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
runtime="$(ls "$tmp"/package/lexorium_*.deb)" || fail "no runtime package"
dev="$(ls "$tmp"/package/lexorium-dev_*.deb)" || fail "no development package"
contents="$(dpkg-deb -c "$runtime")"
for f in ./usr/bin/lexorium ./usr/bin/lexorium-console ./usr/bin/lexorium-wall ./usr/share/man/man1/lexorium.1.gz \
         ./usr/share/man/man1/lexorium-wall.1.gz ./usr/share/lexorium/examples/door.cfg \
         ./usr/share/doc/lexorium/copyright ./usr/share/doc/lexorium/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || fail "the runtime package lacks $f"
done
grep -q "include/lexorium" <<<"$contents" && fail "the runtime package holds headers"
contents="$(dpkg-deb -c "$dev")"
for f in ./usr/include/lexorium/doorkit.h "./usr/$lib/liblexorium-kit.a" "./usr/$lib/pkgconfig/lexorium-kit.pc" \
         "./usr/$lib/cmake/LexoriumKit/LexoriumKitConfig.cmake" ./usr/share/man/man3/lexorium-kit.3.gz \
         ./usr/share/doc/lexorium/door-kit-guide.md; do
  grep -q " $f\$" <<<"$contents" || fail "the development package lacks $f"
done
grep -q "usr/bin" <<<"$contents" && fail "the development package holds programs"
# Errors only: warnings (a debug build's binaries, say) are not the packages' faults.
for deb in "$runtime" "$dev"; do
  lintian_out="$(lintian --no-tag-display-limit "$deb" 2>&1)" || true
  if grep -q '^E: ' <<<"$lintian_out"; then fail "lintian: $(grep '^E: ' <<<"$lintian_out")"; fi
done
echo "install, --help, --version, manual pages, out-of-tree doors, packages and lintian: ok"
