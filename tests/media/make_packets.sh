#!/bin/sh
# Stores ffprobe's packet list of every sample FLV file of this folder as
# NAME.packets.csv, the independent reference that tests/media_packets_test.cpp
# compares the demultiplexer's samples with: one line per packet, in file order,
#   codec_type,pts,size,flags,data_hash,dts
# pts and dts in milliseconds (dts is the tag's time), flags "K_" for key frames,
# data_hash "SHA256:" and the hash of the packet's bytes. Run from anywhere:
# sh tests/media/make_packets.sh
set -eu
cd "$(dirname "$0")"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for f in *.flv; do
    case "$f" in hevc_* | av1_* | vp9*) continue ;; esac  # make_enhanced_media.sh
    ffprobe -v quiet -show_entries packet=codec_type,pts,size,flags,data_hash -show_data_hash SHA256 \
        -of csv=p=0 "$f" > "$scratch/packets"
    ffprobe -v quiet -show_entries packet=dts -of csv=p=0 "$f" > "$scratch/dts"
    paste -d, "$scratch/packets" "$scratch/dts" > "${f%.flv}.packets.csv"
done
