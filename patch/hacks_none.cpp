// Table of a build without built-in patches (no HALVRETH_PATCHES folder).
#include "patch/hacks.h"

const builtin_hack builtin_hacks[] = {{"", "", "", "", "", "", 0, nullptr, 0}};
const int builtin_hacks_count = 0;
