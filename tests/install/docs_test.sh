#!/usr/bin/env bash
# What the door accepts is said in four places that must agree: the door's
# own list of words (what it names when it refuses one), --help, the manual
# page and the README. Every word, environment variable, line value and
# suffix --help lists is in the other three, and the manual page lists no
# option the door does not know.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
door="$build/lexorium"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

help="$("$door" --help)"
[ "$("$door" -h)" = "$help" ] || fail "-h is not --help"
manual="$(MANWIDTH=200 man -l "$root/man/lexorium.1" 2>/dev/null | col -b)"
readme="$(cat "$root/README.md")"

# The door's own list, from its refusal of a word it does not know.
refusal="$(cd "$tmp" && DOOR_LOG=/dev/null "$door" door.cfg NOSUCH:word 2>&1 >/dev/null)"
known="${refusal#*The door knows: }"
[ "$known" != "$refusal" ] || fail "the door does not list its words: $refusal"

# A word by its name: up to its ":" or "=" ("LINE:value" is LINE:, "ADDR=&Hhhh" ADDR=).
names=()
for word in $known; do
  names+=("$(sed -E 's/^([^:=]*[:=]).*/\1/' <<<"$word")")
done
grep -q '^Environment:' <<<"$help" || fail "--help has no Environment section"
variables=($(sed -n '/^Environment:/,/^$/p' <<<"$help" | grep -oE '^  DOOR_[A-Z]+n?'))
suffixes=($(grep -oE ',(telnet|utf8|group|[a-z0-9]+)\b' <<<"$help" | sort -u))
values=($(grep -oE '\b(stdio|fd:N|tcp:HOST:PORT|unix:PATH|listen:\[HOST:\]PORT|tty|none)' <<<"$help" | sort -u))
[ ${#variables[@]} -ge 3 ] || fail "--help lists the variables ${variables[*]}"
[ ${#suffixes[@]} -ge 3 ] || fail "--help lists the suffixes ${suffixes[*]}"

check() {
  local where="$1" text="$2"; shift 2
  for item in "$@"; do
    grep -qF -- "$item" <<<"$text" || fail "$where does not mention $item"
  done
}
check "--help" "$help" "${names[@]}" "{node}"
for place in manual readme; do
  check "$place" "${!place}" "${names[@]}" "${variables[@]}" "${suffixes[@]}" "${values[@]}" "{node}"
done

# The manual page's options: the first word of each tag is one the door knows.
tags="$(awk '/^\.SH OPTIONS/ { on = 1; next } /^\.SH/ { on = 0 } on && previous == ".TP" { print $2 } { previous = $0 }' \
  "$root/man/lexorium.1" | sed 's/\\-/-/g')"
[ "$(wc -l <<<"$tags")" -ge 10 ] || fail "the manual page's options are not where they were: $tags"
while IFS= read -r tag; do
  name="$(sed -E 's/^([^:=]*[:=]).*/\1/' <<<"$tag")"
  printf '%s\n' "${names[@]}" | grep -qxF -- "$name" || fail "the manual page lists $tag, which the door does not know"
done <<<"$tags"

# lexorium-console's manual page gives the exit statuses its README section does.
console_manual="$(MANWIDTH=200 man -l "$root/man/lexorium-console.1" 2>/dev/null | col -b)"
for status in 0 1 2; do
  sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$console_manual" | grep -qE "^       $status\b" ||
    fail "lexorium-console(1) does not give exit status $status"
done
echo "the door's words, --help, the manual page and the README agree"
