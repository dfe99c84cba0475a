/*
 * Decodes UTF-8 strictly while counting UTF-16 units; one bad sequence fails the whole text.
 */
#include "platform/plat_utf8.h"

#include <cstdint>

long plat_utf16_units(const char *s, size_t n) {
    const unsigned char *p = (const unsigned char *)s;
    long units = 0;
    size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        int extra;
        uint32_t cp;
        if (c < 0x80) { extra = 0; cp = c; }
        else if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return -1;
        if (n - i - 1 < (size_t)extra) return -1;
        for (int k = 1; k <= extra; k++) {
            if ((p[i + k] & 0xC0) != 0x80) return -1;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        static const uint32_t min_cp[4] = {0, 0x80, 0x800, 0x10000};
        // The least value for each length catches overlong forms: C0 80 decodes to 0, below 0x80.
        if (cp < min_cp[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
        // Above the 16-bit range a surrogate pair is needed: F0 9F 98 80 gives 0x1F600, two units.
        units += cp >= 0x10000 ? 2 : 1;
        i += 1 + (size_t)extra;
    }
    return units;
}
