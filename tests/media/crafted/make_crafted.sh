#!/bin/sh
# Makes the crafted Enhanced FLV files of this folder (Debian 12's ffmpeg writes no
# Enhanced FLV audio): Debian's encoders make one second of a 440 Hz tone, packets.py
# takes their packets with ffprobe, and make_crafted (the test writer, built with the
# native build) puts them into FLV tags byte by byte. Also writes, per file,
#   NAME.samples.csv  what the audio pin must deliver: the encoder's own packets
#                     (start in 100 ns, size, key flag, SHA-256), see packets.py
#   NAME.pcm.md5      the MD5 of the PCM ffmpeg decodes from the encoder's output, which
#                     what `flvdmx extract` writes must decode to as well
# Run from anywhere: sh tests/media/crafted/make_crafted.sh BUILD_DIR (e.g. build/gcc)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
make_crafted=$(cd "$1" && pwd)/tests/make_crafted
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=1"; }
bitexact="-fflags +bitexact -flags +bitexact -map_metadata -1"
enc() {  # name rate encoder options...
    name=$1 rate=$2
    shift 2
    ffmpeg -hide_banner -loglevel error -y $(tone "$rate") "$@" $bitexact "$name.nut"
}
enc opus 48000 -ac 2 -c:a libopus -b:a 48k
enc opus_mono 48000 -ac 1 -c:a libopus -b:a 24k
enc flac 48000 -ac 2 -c:a flac -frame_size 4608
enc ac3 48000 -ac 2 -c:a ac3 -b:a 96k
enc ac3_44k 44100 -ac 2 -c:a ac3 -b:a 96k
enc eac3 48000 -af 'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0' -c:a eac3 -b:a 192k
enc aac 48000 -ac 2 -c:a aac -b:a 64k
enc mp3 48000 -ac 1 -c:a libmp3lame -b:a 64k

# Which encoder's packets each file's pin delivers.
for pair in opus:opus flac:flac ac3:ac3 eac3:eac3 aac_fourcc:aac mp3_fourcc:mp3 multitrack_audio:opus \
            modex_ac3:ac3_44k; do
    file=${pair%%:*} src=${pair#*:}
    nanos=""
    [ "$file" = modex_ac3 ] && nanos=--nanos
    python3 "$here/packets.py" "$src.nut" "$src.txt" --samples "$here/$file.samples.csv" $nanos
    ffmpeg -hide_banner -loglevel error -i "$src.nut" -f s16le - | md5sum | cut -d' ' -f1 > "$here/$file.pcm.md5"
done
python3 "$here/packets.py" opus_mono.nut opus_mono.txt
# H.264 by FourCC in two tracks: the packets of the committed h264_nobframes.flv
# (length-prefixed NAL units, no B-frames, so every composition offset is 0).
python3 "$here/packets.py" "$here/../h264_nobframes.flv" h264.txt --select v:0 \
    --samples "$here/multitrack_video.samples.csv"
"$make_crafted" "$work" "$here"
