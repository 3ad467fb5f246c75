#!/usr/bin/env bash
# Derives the list of common English words that semantic search never takes
# for code on their own, from the English frequency table that a PyPI package
# ships (pinned in deps/versions; nothing of it is installed or run):
#
#   $DRAVIK_DEPS_DIR/common-words/english.tsv
#       one word a line, most frequent first: <word> TAB <centibels>
#
# The table lists words in buckets of equal frequency, bucket n holding the
# words seen 10^(-n/100) of the time (msgpack: a header map, then one array
# of words a bucket). Words of letters only, down to COMMON_FLOOR centibels,
# are kept; the build embeds them and the code picks its own threshold.
# Idempotent: a stamp naming the pinned version skips the work.
set -euo pipefail
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
DRAVIK_DEPS_DIR=${DRAVIK_DEPS_DIR:-$HOME/.cache/dravik-deps}
version_of() { awk -v n="$1" '$1 == n { print $2 }' "$ROOT/deps/versions"; }

PACKAGE=wordfreq
VERSION=$(version_of "$PACKAGE")
DEST=$DRAVIK_DEPS_DIR/common-words
STAMP=$DEST/.pinned
COMMON_FLOOR=500

if [ "$(cat "$STAMP" 2>/dev/null)" = "$PACKAGE $VERSION $COMMON_FLOOR" ] && [ -f "$DEST/english.tsv" ]; then
  exit 0
fi
printf 'setup: fetching %s==%s (common English words)\n' "$PACKAGE" "$VERSION" >&2
wheels=$DRAVIK_DEPS_DIR/pypi
mkdir -p "$wheels" "$DEST"
python3 -m pip download --quiet --no-deps --only-binary=:all: \
  --dest "$wheels" "$PACKAGE==$VERSION"
wheel=$(ls "$wheels"/wordfreq-"$VERSION"-*.whl)

python3 - "$wheel" "$COMMON_FLOOR" "$DEST/english.tsv.tmp" <<'PY'
import gzip, re, struct, sys, zipfile

wheel, floor, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with zipfile.ZipFile(wheel) as w:
    data = gzip.decompress(w.read("wordfreq/data/small_en.msgpack.gz"))
pos = 0

def take(n):
    global pos
    pos += n
    return data[pos - n:pos]

def size(n):
    return int.from_bytes(take(n), "big")

def read():
    """One msgpack value of the kinds the table uses."""
    t = take(1)[0]
    if t <= 0x7F:
        return t
    if 0x80 <= t <= 0x8F:
        return {read(): read() for _ in range(t & 0x0F)}
    if 0x90 <= t <= 0x9F:
        return [read() for _ in range(t & 0x0F)]
    if 0xA0 <= t <= 0xBF:
        return take(t & 0x1F).decode()
    strings = {0xD9: 1, 0xDA: 2, 0xDB: 4}
    arrays = {0xDC: 2, 0xDD: 4}
    ints = {0xCC: 1, 0xCD: 2, 0xCE: 4}
    if t in strings:
        return take(size(strings[t])).decode()
    if t in arrays:
        return [read() for _ in range(size(arrays[t]))]
    if t in ints:
        return size(ints[t])
    sys.exit(f"unexpected msgpack type 0x{t:02x} in the frequency table")

table = read()
if not isinstance(table, list) or table[0] != {"format": "cB", "version": 1}:
    sys.exit("the frequency table is not in the cB format this script reads")
with open(out, "w") as f:
    for centibels, bucket in enumerate(table[1 : floor + 2]):
        for word in bucket:
            if re.fullmatch(r"[a-z]+", word):
                f.write(f"{word}\t{centibels}\n")
PY
mv "$DEST/english.tsv.tmp" "$DEST/english.tsv"
printf '%s %s %s\n' "$PACKAGE" "$VERSION" "$COMMON_FLOOR" >"$STAMP"
