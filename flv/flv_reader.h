// Random-access navigation over the tags of an FLV stream read through the upstream
// IAsyncReader. Every field is read on its own, through the reader's read window, so
// that each field's result is the one a SyncRead of that field gives, while the
// window turns the reads of many tags into one. One reader per scan and per delivery
// run; never shared between threads.
#pragma once

#include "flv/read_window.h"
#include "flv/seek_index.h"
#include "flv/tag_link_table.h"
#include "formats/flv_records.h"

class CFlvReader {
public:
    CFlvReader() = default;
    ~CFlvReader() { Detach(); }
    CFlvReader(const CFlvReader&) = delete;
    CFlvReader& operator=(const CFlvReader&) = delete;

    // Takes a reference on reader (not null) and its lengths; a Length result other
    // than S_OK leaves both lengths 0. links is not owned and must outlive the reader.
    void Attach(IAsyncReader* reader, CTagLinkTable* links);
    void Detach();

    // On success the header's data offset also becomes the first tag position.
    HRESULT ReadFileHeader(FlvFileHeader* header);
    // The first tag position, below which no backward search steps; 9 (the smallest
    // data offset a file header can give) until set or read.
    void SetDataOffset(LONGLONG dataOffset) { dataOffset_ = dataOffset; }
    LONGLONG DataOffset() const { return dataOffset_; }
    HRESULT ReadTagHeader(LONGLONG tagPos, FlvTagHeader* header);
    static LONGLONG NextTagPos(LONGLONG tagPos, const FlvTagHeader& header);
    static LONGLONG PrevTagPos(LONGLONG tagPos, const FlvTagHeader& header);
    // S_OK (found), S_FALSE (no further tag of that type) or an error. expected 0
    // means the first tag read is not tested against a back-pointer.
    HRESULT FindNextTag(LONGLONG tagPos, BYTE tagType, FlvTagHeader* header, LONGLONG* found, DWORD expected);
    // S_OK, S_FALSE (no earlier tag of that type, or a step that would land in front
    // of the first tag position) or an error; on entry header is that of the tag at
    // tagPos, and it is overwritten at every step.
    HRESULT FindPrevTag(LONGLONG tagPos, BYTE tagType, FlvTagHeader* header, LONGLONG* found);
    HRESULT ReadPayload(LONGLONG tagPos, const FlvTagHeader& header, BYTE* buffer, DWORD length, DWORD offset,
                        DWORD* count);
    // The tag of the type that positioning at *timeMs starts from, walking from the tag
    // at *tagPos; *counter counts the tags of the type walked over, and never goes
    // below 0 on the way back. With an index (of this type's tags; *tagPos then the
    // data offset and *counter 0) the walk begins where the index says and records
    // what it meets; the answer is the same. Where the walk would pass every tag the
    // index records and more than the search span of the stream is left, that rest
    // is bisected by position (flv/tag_bisection.h) to a tag the walk passes, and the
    // walk goes on from there: the same answer where the rest is regular, with
    // *counter then estimated from the recorded chain's tags per byte. The video
    // index's key frames from the metadata, where the tags at their positions are
    // video tags of their times, start that search next to the time; one that
    // disagrees with the file drops the metadata's index.
    HRESULT SeekToTime(BYTE tagType, LONGLONG* tagPos, DWORD* timeMs, FlvTagHeader* header, LONGLONG* counter,
                       CSeekIndex* index = nullptr);
    // Whether tagPos is the tag of this ordinal in the index's chain, by a forward walk
    // from the entry before it; false when the index cannot tell or a read fails.
    bool IsChainTag(BYTE tagType, const CSeekIndex& index, LONGLONG ordinal, LONGLONG tagPos);

    // Stretches shorter than this are walked, longer ones bisected first; 0 walks all.
    // The window's size: the last steps of a search then look inside the block that
    // the walk to the answer and the video's step back to a key frame read anyway.
    static constexpr LONGLONG kDefaultSearchSpan = CReadWindow::kDefaultCapacity;
    void SetSearchSpan(LONGLONG bytes) { searchSpan_ = bytes; }

    IAsyncReader* Reader() const { return window_.Reader(); }
    CTagLinkTable* Links() const { return links_; }
    // The reader's window, for reads beside the tag navigation (payloads, codec
    // headers, key-frame tests) that should share its blocks.
    CReadWindow& Window() { return window_; }
    LONGLONG TotalLength() const { return window_.TotalLength(); }
    LONGLONG AvailableLength() const { return window_.AvailableLength(); }

private:
    void WalkForwardTo(BYTE tagType, DWORD timeMs, LONGLONG* found, FlvTagHeader* header, LONGLONG* counter,
                       CSeekIndex* index);
    bool SearchByPosition(BYTE tagType, DWORD timeMs, CSeekIndex& index, LONGLONG* found, FlvTagHeader* header);
    void UseKeyframes(DWORD timeMs, LONGLONG lo, LONGLONG hi, CSeekIndex& index);
    bool KeyframeTag(const FlvKeyframe& keyframe, LONGLONG* tagPos, FlvTagHeader* header);
    HRESULT Read(LONGLONG position, LONG length, BYTE* buffer) { return window_.Read(position, length, buffer); }

    CReadWindow window_;
    LONGLONG dataOffset_ = kFlvMinDataOffset;
    CTagLinkTable* links_ = nullptr;  // not owned
    LONGLONG searchSpan_ = kDefaultSearchSpan;
};
