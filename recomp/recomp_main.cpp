// Dispatcher for a build without native units: every instruction is interpreted.
#include "recomp/recomp.h"

int recomp_run() { return 0; }

int recomp_patch(const uint8_t *, uint32_t) { return 0; }
