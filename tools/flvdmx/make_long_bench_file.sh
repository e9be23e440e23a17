#!/usr/bin/env bash
# Makes a long benchmark file (never committed) from a shorter one: its script-data
# tag once, with the metadata's "duration" set to the new length, then its audio and
# video tags COUNT times over, each copy's times shifted past the one before (the
# extended timestamp byte carries times beyond 4.66 hours). No key-frame index is
# written. From the 30-minute file of make_bench_files.sh, 100 copies make 50 hours
# and about 5.2 GB: mind the disk (df -h), and delete the file when done.
#   tools/flvdmx/make_long_bench_file.sh IN.flv OUT.flv COUNT
set -euo pipefail
in="${1:?usage: make_long_bench_file.sh IN.flv OUT.flv COUNT}"
out="${2:?usage: make_long_bench_file.sh IN.flv OUT.flv COUNT}"
count="${3:?usage: make_long_bench_file.sh IN.flv OUT.flv COUNT}"
[[ -f "$out" ]] && exit 0
echo "making $out" >&2
python3 - "$in" "$out.part" "$count" <<'PY'
import struct
import sys

src, dst, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(src, "rb").read()
offset = struct.unpack(">I", data[5:9])[0]
pos, script, body_start, stamps, last = offset, None, None, [], 0
while pos + 15 <= len(data):
    kind = data[pos + 4]
    size = int.from_bytes(data[pos + 5:pos + 8], "big")
    if kind == 18 and script is None and body_start is None:
        script = bytearray(data[pos + 4:pos + 15 + size])
    elif kind in (8, 9):
        if body_start is None:
            body_start = pos + 4
        time = int.from_bytes(data[pos + 8:pos + 11], "big") | data[pos + 11] << 24
        stamps.append((pos + 8 - body_start, time))
        last = max(last, time)
    pos += 15 + size
if script is None or body_start is None:
    sys.exit("make_long_bench_file: no script tag or no audio and video tags in " + src)
# The body: every audio and video tag with the back-pointer after it (the file's own
# trailing one last), so copies follow each other with sound back-pointers.
body = data[body_start:pos + 4]
period = last + 40  # past the last tag of either stream
name = b"\x00\x08duration\x00"
at = script.find(name)
if at >= 0:
    struct.pack_into(">d", script, at + len(name), period * count / 1000.0)
with open(dst, "wb") as f:
    f.write(data[:offset])
    f.write(b"\x00\x00\x00\x00")
    f.write(script)
    f.write(struct.pack(">I", len(script)))
    # The first body tag's back-pointer is the script tag's, as in the source file.
    for k in range(count):
        copy = bytearray(body)
        shift = k * period
        for at, time in stamps:
            t = time + shift
            copy[at:at + 3] = (t & 0xFFFFFF).to_bytes(3, "big")
            copy[at + 3] = t >> 24
        f.write(copy)
PY
mv "$out.part" "$out"
