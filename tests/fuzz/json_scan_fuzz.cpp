// Fuzz target for the JSON scanner of the release check: on any answer, every
// routine stays inside the text it was given (an exact-size copy, so reading
// one byte past it is caught), always moves forward, and leaves its string
// buffer terminated within its capacity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "online/json.h"

static void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Reads one string value with a small and a large buffer; the small one must
// hold a prefix of the large one's text.
static void read_string(const char *p, const char *end) {
    char small[4], large[512];
    memset(small, 'x', sizeof small);
    json_string_value(p, end, small, sizeof small);
    json_string_value(p, end, large, sizeof large);
    size_t ns = strnlen(small, sizeof small), nl = strnlen(large, sizeof large);
    check(ns < sizeof small && nl < sizeof large);
    check(ns <= nl && memcmp(small, large, ns) == 0);
    int64_t v = -1;
    if (json_int64(p, end, &v)) check(v >= 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> text(data, data + size);
    const char *p = text.data(), *end = p + size;
    static const char *const names[] = {"tag_name", "html_url", "published_at", "assets",
                                        "name", "browser_download_url", "digest", "size"};
    for (const char *name : names) {
        const char *v = json_member(p, end, name);
        check(!v || (v >= p && v < end));
        read_string(v, end);
        const char *after = json_skip_value(v ? v : p, end);
        check(after >= (v ? v : p) && after <= end);
    }
    // Starting points inside the text, as the asset walk moves through an array.
    for (const char *q = p; q < end && q < p + 256; q++) {
        const char *after = json_skip_value(q, end);
        check(after > q && after <= end);
        const char *v = json_member(q, end, "name");
        check(!v || (v > q && v < end));
        read_string(q, end);
    }
    return 0;
}
