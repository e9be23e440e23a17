#include "tools/flvdmx/filter_facts.h"

#include "filter/dmx_output_pin.h"
#include "filter/flv_dmx.h"

bool ReadFilterFacts(INonDelegatingUnknown* filter, FilterFacts* facts)
{
    CFlvDmx* dmx = dynamic_cast<CFlvDmx*>(filter);
    if (dmx == nullptr)
        return false;
    facts->dataOffset = dmx->GetDataOffset();
    facts->avgTimePerFrame = dmx->FileInfo().avgTimePerFrame;
    facts->links = static_cast<ULONGLONG>(dmx->LinkTable()->Count());
    facts->maxSampleSizes.clear();
    for (int i = 0; i < dmx->GetOutputPinCount(); ++i) {
        CDmxOutputPin* pin = dmx->GetOutputPin(i);
        facts->maxSampleSizes.push_back(pin != nullptr ? pin->MaxSampleSize() : 0);
    }
    return true;
}
