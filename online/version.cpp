#include "online/version.h"

#include <climits>

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at *p, saturating at INT_MAX, and moves *p past it.
static int read_number(const char **p) {
    int v = 0;
    for (; is_digit(**p); (*p)++) {
        int d = **p - '0';
        v = v > (INT_MAX - d) / 10 ? INT_MAX : v * 10 + d;
    }
    return v;
}

int version_parse(const char *text, int numbers[3], int *suffix) {
    numbers[0] = numbers[1] = numbers[2] = 0;
    *suffix = 0;
    if (!text) return 0;
    const char *p = text;
    if (*p == 'v' || *p == 'V') p++;
    if (!is_digit(*p)) return 0;
    for (int i = 0; i < 3; i++) {
        numbers[i] = read_number(&p);
        // "-N" or ".-N" after a number starts the suffix and ends the parse.
        const char *dash = *p == '-' ? p : (p[0] == '.' && p[1] == '-') ? p + 1 : nullptr;
        if (dash && is_digit(dash[1])) {
            p = dash + 1;
            *suffix = read_number(&p);
            break;
        }
        if (i == 2 || p[0] != '.' || !is_digit(p[1])) break;
        p++;
    }
    return 1;
}

int version_compare(const char *release, const char *build) {
    int r[4], b[4];
    int r_ok = version_parse(release, r, &r[3]);
    int b_ok = version_parse(build, b, &b[3]);
    if (!r_ok || !b_ok) return r_ok - b_ok;
    for (int i = 0; i < 4; i++)
        if (r[i] != b[i]) return r[i] > b[i] ? 1 : -1;
    return 0;
}
