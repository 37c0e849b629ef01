#!/bin/sh
# Makes register.db beside this script: a register of schema version 2 as
# the program of that version left it, for the migration test. Run it with
# that program: tests/register_v2/make.sh /path/to/old/t726prog
# Pagers 50000001-50000004 written from a range, one read, pager 50000004
# rewritten with 50000001's capcode (--reassign: a lost capcode), and
# pager 50000005's write cut off by a pulled cable (its reservation stays).
set -eu
prog=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../../demo/sample-pager.c"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
reg="--register $work/register.db --station bench1"
"$prog" write "$sample" --virtual blank.bin --no-register >/dev/null 2>&1
# A pager of serial $1: the dump with the serial's BCD digits (bytes 104-107,
# lowest pair first) put in.
pager() {
  python3 - "$1" "$2" <<'PY'
import sys
serial, path = sys.argv[1], sys.argv[2]
data = bytearray(open("blank.bin", "rb").read())
for i in range(4):
    pair = serial[6 - 2 * i:8 - 2 * i]
    data[104 + i] = int(pair, 16)
open(path, "wb").write(data)
PY
}
for n in 1 2 3 4 5; do pager 5000000$n p$n.bin; done
for n in 1 2 3 4; do
  "$prog" write "$sample" capcode1=next:1000000-1000099 --virtual p$n.bin $reg >/dev/null 2>&1
done
"$prog" read copy.bin --virtual p2.bin $reg >/dev/null 2>&1
"$prog" write "$sample" capcode1=1000000 --reassign --virtual p4.bin $reg >/dev/null 2>&1
"$prog" write "$sample" capcode1=next:1000000-1000099 --virtual p5.bin --virtual-fault pulled=30 $reg \
  >/dev/null 2>&1 || true
sqlite3 "$work/register.db" "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;" >/dev/null
cp "$work/register.db" "$here/register.db"
