// The JSON scanner and the version rules of the release check, as tables.
// Every text is handed over as an exact-size buffer without a NUL after it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "online/json.h"
#include "online/version.h"

namespace {

// A copy of the text with nothing after its last byte.
struct bounded {
    std::vector<char> bytes;
    explicit bounded(const std::string &s) : bytes(s.begin(), s.end()) {}
    const char *begin() const { return bytes.data(); }
    const char *end() const { return bytes.data() + bytes.size(); }
};

// The member's value as text up to the end, or "<none>".
std::string member_at(const std::string &json, const char *name) {
    bounded b(json);
    const char *v = json_member(b.begin(), b.end(), name);
    return v ? std::string(v, b.end()) : "<none>";
}

TEST(JsonScan, MemberFindsOnlyTheObjectsOwnMembers) {
    struct row {
        const char *json;
        const char *name;
        const char *value;  // the rest of the text from the value on
    };
    const row rows[] = {
        {R"({"tag_name":"v1"})", "tag_name", R"("v1"})"},
        {" \t\r\n{ \"a\" : 1 , \"b\" :\n2}", "b", "2}"},
        {R"({"x":{"tag_name":"inner"},"tag_name":"outer"})", "tag_name", R"("outer"})"},
        {R"({"x":{"tag_name":"inner"}})", "tag_name", "<none>"},
        {R"({"x":[{"a":"]"},"}"],"want":true})", "want", "true}"},
        {R"({"a\"b":1,"c":2})", "a\\\"b", "1,\"c\":2}"},   // raw key text, escapes not decoded
        {R"({"a\"b":1,"c":2})", "c", "2}"},
        {R"({"tag":1,"tag_name":2})", "tag_name", "2}"},
        {R"({"tag_name_x":1})", "tag_name", "<none>"},
        {R"({"a":1 "b":2})", "b", "<none>"},               // no comma
        {R"({"a":1})", "missing", "<none>"},
        {R"({})", "a", "<none>"},
        {R"(["a",1])", "a", "<none>"},                     // not an object
        {R"({"a":)", "a", "<none>"},                       // runs into the end
        {R"({"a")", "a", "<none>"},
        {R"({"a":"unterminated,"b":1)", "b", "<none>"},
        {R"({a:1})", "a", "<none>"},                       // unquoted key
        {"", "a", "<none>"},
    };
    for (const row &r : rows) EXPECT_EQ(member_at(r.json, r.name), r.value) << r.json;
    bounded b("{}");
    EXPECT_EQ(json_member(nullptr, b.end(), "a"), nullptr);
}

TEST(JsonScan, SkipValueEndsAfterOneValue) {
    struct row {
        const char *json;
        const char *rest;  // what follows the value
    };
    const row rows[] = {
        {R"("a\"b",x)", ",x"},
        {"  123 ,x", " ,x"},
        {"true]", "]"},
        {"null}", "}"},
        {R"([1,[2,{"a":"]}"}]],x)", ",x"},
        {"{[}],x", ",x"},          // the two bracket kinds count alike
        {"[1,2", ""},              // unterminated
        {R"("open)", ""},
        {"\"\\", ""},              // a backslash at the very end
        {"   ", ""},
        {", x", " x"},             // an empty value still moves on
    };
    for (const row &r : rows) {
        bounded b(r.json);
        const char *after = json_skip_value(b.begin(), b.end());
        ASSERT_GE(after, b.begin());
        ASSERT_LE(after, b.end());
        EXPECT_EQ(std::string(after, b.end()), r.rest) << r.json;
    }
}

TEST(JsonScan, StringValueDecodesAndBounds) {
    struct row {
        const char *json;
        size_t cap;
        const char *text;
    };
    const row rows[] = {
        {R"("plain")", 64, "plain"},
        {R"("https:\/\/github.com\/x")", 64, "https://github.com/x"},
        {R"("a\"b\\c")", 64, "a\"b\\c"},
        {R"("t\tn\nr\rb\bf\f")", 64, "t n r b f "},
        {R"("\u0041\u007a")", 64, "Az"},
        {R"("v1.3\u00e9")", 64, "v1.3?"},          // code 233: a question mark
        {R"("\u004G1")", 64, "\x04" "1"},          // the hex digits among the four: 0, 0, 4
        {"\"ab\\u00", 64, "abu00"},                // \u without four characters before the end
        {"\"ab\\", 64, "ab\\"},                    // a backslash as the last byte
        {R"("\q")", 64, "q"},
        {R"("abcdef")", 4, "abc"},                 // cut to cap - 1
        {R"("abcdef")", 1, ""},
        {R"("unterminated)", 64, "unterminated"},
        {"123", 64, ""},                           // not a string
        {"", 64, ""},
    };
    for (const row &r : rows) {
        bounded b(r.json);
        std::string buf(r.cap, 'x');
        json_string_value(b.begin(), b.end(), buf.data(), r.cap);
        EXPECT_EQ(std::string(buf.c_str()), r.text) << r.json;
    }
    char buf[8] = "junk";
    json_string_value(nullptr, nullptr, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

TEST(JsonScan, NumbersSaturate) {
    struct row {
        const char *json;
        int found;
        int64_t value;
    };
    const row rows[] = {
        {"3145728,", 1, 3145728},
        {"0", 1, 0},
        {"9223372036854775807", 1, INT64_MAX},
        {"9223372036854775808", 1, INT64_MAX},
        {"123456789012345678901234567890", 1, INT64_MAX},
        {"-5", 0, -1},
        {"\"12\"", 0, -1},
        {"null", 0, -1},
        {"", 0, -1},
    };
    for (const row &r : rows) {
        bounded b(r.json);
        int64_t v = -1;
        EXPECT_EQ(json_int64(b.begin(), b.end(), &v), r.found) << r.json;
        EXPECT_EQ(v, r.value) << r.json;
    }
}

TEST(Version, Parse) {
    struct row {
        const char *text;
        int ok, a, b, c, suffix;
    };
    const row rows[] = {
        {"v1.2.3", 1, 1, 2, 3, 0},   {"V1.2.3", 1, 1, 2, 3, 0},     {"1.2", 1, 1, 2, 0, 0},
        {"1.2.3-4", 1, 1, 2, 3, 4},  {"1.2.3-rc1", 1, 1, 2, 3, 0},  {"1.2.3.4", 1, 1, 2, 3, 0},
        {"1.2.-7", 1, 1, 2, 0, 7},   {"1-2", 1, 1, 0, 0, 2},        {"2x", 1, 2, 0, 0, 0},
        {"nightly", 0, 0, 0, 0, 0},  {"v", 0, 0, 0, 0, 0},          {"", 0, 0, 0, 0, 0},
        {"vv1", 0, 0, 0, 0, 0},
        {"99999999999999999999.1", 1, INT_MAX, 1, 0, 0},
        {"1.2.3-99999999999999999999", 1, 1, 2, 3, INT_MAX},
    };
    for (const row &r : rows) {
        int n[3] = {9, 9, 9}, suffix = 9;
        EXPECT_EQ(version_parse(r.text, n, &suffix), r.ok) << r.text;
        EXPECT_EQ(n[0], r.a) << r.text;
        EXPECT_EQ(n[1], r.b) << r.text;
        EXPECT_EQ(n[2], r.c) << r.text;
        EXPECT_EQ(suffix, r.suffix) << r.text;
    }
}

TEST(Version, Compare) {
    struct row {
        const char *release, *build;
        int result;
    };
    const row rows[] = {
        {"v1.2.2", "1.2.2", 0},   {"v1.3.0", "1.2.2", 1},  {"v1.2.1", "1.2.2", -1},
        {"1.2.3-1", "1.2.3", 1},  {"1.2.3", "1.2.3-1", -1}, {"v2", "1.9.9", 1},
        {"1.10", "1.9", 1},       {"nightly", "1.2.2", -1}, {"1.0", "nightly", 1},
        {"nightly", "other", 0},
    };
    for (const row &r : rows) EXPECT_EQ(version_compare(r.release, r.build), r.result) << r.release << " vs " << r.build;
}

}  // namespace
