// Stand-in for the filter's creation function until the filter is in the tree.
#include "filter/create_flv_dmx.h"

INonDelegatingUnknown* CreateFlvDmx(IUnknown*, HRESULT* hr) {
    *hr = E_NOTIMPL;
    return nullptr;
}
