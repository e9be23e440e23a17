/*
 * Lists the graph's filters first, then walks the pins of each one, printing the links and
 * recording them as indexes into that list. The list must be complete before the first walk,
 * because a link may lead to any filter in it. The check then works on the indexes alone: it finds
 * the demultiplexer, marks what can be reached downstream of it and judges the filters left over.
 */
#include "tools/flvclient/graph_chain.h"

#include "formats/flv_guids.h"
#include "tools/flvgraph/com_util.h"

#include <cstdio>
#include <vector>

namespace {

struct FilterEntry {
    CComRef<IBaseFilter> filter;
    CComRef<IUnknown> identity;
    std::string name;
    CLSID clsid = CLSID_NULL;
    bool fed = false;                // an input pin is connected
    std::vector<size_t> downstream;  // indexes of the filters its outputs connect to
};

// COM gives one IUnknown pointer per object whichever interface is asked, so filters are compared
// by this pointer and not by their IBaseFilter pointers.
CComRef<IUnknown> Identity(IUnknown* object) {
    CComRef<IUnknown> id;
    if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(id.Out()));
    return id;
}

std::string PinName(IPin* pin) {
    PIN_INFO info = {};
    if (FAILED(pin->QueryPinInfo(&info))) return "?";
    // QueryPinInfo adds a reference to the filter it reports, and the name alone is wanted here.
    if (info.pFilter) info.pFilter->Release();
    return Utf8(info.achName);
}

CComRef<IBaseFilter> PinFilter(IPin* pin) {
    PIN_INFO info = {};
    CComRef<IBaseFilter> filter;
    if (SUCCEEDED(pin->QueryPinInfo(&info))) filter = CComRef<IBaseFilter>::Adopt(info.pFilter);
    return filter;
}

std::vector<FilterEntry> Filters(IFilterGraph* graph) {
    std::vector<FilterEntry> filters;
    CComRef<IEnumFilters> e;
    if (FAILED(graph->EnumFilters(e.Out()))) return filters;
    CComRef<IBaseFilter> f;
    while (e->Next(1, f.Out(), nullptr) == S_OK) {
        FilterEntry entry;
        entry.filter = f;
        entry.identity = Identity(f.Get());
        FILTER_INFO info = {};
        if (SUCCEEDED(f->QueryFilterInfo(&info))) {
            entry.name = Utf8(info.achName);
            // This reference too was added by the query; kept, it would hold the graph alive.
            if (info.pGraph) info.pGraph->Release();
        }
        f->GetClassID(&entry.clsid);
        filters.push_back(entry);
    }
    return filters;
}

size_t IndexOf(const std::vector<FilterEntry>& filters, IBaseFilter* f) {
    CComRef<IUnknown> id = Identity(f);
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i].identity.Get() == id.Get()) return i;
    // The list's size stands for "not found", so a caller tests the index before using it.
    return filters.size();
}

// Prints the pins of filter i and records where its outputs lead.
void WalkPins(std::vector<FilterEntry>& filters, size_t i) {
    CComRef<IEnumPins> pins;
    if (FAILED(filters[i].filter->EnumPins(pins.Out()))) return;
    CComRef<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir))) continue;
        CComRef<IPin> peer;
        if (dir == PINDIR_INPUT) {
            // The input side only notes that something feeds the filter. Links are printed from
            // the output side, so each connection appears once.
            if (SUCCEEDED(pin->ConnectedTo(peer.Out()))) filters[i].fed = true;
            continue;
        }
        if (FAILED(pin->ConnectedTo(peer.Out()))) {
            printf("open %s/%s\n", filters[i].name.c_str(), PinName(pin.Get()).c_str());
            continue;
        }
        AM_MEDIA_TYPE mt = {};
        pin->ConnectionMediaType(&mt);
        CComRef<IBaseFilter> to = PinFilter(peer.Get());
        size_t j = IndexOf(filters, to.Get());
        printf("link %s/%s -> %s/%s %s %s\n", filters[i].name.c_str(), PinName(pin.Get()).c_str(),
               j < filters.size() ? filters[j].name.c_str() : "?", PinName(peer.Get()).c_str(),
               GuidText(mt.majortype).c_str(), GuidText(mt.subtype).c_str());
        // ConnectionMediaType hands over a copy whose format block belongs to the caller.
        DmxFreeMediaType(&mt);
        if (j < filters.size()) filters[i].downstream.push_back(j);
    }
}

}  // namespace

std::string PrintChainAndCheck(IFilterGraph* graph) {
    std::vector<FilterEntry> filters = Filters(graph);
    for (const FilterEntry& f : filters) printf("filter %s %s\n", GuidText(f.clsid).c_str(), f.name.c_str());
    for (size_t i = 0; i < filters.size(); ++i) WalkPins(filters, i);

    std::vector<size_t> ours;
    for (size_t i = 0; i < filters.size(); ++i)
        if (IsEqualGUID(filters[i].clsid, CLSID_FlvDmx)) ours.push_back(i);
    if (ours.size() != 1) return "the graph holds " + std::to_string(ours.size()) + " FLV demultiplexers, not 1";
    // A filter is marked before it is queued, so it is queued at most once and the loop ends even
    // on a cycle. With source 0, demultiplexer 1, decoder 2 and renderer 3 in a row, 2 and 3 end
    // up marked and 0 is left for the tests below.
    std::vector<bool> behind(filters.size(), false);
    std::vector<size_t> todo = {ours[0]};
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        for (size_t j : filters[i].downstream)
            if (!behind[j]) behind[j] = true, todo.push_back(j);
    }
    for (size_t i = 0; i < filters.size(); ++i) {
        const FilterEntry& f = filters[i];
        if (i == ours[0] || behind[i]) continue;
        // Its input comes from somewhere other than the demultiplexer, for example from a second
        // splitter that took the file.
        if (f.fed) return f.name + " " + GuidText(f.clsid) + " is not behind the FLV demultiplexer";
        // What remains has no connected input: a source, or a filter without connections, whose
        // empty list passes.
        for (size_t j : f.downstream)
            if (j != ours[0])
                return "the source " + f.name + " feeds " + filters[j].name + ", not the FLV demultiplexer";
    }
    return "";
}
