// Seed inputs built with the test writer: every codec the descriptors read, the
// back-link cases of the scan, and the AMF0 shapes of the duration search.
#include "tests/fuzz/seed_inputs.h"

#include "tests/support/ex_sample_records.h"
#include "tests/support/ex_tag_writer.h"
#include "tests/support/flv_writer.h"

namespace {

// Video every 40 ms and audio every 26 ms up to endMs, key frames every 10 video tags.
void AddInterleaved(CFlvWriter& flv, DWORD endMs, Bytes (*video)(bool key), const Bytes& audio) {
    // Each stream has its own clock, the time of its next tag. For a missing stream the clock
    // stays at 0 and its branches are never taken.
    DWORD nextVideo = 0;
    DWORD nextAudio = 0;
    // With a stream missing, its clock at 0 keeps this condition true for good, so the break below
    // is what ends the loop then. With both streams present the condition itself turns false.
    for (int frame = 0; nextVideo <= endMs || nextAudio <= endMs;) {
        // On equal times video goes first, so a file with both streams starts with a key frame at
        // 0. The times then run: video 0, audio 0, audio 26, video 40, audio 52, audio 78, video
        // 80.
        if (video != nullptr && nextVideo <= nextAudio && nextVideo <= endMs) {
            flv.AddVideo(nextVideo, video(frame++ % 10 == 0));
            nextVideo += 40;
        } else if (!audio.empty() && nextAudio <= endMs) {
            // Audio is due here because it is earlier than the next video tag, or because there is
            // no video at all.
            flv.AddAudio(nextAudio, audio);
            nextAudio += 26;
        } else if (video != nullptr && nextVideo <= endMs) {
            // Reached only without audio: its clock stays at 0, so after the first frame video is
            // never the earlier of the two and the first branch no longer applies.
            flv.AddVideo(nextVideo, video(frame++ % 10 == 0));
            nextVideo += 40;
        } else {
            break;
        }
    }
}

// The builders from here to Vp6Alpha share one signature so that AddInterleaved can take any of
// them as a function pointer. Frame type 1 marks a key frame and 2 an inter frame.
Bytes H263(bool key) { return key ? H263Frame(1, 3) : H263Frame(2, 3); }
Bytes Vp6(bool key) { return Vp6Frame(key, 15, 20); }
Bytes Screen(bool key) { return VideoPayload(key ? 1 : 2, 3, {0x12, 0x34}); }
// VP6 with alpha: a classic codec the filter does not play.
Bytes Vp6Alpha(bool key) { return VideoPayload(key ? 1 : 2, 5, {0x00, 0x12, 0x34}); }

Bytes Mp3(DWORD layerCode, DWORD id = 1) {
    MpegHeader header;
    header.layerCode = layerCode;
    header.id = id;
    return Mp3Frame(header, 24);
}

// Also used with format codes other than PCM, such as 6 and 10, where only the tag byte differs.
// The 16 payload bytes stay 0x80 whatever the format, so such a file names a codec without holding
// real frames of it.
Bytes Pcm(BYTE format, BYTE rate, bool wide, bool stereo) {
    return AudioPayload(AudioTagByte(format, rate, wide, stereo), Bytes(16, 0x80));
}

// The flags go into the file header as given and are not derived from the streams, so a caller has
// to pass flags that match its video and audio arguments. An empty script leaves the file without
// metadata, a null video or empty audio without that stream.
SeedInput Interleaved(const std::string& name, BYTE flags, const Bytes& script, DWORD endMs, Bytes (*video)(bool),
                      const Bytes& audio) {
    CFlvWriter flv(flags);
    if (!script.empty()) flv.AddScript(0, script);
    AddInterleaved(flv, endMs, video, audio);
    return {name, flv.Data()};
}

// A third argument to AddVideo or AddAudio replaces the back-pointer stored with that tag; tags
// without one keep the writer's own value. Wrong links thus sit between correct ones, and a
// backward search meets both kinds.
SeedInput BackLinks() {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    flv.AddScript(0, OnMetaData(0.2));
    flv.AddVideo(0, H263(true), 1234);  // wrong back-pointer after script data
    flv.AddAudio(0, Mp3(1));
    flv.AddVideo(40, H263(false), 0);  // back-pointer 0 in the middle
    // A second script tag between media tags, with another duration than the first, so script data
    // is not confined to the start of the file.
    flv.AddScript(60, OnMetaData(0.3));
    // A wrong back-pointer on an audio tag, right behind script data, as the first video tag has
    // one.
    flv.AddAudio(80, Mp3(1), 99);
    flv.AddVideo(80, H263(true));
    flv.AddVideo(120, H263(false));
    return {"backlinks.flv", flv.Data()};
}

// The second argument is the picture size code of Sorenson H.263. Code 0 stores width and height
// in one byte each, enough for 200 x 100; code 1 stores 16 bits each, which 1000 x 700 needs. The
// size also changes between the first and second frame.
SeedInput CustomSizes() {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(0, H263Frame(1, 0, 200, 100));
    flv.AddVideo(40, H263Frame(1, 1, 1000, 700));
    flv.AddVideo(80, H263Frame(2, 1, 1000, 700));
    return {"h263_custom_size.flv", flv.Data()};
}

SeedInput OddHeader() {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio, 20, 10);
    // Type 0x20 is none of audio (8), video (9) or script data (18), so a reader has to step over
    // this tag by its size to reach the first frame.
    flv.AddTag(0x20, 0, {1, 2, 3});
    flv.AddVideo(0, Vp6(true));
    flv.AddAudio(0, Pcm(0, 1, false, false));
    // The low 24 bits of this time are 40 and the extended byte is 1. A reader that dropped the
    // extended byte would see 40 ms instead of 16777256 ms.
    flv.AddVideo(0x1000000 + 40, Vp6(false));
    return {"odd_header.flv", flv.Data(false)};
}

// H.264 with composition offsets (one negative), a repeated and a changed sequence
// header and the end-of-sequence tag, beside AAC: the config and raw frames.
SeedInput AvcAac(const std::string& name, const Bytes& firstVideo, const Bytes& config) {
    // The second configuration, 40 macroblocks or 640 pixels wide, which replaces the one from
    // firstVideo halfway through the file.
    SpsFields larger;
    larger.widthMbs = 40;
    larger.heightUnits = 30;
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    flv.AddScript(0, OnMetaData(0.3));
    // Not necessarily a sequence header: callers also pass plain NAL units or a damaged record
    // here, to cover files whose H.264 setup is missing or unusable.
    flv.AddVideo(0, firstVideo);
    flv.AddAudio(0, AacPayload(0, config));
    // Eight rounds, from 0 to 280 ms. Each adds one video tag and two audio tags.
    for (DWORD t = 0; t <= 300; t += 40) {
        // Placed in front of the key frame of the same time, so the frames after it start fresh
        // under the new size.
        if (t == 160) flv.AddVideo(t, AvcSequenceHeader(t == 160 ? larger : SpsFields{}));
        // Key frames fall at 0 and 160. The offset alternates between 80 and -20: the frame at 40
        // is presented at 20, before its own tag time, and the one at 80 is presented at 160.
        flv.AddVideo(t, AvcNalUnits(t % 160 == 0 ? 1 : 2, t % 80 == 40 ? -20 : 80, {{0x65, 0x88, 0x84, 0x00}}));
        flv.AddAudio(t, AacPayload(1, Bytes(12, 0x21)));
        // Since 23 is less than the 40 ms step, this tag still comes before the next round and tag
        // times never go back.
        flv.AddAudio(t + 23, AacPayload(1, Bytes(12, 0x21)));
    }
    // Packet type 2 is the end of sequence and carries no picture. At 320 it follows the last
    // audio tag, which is at 303.
    flv.AddVideo(320, AvcPayload(1, 2, 0));
    return {name, flv.Data()};
}

// Tag times from 2^24 - 100 ms on, where only the extended byte keeps them rising.
SeedInput PastTwentyFourBits() {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    for (DWORD i = 0; i < 8; ++i) {
        // The start is 2^24 - 100. The first three tags lie at 100, 60 and 20 ms below the limit
        // and the fourth 20 ms above it, where the low 24 bits restart at 20. Key frames at i = 0
        // and i = 4 put one on each side.
        const DWORD t = 0x00FFFF9C + i * 40;
        flv.AddVideo(t, H263(i % 4 == 0));
        flv.AddAudio(t, Mp3(1));
    }
    return {"times_past_24_bits.flv", flv.Data()};
}

}  // namespace

// The first byte of every seed picks the reader: 0 for a bare SPS, 1 for a decoder configuration
// record, 2 for an AudioSpecificConfig. It has to agree with the numbering in RunCodecConfigInput,
// or a seed reaches the wrong reader.
std::vector<SeedInput> CodecConfigSeeds() {
    // A High profile SPS with the optional parts switched on. 120 macroblocks give 1920 pixels; 68
    // give 1088 rows, and cropping 4 units of 2 rows leaves 1080.
    SpsFields high;
    high.profile = 100;
    high.scalingMatrix = true;
    high.widthMbs = 120;
    high.heightUnits = 68;
    high.cropBottom = 4;
    high.vui = true;
    // Code 255 means the aspect ratio is written out, so the width and height below are read
    // instead of a table entry.
    high.sarIdc = 255;
    high.sarWidth = 4;
    high.sarHeight = 3;
    // Without frame-only coding a height unit covers 32 rows instead of 16. Order count type 1
    // adds a list of offsets in front of the picture size, which a parser must step over correctly
    // to find it.
    SpsFields interlaced;
    interlaced.frameMbsOnly = false;
    interlaced.pocType = 1;
    // HE-AAC v2: a mono core at 24000 Hz that spectral band replication doubles to 48000 Hz and
    // parametric stereo widens to two channels.
    AacFields he;
    he.rate = 24000;
    he.channelConfig = 1;
    he.sbr = he.ps = true;
    he.extensionRate = 48000;
    he.signalling = AacFields::Signalling::Explicit;
    // The same stream announced the backward compatible way, by an extension after the plain AAC
    // config, so both signalling forms should lead to the same format.
    AacFields sync = he;
    sync.signalling = AacFields::Signalling::SyncExtension;
    // 44000 is not in the standard's table of sampling rates, so it has to be written as a full
    // number instead of an index.
    AacFields explicitRate;
    explicitRate.rate = 44000;
    return {
        {"sps_baseline.bin", Cat({{0}, AvcSpsNal()})},
        {"sps_high_cropped_vui.bin", Cat({{0}, AvcSpsNal(high)})},
        {"sps_interlaced_poc1.bin", Cat({{0}, AvcSpsNal(interlaced)})},
        {"record.bin", Cat({{1}, AvcConfigRecordBytes({AvcSpsNal(high), AvcSpsNal()}, {AvcPpsNal()}, 2)})},
        {"aac_lc.bin", Bytes{2, 0x12, 0x10, 0x56, 0xE5, 0x00}},
        {"aac_he_v2_explicit.bin", Cat({{2}, AacConfigBytes(he)})},
        {"aac_he_v2_sync_extension.bin", Cat({{2}, AacConfigBytes(sync)})},
        {"aac_explicit_rate.bin", Cat({{2}, AacConfigBytes(explicitRate)})},
    };
}

// The first byte again picks the reader: 0 video header, 1 audio header, 2 hvcC, 3 av1C, 4 vpcC, 5
// VP8/VP9 frame header, 6 colorInfo.
std::vector<SeedInput> EnhancedSeeds() {
    // One NAL unit of two bytes behind its four-byte length.
    const Bytes nal = {0, 0, 0, 2, 0x26, 0x01};
    // CodedFrames for HEVC starts with a composition offset, here a negative one. CodedFramesX has
    // no such field, so its seed uses the bare NAL unit.
    const Bytes hevcFrames = Cat({ExCompositionOffset(-40), nal});
    // Used twice, inside a metadata video tag and alone for the colorInfo reader.
    const Bytes colorInfo =
        Cat({AmfString("colorInfo"), AmfObject({{"colorConfig", AmfObject({{"matrixCoefficients", AmfNumber(9)}})}})});
    const BYTE video = 0;
    const BYTE audio = 1;
    auto seed = [](const char* name, BYTE reader, const Bytes& bytes) {
        return SeedInput{name, Cat({{reader}, bytes})};
    };
    // The audio ModEx seed carries 300 bytes of data because a one-byte size field reaches only
    // 256, which forces the wider form.
    return {
        seed("video_sequence_start.bin", video,
             ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccHevc, kHevcMainRecord)),
        seed("video_coded_frames.bin", video,
             ExVideoPayload(kFlvFrameInter, kExVideoCodedFrames, kFlvFourccHevc, hevcFrames)),
        seed("video_coded_frames_x.bin", video,
             ExVideoPayload(kFlvFrameInter, kExVideoCodedFramesX, kFlvFourccHevc, nal)),
        seed("video_sequence_end.bin", video, ExVideoPayload(kFlvFrameKey, kExVideoSequenceEnd, kFlvFourccAv1)),
        seed("video_metadata.bin", video,
             ExVideoPayload(kFlvFrameCommand, kExVideoMetadata, kFlvFourccHevc, colorInfo)),
        seed("video_mpeg2ts_sequence_start.bin", video,
             ExVideoPayload(kFlvFrameKey, kExVideoMpeg2TsSequenceStart, kFlvFourccAv1, {0x80, 0x01})),
        seed("video_command.bin", video, ExVideoCommand(1)),
        seed("video_modex.bin", video,
             ExVideoWithModEx(kFlvFrameKey, {ExModExBlock(ExNanoOffsetData(500000), 0, kExVideoCodedFrames)},
                              Cat({{'h', 'v', 'c', '1'}, hevcFrames}))),
        seed("video_multitrack.bin", video,
             ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoCodedFrames, kFlvFourccHevc,
                               {{0, 0, hevcFrames}, {1, 0, hevcFrames}})),
        seed("video_multitrack_one.bin", video,
             ExVideoMultitrack(kFlvFrameKey, kExOneTrack, kExVideoCodedFramesX, kFlvFourccAv1, {{2, 0, nal}})),
        seed("audio_sequence_start.bin", audio, ExAudioPayload(kExAudioSequenceStart, kFlvFourccAac, {0x12, 0x10})),
        seed("audio_coded_frames.bin", audio, ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus, {0xFC, 0x01})),
        seed("audio_multichannel.bin", audio,
             ExAudioPayload(kExAudioMultichannelConfig, kFlvFourccFlac, {1, 2, 0, 0, 0, 3})),
        seed("audio_multitrack_codecs.bin", audio,
             ExAudioMultitrack(kExManyTracksManyCodecs, kExAudioCodedFrames, 0,
                               {{0, kFlvFourccOpus, {0xFC, 1}}, {1, kFlvFourccAc3, {0x0B, 0x77}}})),
        seed("audio_modex.bin", audio,
             ExAudioWithModEx({ExModExBlock(Bytes(300, 0), 0, kExAudioCodedFrames)},
                              Cat({{'.', 'm', 'p', '3'}, {0xFF}}))),
        seed("hvcc_hdr10.bin", 2, kHevcHdr10Record),
        seed("hvcc_main.bin", 2, kHevcMainRecord),
        seed("av1c_aom.bin", 3, kAv1AomRecord),
        seed("av1c_svt.bin", 3, kAv1SvtRecord),
        seed("vpcc.bin", 4, kVp9Record),
        seed("vp9_key_frame.bin", 5, kVp9KeyFrameStart),
        seed("vp8_key_frame.bin", 5, Bytes{0x50, 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x41, 0xf0, 0x00}),
        seed("color_info.bin", 6, colorInfo),
    };
}

// Enhanced FLV: two HEVC tracks per tag (track 1 listed first) with a colorInfo, a
// command frame and a ModEx offset, beside AAC; and AV1 with the empty SequenceStart
// before the real one, as libaom's files begin, then a second configuration.
SeedInput EnhancedHevcMultitrack() {
    CFlvWriter flv(kFlvFlagVideo | kFlvFlagAudio);
    flv.AddScript(0, OnMetaData(0.2, {{"videocodecid", AmfNumber(1752589105)}}));
    // The tracks have different records, so a reader that took the first one listed instead of
    // track 0 would end up with another configuration.
    flv.AddVideo(0, ExVideoMultitrack(kFlvFrameKey, kExManyTracks, kExVideoSequenceStart, kFlvFourccHevc,
                                      {{1, 0, kHevcMainRecord}, {0, 0, kHevcHdr10Record}}));
    flv.AddVideo(
        0, ExVideoPayload(kFlvFrameCommand, kExVideoMetadata, kFlvFourccHevc,
                          Cat({AmfString("colorInfo"),
                               AmfObject({{"colorConfig", AmfObject({{"matrixCoefficients", AmfNumber(9)}})}})})));
    flv.AddAudio(0, AacPayload(0, {0x12, 0x10}));
    for (DWORD t = 0; t < 200; t += 40) {
        // The first frame has offset 0 and the later ones 40. The last byte is the tag time, which
        // makes each of the five frames distinct.
        const Bytes frame = Cat({ExCompositionOffset(t == 0 ? 0 : 40), {0, 0, 0, 2, 0x26, static_cast<BYTE>(t)}});
        const Bytes tag = ExVideoMultitrack(t == 0 ? kFlvFrameKey : kFlvFrameInter, kExManyTracks, kExVideoCodedFrames,
                                            kFlvFourccHevc, {{1, 0, frame}, {0, 0, frame}});
        // At 80 the same tag is wrapped in a ModEx block. Its first byte is dropped because the
        // wrapper writes its own, and the real packet type, multitrack, is named at the end of the
        // block instead.
        flv.AddVideo(t, t == 80 ? ExVideoWithModEx(kFlvFrameInter,
                                                   {ExModExBlock(ExNanoOffsetData(250000), 0, kExVideoMultitrack)},
                                                   Bytes(tag.begin() + 1, tag.end()))
                                : tag);
        // A command frame holds no picture, so it must not count as a sample between the frames at
        // 120 and 160.
        if (t == 120) flv.AddVideo(t, ExVideoCommand(1));
        flv.AddAudio(t, AacPayload(1, Bytes(12, static_cast<BYTE>(t))));
    }
    return {"enhanced_hevc_multitrack_aac.flv", flv.Data()};
}

SeedInput EnhancedAv1() {
    CFlvWriter flv(kFlvFlagVideo);
    flv.AddVideo(0, ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccAv1));
    flv.AddVideo(0, ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccAv1, kAv1AomRecord));
    for (DWORD t = 0; t < 200; t += 40) {
        // The configuration changes directly before the key frame at 120; key frames fall at 0 and
        // 120 only.
        if (t == 120)
            flv.AddVideo(t, ExVideoPayload(kFlvFrameKey, kExVideoSequenceStart, kFlvFourccAv1, kAv1SvtRecord));
        flv.AddVideo(t, ExVideoPayload(t % 120 == 0 ? kFlvFrameKey : kFlvFrameInter, kExVideoCodedFrames, kFlvFourccAv1,
                                       {0x12, 0x00, 0x32, 0x01, static_cast<BYTE>(t)}));
    }
    flv.AddVideo(200, ExVideoPayload(kFlvFrameKey, kExVideoSequenceEnd, kFlvFourccAv1));
    return {"enhanced_av1.flv", flv.Data()};
}

namespace {

// The track reader's input: each payload after its 2-byte length.
Bytes TagPieces(const std::vector<Bytes>& payloads) {
    // 3 picks the track reader. Each length has to fit in 16 bits, so a payload must stay below
    // 65536 bytes.
    Bytes out = {3};
    for (const Bytes& p : payloads) {
        PutU16(out, static_cast<DWORD>(p.size()));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

}  // namespace

std::vector<SeedInput> ExAudioSeeds() {
    const Bytes opusHead = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
    // The block header announces 0x22, or 34, bytes of STREAMINFO. 14 of them stand here and the
    // 20 zeros complete it.
    const Bytes flac = Cat({Bytes{'f',  'L', 'a', 'C', 0x80, 0,    0,    0x22, 0x12, 0x00, 0x12,
                                  0x00, 0,   0,   0,   0,    0x4A, 0x58, 0x0B, 0xB8, 0x02, 0xF0},
                            Bytes(20, 0)});
    const Bytes ac3 = {0x0B, 0x77, 0x38, 0x90, 0x0C, 0x40, 0x43, 0xE1};
    // Starts with the same sync word as the AC-3 frame and goes to the same reader, which has to
    // tell the two apart by later bytes.
    const Bytes eac3 = {0x0B, 0x77, 0x01, 0x7F, 0x3F, 0x87, 0xC0, 0x00};
    const Bytes packet = {0xFC, 0x01, 0x02};
    const Bytes nanos = ExModExBlock(ExNanoOffsetData(500000), kExModExTimestampOffsetNano, kExAudioCodedFrames);
    // What follows a ModEx block: the FourCC, then the packet. The packet type is not repeated,
    // since the block above already names CodedFrames.
    Bytes modexRest;
    PutU32(modexRest, kFlvFourccOpus);
    modexRest.insert(modexRest.end(), packet.begin(), packet.end());
    // The track seeds replay several tags in order, as state carries from one to the next: AAC
    // setup followed by MP3 frames, E-AC-3 with a channel config but no SequenceStart, and two
    // tracks of different codecs listed with track 1 first.
    return {
        {"opus_head.bin", Cat({{0}, opusHead})},
        {"flac_streaminfo.bin", Cat({{1}, flac})},
        {"ac3_frame.bin", Cat({{2}, ac3})},
        {"eac3_frame.bin", Cat({{2}, eac3})},
        {"track_opus.bin", TagPieces({ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, opusHead),
                                      ExAudioPayload(kExAudioCodedFrames, kFlvFourccOpus, packet),
                                      ExAudioPayload(kExAudioSequenceEnd, kFlvFourccOpus)})},
        {"track_flac.bin", TagPieces({ExAudioPayload(kExAudioSequenceStart, kFlvFourccFlac, flac),
                                      ExAudioPayload(kExAudioCodedFrames, kFlvFourccFlac, Bytes{0xFF, 0xF8, 0x69})})},
        {"track_eac3_channels.bin",
         TagPieces({ExAudioPayload(kExAudioMultichannelConfig, kFlvFourccEac3, Bytes{1, 6, 0, 0, 0, 0x3F}),
                    ExAudioPayload(kExAudioCodedFrames, kFlvFourccEac3, eac3)})},
        {"track_ac3_modex.bin", TagPieces({ExAudioWithModEx({nanos}, Cat({Bytes{'a', 'c', '-', '3'}, ac3}))})},
        {"track_opus_modex.bin", TagPieces({ExAudioPayload(kExAudioSequenceStart, kFlvFourccOpus, opusHead),
                                            ExAudioWithModEx({nanos}, modexRest)})},
        {"track_aac_mp3.bin",
         TagPieces({ExAudioPayload(kExAudioSequenceStart, kFlvFourccAac, Bytes{0x12, 0x10}),
                    ExAudioPayload(kExAudioCodedFrames, kFlvFourccMp3, Bytes{0xFF, 0xFB, 0x90, 0x64})})},
        {"track_multitrack.bin",
         TagPieces({ExAudioMultitrack(kExManyTracksManyCodecs, kExAudioSequenceStart, 0,
                                      {{1, kFlvFourccOpus, opusHead}, {0, kFlvFourccFlac, flac}}),
                    ExAudioMultitrack(kExManyTracks, kExAudioCodedFrames, kFlvFourccFlac,
                                      {{1, 0, packet}, {0, 0, Bytes{0xFF, 0xF8, 0x69}}}),
                    ExAudioMultitrack(kExOneTrack, kExAudioCodedFrames, kFlvFourccOpus, {{1, 0, packet}})})},
        {"track_reserved.bin", TagPieces({ExAudioPayload(3, kFlvFourccOpus, packet),
                                          ExAudioPayload(kExAudioCodedFrames, FlvFourcc('v', 'o', 'r', 'b'), packet)})},
    };
}

// make_seeds writes this list to both the scan and the filter corpus as seed_<name>, so two
// entries with one name would overwrite each other.
std::vector<SeedInput> FlvSeedFiles() {
    const BYTE av = kFlvFlagVideo | kFlvFlagAudio;
    // Most files are a few hundred milliseconds long and hold a single key frame. The 10400 ms one
    // has 261 video tags and 27 key frames, which gives seeks and backward searches some distance
    // to cover.
    return {
        Interleaved("h263_mp3.flv", av, OnMetaData(0.3), 300, H263, Mp3(1)),
        Interleaved("vp6_pcm_le.flv", av, OnMetaData(0.3), 300, Vp6, Pcm(3, 3, true, false)),
        Interleaved("vp6_long_no_metadata.flv", kFlvFlagVideo, {}, 10400, Vp6, {}),
        Interleaved("h263_mp2.flv", av, {}, 200, H263, Mp3(2)),
        Interleaved("mp1_string_duration.flv", kFlvFlagAudio,
                    Cat({AmfString("onMetaData"), AmfEcmaArray({{"duration", AmfString("0.2")}})}), 200, nullptr,
                    Mp3(3)),
        Interleaved("mpeg2_l3.flv", kFlvFlagAudio, OnMetaData(0.1), 100, nullptr, Mp3(1, 0)),
        Interleaved("pcm_be_8bit.flv", kFlvFlagAudio, {}, 100, nullptr, Pcm(0, 0, false, true)),
        Interleaved("screen_nelly.flv", av, OnMetaData(0.2), 200, Screen, Pcm(6, 2, true, false)),
        Interleaved("vp6_alpha_mp3.flv", av, OnMetaData(0.2), 200, Vp6Alpha, Mp3(1)),
        Interleaved("aac_only.flv", kFlvFlagAudio, {}, 100, nullptr, Pcm(10, 3, true, true)),
        Interleaved("reserved_layer.flv", kFlvFlagAudio, {}, 100, nullptr, Mp3(0)),
        AvcAac("h264_aac.flv", AvcSequenceHeader(), {0x12, 0x10}),
        AvcAac("h264_no_sequence_header.flv", AvcNalUnits(1, 0, {{0x65, 0x88}}), {0x11, 0x88}),
        AvcAac("h264_bad_record.flv", AvcPayload(1, 0, 0, {1, 100, 0, 30, 0xFF, 0xE1, 0x00, 0x40}), {0x16, 0x90}),
        PastTwentyFourBits(),
        BackLinks(),
        CustomSizes(),
        OddHeader(),
        {"no_tags.flv", CFlvWriter(av).Data(false)},
        EnhancedHevcMultitrack(),
        EnhancedAv1(),
    };
}

// Several payloads are near misses for the duration search: a string or boolean value, a duration
// inside a nested object or array, a member called "durations", and an array that claims
// 0x7FFFFFFF members but holds one, so the count cannot be relied on for a size.
std::vector<SeedInput> AmfSeedPayloads() {
    return {
        {"metadata.amf", OnMetaData(12.5, {{"width", AmfNumber(320)}, {"stereo", AmfBoolean(true)}})},
        {"string_duration.amf", Cat({AmfString("onMetaData"), AmfEcmaArray({{"duration", AmfString("12.5")}})})},
        {"nested_object.amf",
         Cat({AmfString("onMetaData"),
              AmfObject({{"info", AmfObject({{"duration", AmfNumber(3)}})}, {"title", AmfString("x")}})})},
        {"strict_array.amf", Cat({AmfString("onMetaData"), AmfObject({{"duration", AmfStrictArray({AmfNumber(3)})}})})},
        {"null_first.amf", Cat({AmfNull(), OnMetaData(1)})},
        {"date.amf",
         Cat({AmfString("onMetaData"), AmfEcmaArray({{"created", AmfDate(1)}, {"duration", AmfNumber(2)}})})},
        {"empty_ecma.amf", Cat({AmfString("onMetaData"), AmfEcmaArray({}, 0, true), AmfNumber(1)})},
        {"count_too_big.amf", Cat({AmfString("onMetaData"), AmfEcmaArray({{"a", AmfUndefined()}}, 0x7FFFFFFF)})},
        {"no_end.amf", Cat({AmfString("onMetaData"), AmfEcmaArray({{"durations", AmfNumber(1)}}, {}, false)})},
        {"boolean_duration.amf", Cat({AmfString("onMetaData"), AmfEcmaArray({{"duration", AmfBoolean(true)}})})},
        // Every AMF0 type before the duration, each also as a top-level value and in
        // a strict array; then the switch to AMF3.
        {"every_type.amf", OnMetaData(2.5, AmfMembersOfEveryType())},
        {"every_type_top_level.amf",
         Cat({AmfNumber(1), AmfBoolean(false), AmfString("s"), AmfObject({{"o", AmfNull()}}), AmfNull(), AmfUndefined(),
              AmfReference(1), AmfEcmaArray({{"e", AmfUndefined()}}), AmfStrictArray({AmfDate(5), AmfUnsupported()}),
              AmfDate(1e12, 60), AmfLongString("long"), AmfUnsupported(), AmfXmlDocument("<x/>"),
              AmfTypedObject("C", {{"t", AmfReference(0)}}), OnMetaData(1)})},
        {"amf3_switch.amf", Cat({AmfString("onMetaData"), AmfEcmaArray({{"width", AmfNumber(1)},
                                                                        {"amf3", AmfAvmPlus({0x0A, 0x0B, 0x01})},
                                                                        {"duration", AmfNumber(2)}})})},
    };
}
