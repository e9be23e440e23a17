#!/bin/sh
# Stores ffprobe's packet list of every sample FLV file of this folder as
# NAME.packets.csv, the independent reference that tests/media_packets_test.cpp
# compares the demultiplexer's samples with: one line per packet, in file order,
#   codec_type,pts,size,flags,data_hash
# pts in milliseconds, flags "K_" for key frames, data_hash "SHA256:" and the hash of
# the packet's bytes. Run from anywhere: sh tests/media/make_packets.sh
set -eu
cd "$(dirname "$0")"
for f in *.flv; do
    case "$f" in hevc_* | av1_* | vp9*) continue ;; esac  # make_enhanced_media.sh
    ffprobe -v error -show_entries packet=codec_type,pts,size,flags,data_hash -show_data_hash SHA256 \
        -of csv=p=0 "$f" > "${f%.flv}.packets.csv"
done
