// Stand-in for the delivery loop until the real one lands: a run that carries no
// samples and only ends the stream.
#include "filter/dmx_output_pin.h"

HRESULT CDmxOutputPin::Process() {
    DeliverEndOfStream();
    return S_OK;
}
