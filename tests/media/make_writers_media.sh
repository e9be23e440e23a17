#!/bin/sh
# Makes the sample FLV files of this folder that programs other than ffmpeg's FLV
# muxer wrote or changed, each from a file ffmpeg makes first (as make_media.sh does):
# the metadata injectors yamdi and flvmeta, an RTMP recording by rtmpdump of what
# ffmpeg serves on the loopback address, that recording cut inside a tag, a file
# whose metadata "duration" is short of its sound, and one whose metadata holds every
# AMF0 type (made by the FLV test writer: build the replace_metadata target first).
# Needs Debian's ffmpeg, yamdi, flvmeta and rtmpdump; the tests need none of them.
# Then rerun make_packets.sh. Run from anywhere:
#     sh tests/media/make_writers_media.sh BUILD_DIR    (where tests/replace_metadata is)
set -eu
build=$(cd "${1:?usage: make_writers_media.sh BUILD_DIR}" && pwd)
cd "$(dirname "$0")"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

common="-hide_banner -loglevel error -y"
out="-fflags +bitexact -flags +bitexact -map_metadata -1"
# Sorenson H.263 for 2 s and MP3 (MPEG-2 Layer III, 22050 Hz mono) for 2.5 s: the sound
# runs on after the last picture.
ffmpeg $common -f lavfi -i testsrc=size=176x144:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2.5 -c:v flv1 -q:v 12 -g 25 \
    -c:a libmp3lame -b:a 32k -ac 1 -ar 22050 $out "$scratch/base.flv"

# The metadata injectors, each over the same file (flvmeta writes "metadatadate", a date).
yamdi -i "$scratch/base.flv" -o yamdi.flv
flvmeta "$scratch/base.flv" flvmeta.flv

# An RTMP recording: ffmpeg serves the file once, in real time, to the first client;
# rtmpdump records what it plays. rtmpdump marks only the first tag's stream (audio)
# in the file header and writes no metadata; the video that follows still gets its
# pin, as in players.
ffmpeg $common -re -i "$scratch/base.flv" -c copy -f flv -listen 1 rtmp://127.0.0.1:19350/live/test &
server=$!
sleep 1
rtmpdump -q -r rtmp://127.0.0.1:19350/live/test -o rtmpdump.flv
wait $server

# A recording killed in the middle of a tag: its first 20070 bytes end inside the
# payload of an audio tag.
head -c 20070 rtmpdump.flv > rtmpdump_cut.flv

# "duration" short of the sound: ffmpeg's own metadata duration (2.55 s) made 2.01 s,
# the time of the last picture, as metadata injectors write it. The double follows
# the name and its type marker 00: 40 00 14 7A E1 47 AE 14 is 2.01.
cp "$scratch/base.flv" short_duration.flv
at=$(grep -obUa duration short_duration.flv | head -1 | cut -d: -f1)
printf '\100\000\024\172\341\107\256\024' | dd of=short_duration.flv bs=1 seek=$((at + 9)) conv=notrunc 2>/dev/null

# Every AMF0 type before "duration" (3 s, longer than the content) in the metadata.
"$build/tests/replace_metadata" "$scratch/base.flv" amf_every_type.flv 3

for f in yamdi flvmeta rtmpdump rtmpdump_cut short_duration amf_every_type; do
    ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate,channels,bit_rate \
        -show_entries format=duration -of json "$f.flv" > "$f.ffprobe.json"
done
