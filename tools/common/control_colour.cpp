/*
 * Unpacks the colour fields by shifting each down to bit 0 and masking it to its width, three or
 * five bits.
 */
#include "tools/common/control_colour.h"

ControlColour ReadControlColour(const VIDEOINFOHEADER2& v) {
    ControlColour c;
    c.present = (v.dwControlFlags & AMCONTROL_COLORINFO_PRESENT) != 0;
    if (!c.present) return c;
    c.range = (v.dwControlFlags >> 12) & 0x7;
    c.matrix = (v.dwControlFlags >> 15) & 0x7;
    c.primaries = (v.dwControlFlags >> 22) & 0x1F;
    c.transfer = (v.dwControlFlags >> 27) & 0x1F;
    return c;
}
