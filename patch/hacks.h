// The built-in patches: constant IPS data embedded at build time from the
// folder named by HALVRETH_PATCHES (none without it).
#pragma once
#include <cstdint>

struct builtin_hack {
    const char *key;      // identifier; the settings remember "builtin:" + key
    const char *title;
    const char *version;
    const char *author;   // shown in the row's label
    const char *year;
    const char *parent;   // key of a hack this one adds to; "" for none
    int kind;             // 4 whole-game hack, 1-3 small hacks
    const uint8_t *data;  // the IPS bytes
    int32_t size;
};

// The generated table (at least one row; builtin_hacks_count tells how many count).
extern const builtin_hack builtin_hacks[];
extern const int builtin_hacks_count;

int hacks_count();
// Row i, or null outside 0 .. hacks_count() - 1.
const builtin_hack *hacks_get(int i);
