// The build-time embedder of a patch folder (tools/patch_embed.cpp): what it
// writes for a manifest, and the messages that stop the build on a bad one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "patch_kit.h"

using namespace patch_kit;

namespace {

struct embed_result {
    // Raw value of pclose, zero only when the tool exits with code 0; -1 when the pipe could not
    // be opened.
    int status;
    std::string output;  // what it printed
    std::string source;  // what it wrote
};

// Runs the real tool through the shell on a manifest written into the directory. The patch files
// the manifest names must already be there.
embed_result embed(const test_dir &dir, const std::string &manifest) {
    write_bytes(dir.file("manifest.txt"), manifest.data(), manifest.size());
    std::string out = dir.file("hacks.cpp");
    // A test may call this twice in one directory, so the old output goes first; otherwise a
    // failed run would show the source of the run before it.
    std::remove(out.c_str());
    std::string command = std::string("'") + HALVRETH_PATCH_EMBED + "' '" + dir.file("manifest.txt") + "' '" + out +
                          "' 2>&1";
    embed_result r;
    FILE *p = popen(command.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) r.output += buf;
    // pclose waits for the tool to end, so the output file is complete before it is read below.
    r.status = p ? pclose(p) : -1;
    bytes written = read_bytes(out);
    r.source.assign(written.begin(), written.end());
    return r;
}

TEST(PatchEmbed, WritesTheTableOfAManifest) {
    test_dir dir;
    // 15 bytes in all: 5 of magic, 3 of offset, 2 of length, 2 of data and 3 of "EOF". The table
    // row below must give that size.
    bytes patch = ips({{16, {1, 2}}});
    write_bytes(dir.file("a.ips"), patch);
    // Comment and blank lines make no entry, the empty sixth field stays an empty string, and the
    // carriage return must not become part of the file name.
    embed_result r = embed(dir, "# built-in patches\n\nfix|A \"quoted\" \\ title|1.0|Someone|2024||3|a.ips\r\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.source.find("{\"fix\", \"A \\042quoted\\042 \\134 title\", \"1.0\", \"Someone\", \"2024\", \"\", 3, "
                            "hack_data_0, 15}"),
              std::string::npos)
        << r.source;
    // The patch byte by byte: "PATCH", offset 0,0,16, length 0,2, the data 1,2, then "EOF".
    EXPECT_NE(r.source.find("80,65,84,67,72,0,0,16,0,2,1,2,69,79,70,"), std::string::npos) << r.source;
    EXPECT_NE(r.source.find("const int builtin_hacks_count = 1;"), std::string::npos);

    // A manifest without entries is valid: the table still has to be written, with a count of 0.
    r = embed(dir, "# nothing yet\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.source.find("const int builtin_hacks_count = 0;"), std::string::npos);
}

TEST(PatchEmbed, RefusesABadManifestNamingTheLine) {
    test_dir dir;
    write_bytes(dir.file("a.ips"), ips({{16, {1}}}));
    write_bytes(dir.file("junk.bin"), bytes(20, 7));
    std::string many;
    for (int i = 0; i < 33; i++) {
        many += 'k';
        many += std::to_string(i);
        many += "|T|1|A|2024||1|a.ips\n";
    }
    struct bad_case {
        const char *what;
        std::string manifest;
        std::string message;
    };
    const bad_case cases[] = {
        {"seven fields", "k|T|1|A|2024|1|a.ips\n", "manifest.txt:1: expected 8 fields separated by '|'"},
        {"a key with a blank", "\nk k|T|1|A|2024||1|a.ips\n",
         "manifest.txt:2: the key must be 1-160 letters, digits, '_', '-' or '.'"},
        {"no title", "k||1|A|2024||1|a.ips\n", "manifest.txt:1: the title must be 1-200 printable bytes"},
        {"a control character", "k|T\x01|1|A|2024||1|a.ips\n", "the title must be 1-200 printable bytes"},
        {"kind 5", "k|T|1|A|2024||5|a.ips\n", "manifest.txt:1: the kind must be 1, 2, 3 or 4"},
        {"a file outside the folder", "k|T|1|A|2024||1|../a.ips\n",
         "the file must be a plain name in the manifest's folder"},
        {"a missing file", "k|T|1|A|2024||1|b.ips\n", "cannot read"},
        {"not an IPS file", "k|T|1|A|2024||1|junk.bin\n", "junk.bin is not an IPS patch"},
        {"a key twice", "k|T|1|A|2024||1|a.ips\nk|U|1|A|2024||2|a.ips\n", "manifest.txt:2: the key k is listed twice"},
        {"33 patches", many, "manifest.txt:33: more than 32 patches"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        embed_result r = embed(dir, c.manifest);
        EXPECT_NE(r.status, 0);
        // Searched for as a part of the output, because the tool may print a path before the
        // message.
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        // A refused manifest must leave no partly written source for the build to pick up.
        EXPECT_EQ(r.source, "");
    }
}

}  // namespace
