#!/usr/bin/env bash
# kpkCodecs.sh KPK WORK: packs a tree with each page codec and reads it back through list and extract.
set -euo pipefail
kpk=$1
work=$2
rm -rf "$work"
mkdir -p "$work/tree/sub"
for i in $(seq 1 4000); do echo "line $i of a script that repeats itself"; done > "$work/tree/sub/text.lua"
head -c 70000 /dev/urandom > "$work/tree/random.bin"
: > "$work/tree/empty"
printf 'x' > "$work/tree/sub/one"

"$kpk" create "$work/none.kpk" "$work/tree"
for codec in lzss lzis zlib none; do
  "$kpk" create --codec "$codec" "$work/$codec.kpk" "$work/tree"
  "$kpk" list "$work/$codec.kpk" | sort > "$work/listed-$codec"
  "$kpk" extract "$work/$codec.kpk" "$work/out-$codec"
  diff -r "$work/tree" "$work/out-$codec"
done
diff "$work/listed-lzss" "$work/listed-none"
"$kpk" create --codec=zlib "$work/zlib2.kpk" "$work/tree"
cmp "$work/zlib.kpk" "$work/zlib2.kpk"
# The repetitive script shrinks inside the compressed packs.
for codec in lzss lzis zlib; do
  [ "$(stat -c %s "$work/$codec.kpk")" -lt "$(stat -c %s "$work/none.kpk")" ] || { echo "$codec pack not smaller"; exit 1; }
done

if "$kpk" create --codec rle "$work/bad.kpk" "$work/tree" 2> "$work/stderr"; then echo "unknown codec accepted"; exit 1; fi
grep -q 'unknown codec "rle"' "$work/stderr"
[ ! -e "$work/bad.kpk" ] || { echo "pack written for an unknown codec"; exit 1; }
echo "kpk codecs passed"
