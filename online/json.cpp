/*
 * Picks single values out of JSON text by moving a pointer over it, without building a tree or
 * allocating memory. json_member finds where a member's value starts, stepping over earlier values
 * with json_skip_value, and the caller hands that position to json_string_value or json_int64. A
 * missing member travels on as a null position, which the readers turn into an empty text or a 0,
 * so calls can be nested without checks in between.
 */
#include "online/json.h"

#include <cstring>

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static const char *skip_space(const char *p, const char *end) {
    while (p < end && is_space(*p)) p++;
    return p;
}

// The position after the string whose opening quote is at p, or end.
static const char *skip_string(const char *p, const char *end) {
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    for (p++; p < end; p++) {
        if (*p == '\\') {
            p++;
            if (p >= end) return end;
        } else if (*p == '"') {
            return p + 1;
        }
    }
    return end;
}

const char *json_skip_value(const char *p, const char *end) {
    if (!p) return end;
    p = skip_space(p, end);
    if (p >= end) return end;
    if (*p == '"') return skip_string(p, end);
    if (*p == '[' || *p == '{') {
        long depth = 0;
        while (p < end) {
            char c = *p;
            // Strings are passed whole, so a bracket inside one, as in ["]"], leaves the depth
            // alone.
            if (c == '"') {
                p = skip_string(p, end);
                continue;
            }
            if (c == '[' || c == '{') depth++;
            if (c == ']' || c == '}') depth--;
            p++;
            if (depth == 0) return p;
        }
        return end;
    }
    // A number, true, false or null: up to the next delimiter. At least one
    // character is taken, so a scan always moves on.
    for (p++; p < end; p++) {
        char c = *p;
        if (c == ']' || c == '}' || c == ',' || is_space(c)) return p;
    }
    return end;
}

const char *json_member(const char *p, const char *end, const char *name) {
    if (!p || !name) return nullptr;
    size_t name_len = strlen(name);
    p = skip_space(p, end);
    if (p >= end || *p != '{') return nullptr;
    p++;
    for (;;) {
        p = skip_space(p, end);
        if (p >= end || *p != '"') return nullptr;
        const char *key = p + 1;
        const char *after = skip_string(p, end);
        // skip_string gives end for an unclosed string and also when the closing quote is the last
        // byte. Neither leaves room for a colon, and past this test after - 1 is the closing
        // quote.
        if (after >= end) return nullptr;
        size_t key_len = (size_t)(after - 1 - key);
        p = skip_space(after, end);
        if (p >= end || *p != ':') return nullptr;
        p = skip_space(p + 1, end);
        if (p >= end) return nullptr;
        // Of duplicate keys the first wins.
        if (key_len == name_len && memcmp(key, name, name_len) == 0) return p;
        p = json_skip_value(p, end);
        p = skip_space(p, end);
        if (p >= end || *p != ',') return nullptr;
        p++;
    }
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void json_string_value(const char *p, const char *end, char *buf, size_t cap) {
    if (!buf || cap == 0) return;
    buf[0] = 0;
    if (!p || p >= end || *p != '"') return;
    size_t n = 0;
    auto put = [&](char c) {
        // Keeps one byte for the NUL: with cap 4, "abcdef" leaves "abc".
        if (n + 1 < cap) buf[n++] = c;
    };
    for (p++; p < end && *p != '"'; p++) {
        if (*p != '\\') {
            put(*p);
            continue;
        }
        if (p + 1 >= end) {
            put('\\');
            break;
        }
        char e = *++p;
        switch (e) {
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            put(' ');
            break;
        case 'u':
            if (end - p > 4) {
                unsigned code = 0;
                for (int i = 1; i <= 4; i++) {
                    int d = hex_digit(p[i]);
                    if (d >= 0) code = code * 16 + (unsigned)d;
                }
                put(code < 128 ? (char)code : '?');
                // Stops on the last digit; the loop's own step moves past it.
                p += 4;
            } else {
                put('u');
            }
            break;
        default:
            put(e);
        }
    }
    buf[n] = 0;
}

int json_int64(const char *p, const char *end, int64_t *out) {
    if (!p || p >= end || *p < '0' || *p > '9') return 0;
    int64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        int d = *p - '0';
        // The limit is tested before multiplying, so v never overflows. Once v is INT64_MAX,
        // further digits leave it there.
        v = v > (INT64_MAX - d) / 10 ? INT64_MAX : v * 10 + d;
    }
    *out = v;
    return 1;
}
