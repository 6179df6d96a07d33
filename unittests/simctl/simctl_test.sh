#!/usr/bin/env bash
# simctl on the built-in machine's printed description and on the README's example machine: both load, and
# the maker's drives are marked as the programs find them.
set -euo pipefail
simctl=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
unset QUORVANE_MACHINE

fail() { echo "simctl_test: $*" >&2; exit 1; }

"$simctl" --print-built-in > "$work/built-in.json"
"$simctl" "$work/built-in.json" > "$work/built-in.out" || fail "the printed built-in machine does not load"
[ "$(grep -c "^      the maker's drive$" "$work/built-in.out")" -eq 1 ] || fail "built-in: not one maker's drive"
grep -A1 "Velmora" "$work/built-in.out" | grep -q "not the maker's drive" || fail "built-in: other disk marked"

# The first JSON block of the README that names a machine.
awk '/^```json$/ {inside = 1; text = ""; next} /^```$/ && inside {if (text ~ /"name"/) {printf "%s", text; exit} inside = 0; next} inside {text = text $0 "\n"}' \
    "$readme" > "$work/readme.json"
[ -s "$work/readme.json" ] || fail "no example machine in the README"
"$simctl" "$work/readme.json" > "$work/readme.out" || fail "the README's example machine does not load"
grep -A1 "Zantrel SSD 256GB" "$work/readme.out" | grep -q "^      the maker's drive$" ||
    fail "the README's maker's SSD is not the maker's drive"
echo "simctl_test: passed"
