#!/bin/sh
# Makes the sample FLV files of this folder with Debian's ffmpeg from lavfi test
# sources, and stores ffprobe's view of each (codec, size, rate, channels, duration)
# beside it as NAME.ffprobe.json, which tests/media_formats_test.cpp compares with
# what the scan finds. Run from anywhere: sh tests/media/make_media.sh
# The exact command of each file is also in README.md.
set -eu
cd "$(dirname "$0")"

common="-hide_banner -loglevel error -y"
out="-fflags +bitexact -flags +bitexact -map_metadata -1"
video="-f lavfi -i testsrc=size=176x144:rate=25:duration=3"
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=${2:-3}"; }
# One thread: libx264's output is then the same on every run.
x264="-c:v libx264 -preset veryfast -pix_fmt yuv420p -x264-params threads=1"

# Sorenson H.263 video with MP3 audio (MPEG-1 Layer III, 44100 Hz, stereo).
ffmpeg $common $video $(tone 44100) -c:v flv1 -q:v 12 -g 25 \
    -c:a libmp3lame -b:a 64k -ac 2 $out h263_mp3.flv
# Screen video (no video pin) with 16-bit little-endian PCM, 22050 Hz mono.
ffmpeg $common -f lavfi -i testsrc=size=160x120:rate=10:duration=2 $(tone 22050) \
    -c:v flashsv -c:a pcm_s16le -ac 1 $out screen_pcm.flv
# Sorenson H.263 at 320x240 with Nellymoser audio, which the filter does not take.
ffmpeg $common -f lavfi -i testsrc=size=320x240:rate=15:duration=2 $(tone 22050) \
    -c:v flv1 -q:v 20 -g 15 -c:a nellymoser -ac 1 $out h263_nellymoser.flv
# MP3 at 11025 Hz (MPEG 2.5 Layer III), mono, no video.
ffmpeg $common $(tone 11025) -c:a libmp3lame -b:a 24k -ac 1 -ar 11025 $out mp3_11025.flv
# Audio before video in the first tags: the video starts 200 ms late.
ffmpeg $common $(tone 44100) -itsoffset 0.2 $video -map 0:a -map 1:v -c:v flv1 -q:v 12 -g 25 \
    -c:a libmp3lame -b:a 48k -ac 1 -ar 22050 $out audio_first.flv
# H.264 with B-frames (composition offsets) and AAC LC 44100 Hz stereo.
ffmpeg $common -f lavfi -i testsrc=size=320x240:rate=25:duration=2 $(tone 44100 2) $x264 -bf 2 -g 25 -crf 30 \
    -c:a aac -b:a 64k -ac 2 $out h264_aac.flv
# H.264 without B-frames, video only.
ffmpeg $common -f lavfi -i testsrc=size=176x144:rate=15:duration=2 $x264 -bf 0 -g 15 -crf 32 $out h264_nobframes.flv
# H.264 at 1920x1080: coded as 1088 rows, the SPS crops 8.
ffmpeg $common -f lavfi -i testsrc=size=1920x1080:rate=5:duration=2 $x264 -bf 2 -g 5 -crf 45 $out h264_1080p.flv
# H.264 with MP3 (MPEG-2 Layer III, 22050 Hz mono).
ffmpeg $common -f lavfi -i testsrc=size=320x240:rate=25:duration=2 $(tone 44100 2) $x264 -bf 3 -g 25 -crf 34 \
    -c:a libmp3lame -b:a 48k -ac 1 -ar 22050 $out h264_mp3.flv
# Sorenson H.263 with AAC 22050 Hz stereo.
ffmpeg $common -f lavfi -i testsrc=size=176x144:rate=25:duration=2 $(tone 22050 2) -c:v flv1 -q:v 12 -g 25 \
    -c:a aac -b:a 48k -ac 2 $out h263_aac.flv
# AAC alone: 48 kHz mono, 44.1 kHz stereo.
ffmpeg $common $(tone 48000 2) -c:a aac -b:a 48k -ac 1 $out aac_48k_mono.flv
ffmpeg $common $(tone 44100 2) -c:a aac -b:a 64k -ac 2 $out aac_44k_stereo.flv
# Five hours of H.264 at one frame per 10 minutes: tag times past 2^24 ms (4 h 39 min)
# need the extended timestamp byte.
ffmpeg $common -f lavfi -i testsrc=size=64x48:rate=1/600:duration=18000 $x264 -bf 0 -g 6 -crf 40 $out h264_5h.flv

for f in *.flv; do
    case "$f" in hevc_* | av1_* | vp9*) continue ;; esac  # make_enhanced_media.sh
    ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,avg_frame_rate,sample_rate,channels,bit_rate \
        -show_entries format=duration -of json "$f" > "${f%.flv}.ffprobe.json"
done
