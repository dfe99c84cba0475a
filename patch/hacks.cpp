// The table of built-in patches.
#include "patch/hacks.h"

int hacks_count() { return builtin_hacks_count; }

const builtin_hack *hacks_get(int i) { return i >= 0 && i < builtin_hacks_count ? &builtin_hacks[i] : nullptr; }
