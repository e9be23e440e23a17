// Copies an FLV file with its first script-data tag replaced by an onMetaData tag
// that holds a value of every AMF0 type (AmfMembersOfEveryType) before "duration",
// as metadata tools write a date ("metadatadate") before it; every other tag is
// copied as it is, with back-pointers that match. Makes a committed sample file
// (tests/media/make_writers_media.sh):
//
//     replace_metadata IN.flv OUT.flv DURATION_SECONDS
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/flv_writer.h"

namespace {

DWORD BigEndian(const Bytes& bytes, size_t at, int count) {
    DWORD value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: replace_metadata IN.flv OUT.flv DURATION_SECONDS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 13 || file[0] != 'F' || file[1] != 'L' || file[2] != 'V') {
        std::fprintf(stderr, "%s: not an FLV file\n", argv[1]);
        return 1;
    }
    std::vector<AmfMember> members = AmfMembersOfEveryType();
    members.push_back({"duration", AmfNumber(std::atof(argv[3]))});
    const Bytes metadata = Cat({AmfString("onMetaData"), AmfEcmaArray(members)});

    CFlvWriter out(file[4]);
    bool replaced = false;
    for (size_t pos = BigEndian(file, 5, 4); pos + 15 <= file.size();) {
        const BYTE type = file[pos + 4];
        const DWORD size = BigEndian(file, pos + 5, 3);
        const DWORD time = BigEndian(file, pos + 8, 3) | file[pos + 11] << 24;
        if (pos + 15 + size > file.size()) break;  // a tag cut by the end of the file
        const auto payload = file.begin() + static_cast<std::ptrdiff_t>(pos + 15);
        if (type == kFlvTagScript && !replaced) {
            out.AddScript(time, metadata);
            replaced = true;
        } else {
            out.AddTag(type, time, Bytes(payload, payload + size));
        }
        pos += 15 + size;
    }
    const Bytes bytes = out.Data();
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return replaced ? 0 : 1;
}
