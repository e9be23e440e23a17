#!/usr/bin/env python3
"""Writes the large hostile FLV files the resource bounds are measured on (they are
too big to commit). Usage: hostile_files.py <output directory> [scale]

  claims_16mb.flv       a 3 KB file whose tags claim 16 MB payloads (script, video, audio)
  script_16mb.flv       one real 16 MB script-data tag: onMetaData and a strict array
                        of 1.8 million numbers, "duration" at the very end
  deep_nesting.flv      a 16 MB script-data tag of nested objects (03 00 01 61 ...)
  tiny_tags.flv         2 million audio tags of one byte each, no metadata
  backlinks.flv         1 million video tags, each with a back-pointer of 0 (one
                        corrected link per tag), no metadata
  script_backlinks.flv  500 000 script/video pairs, each video tag with a wrong
                        back-pointer after its script tag (one link per pair)
"""
import os
import struct
import sys


def header(flags=0x05):
    return b"FLV\x01" + bytes([flags]) + struct.pack(">I", 9)


def tag(tag_type, timestamp, payload, back_pointer, size=None):
    size = len(payload) if size is None else size
    return (struct.pack(">I", back_pointer) + bytes([tag_type]) + struct.pack(">I", size)[1:] +
            struct.pack(">I", timestamp & 0xFFFFFF)[1:] + bytes([timestamp >> 24 & 0xFF]) + b"\x00\x00\x00" + payload)


def amf_string(text):
    return b"\x02" + struct.pack(">H", len(text)) + text


H263_KEY = bytes([0x12, 0x00, 0x00, 0x84, 0x00, 0x06, 0x00, 0x00, 0x12, 0x34])  # key frame, 176 x 144


def claims_16mb():
    out = header()
    out += tag(0x12, 0, amf_string(b"onMetaData"), 0, size=0xFFFFFF)
    out += b"\x00" * 3000
    return out


def script_16mb():
    count = 1_800_000
    body = amf_string(b"onMetaData") + b"\x08" + struct.pack(">I", 2)
    body += struct.pack(">H", 6) + b"values" + b"\x0a" + struct.pack(">I", count)
    body += (b"\x00" + struct.pack(">d", 1.5)) * count
    body += struct.pack(">H", 8) + b"duration" + b"\x00" + struct.pack(">d", 12.5) + b"\x00\x00\x09"
    out = header(0x01) + tag(0x12, 0, body, 0)
    return out + tag(9, 0, H263_KEY, 11 + len(body)) + struct.pack(">I", 11 + len(H263_KEY))


def deep_nesting():
    level = b"\x03\x00\x01a"  # an object whose first member "a" is the next object
    body = level * ((0xFFFFFF - 8) // len(level))
    return header(0x01) + tag(0x12, 0, body, 0) + tag(9, 0, H263_KEY, 11 + len(body))


def tiny_tags(count):
    out = bytearray(header(0x04))
    payload = b"\x3e"  # PCM little-endian, 44100 Hz, 16-bit, mono; no samples
    out += tag(8, 0, payload, 0)
    for i in range(1, count):
        out += tag(8, i // 10, payload, 12)
    return bytes(out)


def backlinks(count):
    out = bytearray(header(0x01))
    for i in range(count):
        out += tag(9, i * 40, H263_KEY, 0)
    return bytes(out)


def script_backlinks(pairs):
    out = bytearray(header(0x01))
    script = amf_string(b"x")
    for i in range(pairs):
        out += tag(0x12, i * 40, script, 0 if i == 0 else 11 + len(H263_KEY))
        out += tag(9, i * 40, H263_KEY, 1)  # wrong, after script data: a link
    return bytes(out)


def main():
    outdir = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    os.makedirs(outdir, exist_ok=True)
    files = {
        "claims_16mb.flv": claims_16mb(),
        "script_16mb.flv": script_16mb(),
        "deep_nesting.flv": deep_nesting(),
        "tiny_tags.flv": tiny_tags(int(2_000_000 * scale)),
        "backlinks.flv": backlinks(int(1_000_000 * scale)),
        "script_backlinks.flv": script_backlinks(int(500_000 * scale)),
    }
    for name, data in files.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
