/*
 * Strips text to printable ASCII, so multi-byte UTF-8 characters vanish whole.
 */
#include "platform/plat_text.h"

void plat_printable(char *out, size_t size, const char *in) {
    if (!size) return;
    size_t n = 0;
    for (; in && *in && n + 1 < size; in++)
        if (*in >= 0x20 && *in < 0x7F) out[n++] = *in;
    out[n] = 0;
}
