// The class table: the one class of the library, the FLV demultiplexer filter.
#include "demux/create_flv_dmx.h"
#include "formats/flv_guids.h"
#include "server/setup_records.h"

namespace {

const ServerClass kClasses[] = {
    {L"Korvath FLV Demultiplexer", &CLSID_FlvDmx, CreateFlvDmx, nullptr, &kFlvDmxSetup},
};

}  // namespace

const ServerClass* ServerClasses() { return kClasses; }
int ServerClassCount() { return static_cast<int>(sizeof kClasses / sizeof kClasses[0]); }

const ServerClass* FindServerClass(REFCLSID clsid) {
    for (const ServerClass& c : kClasses)
        if (IsEqualGUID(*c.clsid, clsid)) return &c;
    return nullptr;
}
