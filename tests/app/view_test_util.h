// For the conversion's and the screenshot's tests: the display settings and
// the output area a case converts the picture for.
#pragma once
#include "app/config.h"
#include "app/convert.h"

// The area the picture is converted for, as the drawing would pass it.
inline int out_w, out_h;
inline convert_view view() { return convert_view_of(config, out_w, out_h); }

struct display_case {
    int display_mode, scaling, aspect, overscan;
    int out_w, out_h;
};

// Puts the case's settings in the configuration and its area in out_w, out_h.
inline void use_display(const display_case &d) {
    config.display_mode = d.display_mode;
    config.scaling = d.scaling;
    config.aspect = d.aspect;
    config.overscan = d.overscan;
    out_w = d.out_w;
    out_h = d.out_h;
}
