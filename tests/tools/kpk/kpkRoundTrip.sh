#!/usr/bin/env bash
# kpkRoundTrip.sh KPK WORK: packs a folder tree, lists and extracts it, and checks the failures.
set -euo pipefail
kpk=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tree/data/KGE/scripts" "$work/tree/empty folder" "$work/tree/Ünïcode"
printf 'print("boot")\n' > "$work/tree/data/KGE/autorun.lua"
: > "$work/tree/data/empty.txt"
printf 'naïve' > "$work/tree/Ünïcode/名前.txt"
head -c 3000000 /dev/zero | tr '\0' 'k' > "$work/tree/data/KGE/scripts/big.lua"
printf '\0\1\2\377' > "$work/tree/binary.bin"

"$kpk" create "$work/a.kpk" "$work/tree"
"$kpk" create "$work/b.kpk" "$work/tree"
cmp "$work/a.kpk" "$work/b.kpk"  # one folder always makes the same bytes
# The same folder, however it is named.
for named in "$work/tree/" "$work/tree//" "$work/./tree"; do
  "$kpk" create "$work/b.kpk" "$named"
  cmp "$work/a.kpk" "$work/b.kpk"
done
(cd "$work/tree" && "$kpk" create "$work/b.kpk" .)
cmp "$work/a.kpk" "$work/b.kpk"

"$kpk" list "$work/a.kpk" | sort > "$work/listed"
(cd "$work/tree" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \)) | sort > "$work/expected"
diff "$work/expected" "$work/listed"

"$kpk" extract "$work/a.kpk" "$work/out"
diff -r "$work/tree" "$work/out"

# Failures: a message on stderr, a non-zero status, and an existing pack left as it was.
expect_failure() {
  if "$@" 2> "$work/stderr"; then echo "succeeded: $*"; exit 1; fi
  grep -q '^kpk: ' "$work/stderr" || { echo "no message from: $*"; exit 1; }
}
cp "$work/a.kpk" "$work/kept.kpk"
expect_failure "$kpk" create "$work/kept.kpk" "$work/no such folder"
cmp "$work/a.kpk" "$work/kept.kpk"
head -c 100 "$work/a.kpk" > "$work/cut.kpk"
expect_failure "$kpk" list "$work/cut.kpk"
expect_failure "$kpk" extract "$work/cut.kpk" "$work/cut"
printf 'not a pack at all, just text' > "$work/text.kpk"
expect_failure "$kpk" list "$work/text.kpk"
grep -q 'Invalid blockpool' "$work/stderr"
expect_failure "$kpk" list "$work/missing.kpk"
expect_failure "$kpk" frobnicate
expect_failure "$kpk" list "$work/a.kpk" --no-such-option
ls "$work" | grep -q 'kpk-tmp' && { echo "temporary file left behind"; exit 1; }

# A writer that was killed leaves its temporary file; the next writer of that pack removes it, and
# leaves alone the one of a writer still running (this script).
dead=$(sh -c 'echo $$')
printf 'half' > "$work/a.kpk.kpk-tmp-$dead"
printf 'busy' > "$work/a.kpk.kpk-tmp-$$"
"$kpk" create "$work/a.kpk" "$work/tree"
[ ! -e "$work/a.kpk.kpk-tmp-$dead" ] || { echo "a killed writer's temporary file was kept"; exit 1; }
[ -e "$work/a.kpk.kpk-tmp-$$" ] || { echo "a running writer's temporary file was removed"; exit 1; }
rm "$work/a.kpk.kpk-tmp-$$"
cmp "$work/a.kpk" "$work/b.kpk"

# Extracting many files into one folder lists that folder once for abandoned temporary files, not
# once a file: 400 files took 800 and more directory reads.
mkdir -p "$work/flat"
for i in $(seq 400); do printf '%s' "$i" > "$work/flat/f$i"; done
"$kpk" create "$work/flat.kpk" "$work/flat"
# The leak checker cannot run under a tracer.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  strace -f -c -e trace=getdents64 -o "$work/listings" "$kpk" extract "$work/flat.kpk" "$work/flat-out"
diff -r "$work/flat" "$work/flat-out"
reads=$(awk '$NF == "getdents64" { print $4 }' "$work/listings")
[ "${reads:-0}" -lt 50 ] || { echo "the folder was listed again for each file: $reads directory reads"; exit 1; }
echo "kpk round trip passed"
