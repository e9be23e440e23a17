#!/bin/sh
# Makes the Enhanced FLV sample files of this folder (HEVC, AV1, VP9 behind the
# ExHeader bit) with ffmpeg 7.1 from a Debian 13 ("trixie") tree, since Debian 12's
# ffmpeg writes none of it (the committed files: Debian 13's ffmpeg 7:7.1.5-0+deb13u1,
# "ffmpeg version 7.1.5-0+deb13u1"), and stores that ffprobe's view of each beside it: the
# stream summary NAME.ffprobe.json and the packet list NAME.packets.csv, in the forms
# make_media.sh and make_packets.sh give the classic files (a packet that brings new
# parameters gets an empty side-data field, left off), and NAME.framemd5, the MD5 of
# every picture that ffmpeg decodes from the video (in decode order), which what
# `flvdmx extract` writes must decode to. Never run in CI.
#
#   debootstrap --variant=minbase trixie /work/trixie http://deb.debian.org/debian
#   chroot /work/trixie apt-get install -y ffmpeg
#   sh tests/media/make_enhanced_media.sh [/work/trixie]
set -eu
cd "$(dirname "$0")"
tree=${1:-/work/trixie}
scratch=/tmp/flvdmx-enhanced-media
run() { chroot "$tree" "$@"; }
rm -rf "$tree$scratch" && mkdir -p "$tree$scratch"

common="-hide_banner -loglevel error -y"
out="-fflags +bitexact -flags +bitexact -map_metadata -1"
src() { echo "-f lavfi -i testsrc=size=$1:rate=$2:duration=$3"; }
tone="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2"
# One x265 thread and no info SEI: the same output on every run.
x265() { echo "-c:v libx265 -preset ultrafast -pix_fmt yuv420p -crf 32 -x265-params pools=none:frame-threads=1:log-level=error:info=0:$1"; }

# HEVC with B-frames (composition offsets; CodedFrames and CodedFramesX mixed) and
# AAC LC 44100 Hz stereo.
run ffmpeg $common $(src 176x144 25 2) $tone $(x265 bframes=2:keyint=25) -c:a aac -b:a 48k -ac 2 \
    $out $scratch/hevc_aac.flv
# HEVC without B-frames, video only.
run ffmpeg $common $(src 176x144 15 2) $(x265 bframes=0:keyint=15) $out $scratch/hevc_nobframes.flv
# A configuration change mid-stream: two encodes of different picture sizes, one
# after the other as an Annex B stream, copied with their parameter sets taken out
# of band, so that a second SequenceStart comes at 1 s.
run ffmpeg $common $(src 176x144 10 1) $(x265 bframes=0:keyint=10) $out $scratch/a.hevc
run ffmpeg $common $(src 128x96 10 1) $(x265 bframes=0:keyint=10) $out $scratch/b.hevc
cat "$tree$scratch/a.hevc" "$tree$scratch/b.hevc" > "$tree$scratch/ab.hevc"
run ffmpeg $common -f hevc -framerate 10 -i $scratch/ab.hevc -c copy -bsf:v extract_extradata=remove=1 \
    $out $scratch/hevc_resize.flv
# HDR10: Main 10, BT.2020 primaries and matrix, PQ transfer, mastering display and
# light level SEI (the colour given to x265 as well: ffmpeg passes it only the matrix);
# the muxer's colorInfo gives only the matrix.
run ffmpeg $common $(src 160x120 10 1) -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 \
    -colorspace bt2020nc -color_range tv -c:v libx265 -preset ultrafast -crf 32 \
    -x265-params "pools=none:frame-threads=1:log-level=error:info=0:bframes=0:keyint=10:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=limited:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400" \
    $out $scratch/hevc_hdr10.flv
# AV1 from two encoders: libaom (an empty SequenceStart before the real one) and SVT-AV1.
run ffmpeg $common $(src 176x144 10 2) -pix_fmt yuv420p -c:v libaom-av1 -cpu-used 8 -threads 1 -row-mt 0 \
    -crf 50 -g 10 $out $scratch/av1_aom.flv
run ffmpeg $common $(src 176x144 10 2) -pix_fmt yuv420p -c:v libsvtav1 -preset 12 -crf 50 -g 10 \
    -svtav1-params lp=1 $out $scratch/av1_svt.flv 2> /dev/null
# VP9 profile 0.
run ffmpeg $common $(src 176x144 10 2) -pix_fmt yuv420p -c:v libvpx-vp9 -deadline realtime -cpu-used 8 \
    -threads 1 -crf 45 -b:v 0 -g 10 $out $scratch/vp9.flv

for name in hevc_aac hevc_nobframes hevc_resize hevc_hdr10 av1_aom av1_svt vp9; do
    cp "$tree$scratch/$name.flv" .
    run ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate,channels,bit_rate \
        -show_entries format=duration -of json $scratch/$name.flv > $name.ffprobe.json
    run ffprobe -v error -show_entries packet=codec_type,pts,size,flags,data_hash -show_data_hash SHA256 \
        -of csv=p=0 $scratch/$name.flv | sed 's/,$//' > "$tree$scratch/packets"
    run ffprobe -v error -show_entries packet=dts -of csv=p=0 $scratch/$name.flv | sed 's/,$//' > "$tree$scratch/dts"
    paste -d, "$tree$scratch/packets" "$tree$scratch/dts" > $name.packets.csv
    run ffmpeg -v error -i $scratch/$name.flv -map 0:v -fps_mode passthrough -f framemd5 - > $name.framemd5
done
rm -rf "$tree$scratch"
