#!/usr/bin/env python3
"""Reads an encoder's packets with ffprobe and writes them as the crafted files'
generator (make_crafted) reads them, one line each:
    rate R                    the stream's time base is 1/R (the sampling rate of
                              the audio encodes, 1000 for packets out of an FLV file)
    config HEX                the codec configuration ffmpeg keeps (extradata), or "-"
    packet PTS KEY HEX        pts in samples, 1 for a key packet, the bytes
and, with --samples NAME, the samples a pin must deliver from them as NAME.samples.csv:
    start,size,key,sha256     start in 100 ns (the FLV millisecond time, plus the
                              ModEx nanoseconds with --nanos, floored), size in bytes,
                              1/0, the SHA-256 of the bytes
Empty packets (ffmpeg's last FLAC packet, which only carries a STREAMINFO update)
are left out."""
import argparse
import hashlib
import json
import subprocess


def hexdump_bytes(text):
    out = bytearray()
    for line in text.splitlines():
        if ": " not in line:
            continue
        groups = line.split(": ", 1)[1][:39]
        out += bytes.fromhex(groups.replace(" ", ""))
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("out")
    ap.add_argument("--samples")
    ap.add_argument("--nanos", action="store_true", help="times carry nanoseconds (ModEx)")
    ap.add_argument("--select", default="a:0", help="the stream, as ffprobe's -select_streams takes it")
    a = ap.parse_args()
    probe = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", a.select, "-show_streams", "-show_packets", "-show_data",
         "-show_entries", "stream=time_base,extradata:packet=pts,flags,data", "-of", "json", a.source],
        capture_output=True, text=True, check=True).stdout)
    stream = probe["streams"][0]
    num, den = (int(x) for x in stream["time_base"].split("/"))
    assert num == 1, "a time base of 1/R"
    rate = den
    config = hexdump_bytes(stream.get("extradata", ""))
    lines = ["rate %d" % rate, "config %s" % (config.hex() if config else "-")]
    samples = []
    for p in probe["packets"]:
        data = hexdump_bytes(p.get("data", ""))
        if not data:
            continue
        pts = int(p["pts"])
        key = 1 if p["flags"].startswith("K") else 0
        lines.append("packet %d %d %s" % (pts, key, data.hex()))
        if a.nanos:
            start = pts * 10**7 // rate
        else:
            start = (pts * 1000 // rate) * 10000
        samples.append("%d,%d,%d,%s" % (start, len(data), key, hashlib.sha256(data).hexdigest()))
    with open(a.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    if a.samples:
        with open(a.samples, "w") as f:
            f.write("\n".join(samples) + "\n")


if __name__ == "__main__":
    main()
