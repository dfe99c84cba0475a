// The converter that makes the title logos' run tables from their pictures:
// runs across rows and past 255 pixels, and a clear message (no output) for
// pictures it cannot read.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "app/app_test_util.h"

namespace {

// Path of the converter, set as a macro at build time. Both tests run it as a separate process,
// with the output file first and then a name and a picture for each logo, and judge it by its exit
// status, its printed text and the file it writes.
const std::string tool = HALVRETH_LOGO_RUNS;

// Wraps the parts in XPM source. The callers bring the quotes and commas of the colour and row
// strings themselves; the header is width, height, number of colours and characters per pixel. The
// quoted word in the C comment checks that a quote there does not start a string.
std::string xpm(const std::string &header, const std::string &colours, const std::string &rows) {
    return "/* XPM */\nstatic const char *logo[] = {\n/* a comment with \"quotes\" */\n\"" + header + "\",\n" +
           colours + rows + "};\n";
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(TitleLogoRuns, RunsContinueAcrossRowsAndSplitAt255) {
    scratch_dir dir;
    // The pixels read on as aa..aa, so the transparent run covers the end of row 0 and the start
    // of row 1: counts 2, 2, 2 with values 27, FF, 27.
    ASSERT_TRUE(write_text(dir / "small.xpm",
                           xpm("3 2 2 1", "\"a c #FFA045 s nes27\",\n\". c None\",\n", "\"aa.\",\n\".aa\"\n")));
    // Two rows of 150 make one run of 300 pixels, which must be written as 255 + 45, or 0xFF and
    // 0x2D.
    ASSERT_TRUE(write_text(dir / "long.xpm",
                           xpm("150 2 1 1", "\"b c #000000 s nes0F\",\n",
                               "\"" + std::string(150, 'b') + "\",\n\"" + std::string(150, 'b') + "\"\n")));
    std::string out;
    int rc = run_command(tool + " " + dir / "runs.cpp" + " small " + dir / "small.xpm" + " long " +
                             dir / "long.xpm" + " 2>&1",
                         &out);
    ASSERT_EQ(rc, 0) << out;
    std::string src = read_text(dir / "runs.cpp");
    EXPECT_NE(src.find("small[] = {\n    0x02, 0x27, 0x02, 0xFF, 0x02, 0x27,\n};"), std::string::npos) << src;
    EXPECT_NE(src.find("small_size = 6;"), std::string::npos);
    EXPECT_NE(src.find("long[] = {\n    0xFF, 0x0F, 0x2D, 0x0F,\n};"), std::string::npos) << src;
    EXPECT_NE(src.find("long_size = 4;"), std::string::npos);
}

struct bad_case {
    const char *what;
    std::string text;  // empty: no file
    const char *message;
};

TEST(TitleLogoRuns, PicturesItCannotReadAreRefused) {
    const std::string ok_colours = "\"a c #FFA045 s nes27\",\n";
    const bad_case cases[] = {
        {"missing file", "", "cannot read the file"},
        {"not a picture", "hello\n", "not an XPM picture"},
        {"colour without an NES index", xpm("2 1 1 1", "\"a c #FFA045\",\n", "\"aa\"\n"), "names no NES colour"},
        {"NES index out of range", xpm("2 1 1 1", "\"a c #FFA045 s nes40\",\n", "\"aa\"\n"),
         "names no NES colour"},
        {"pixel of an unknown colour", xpm("2 1 1 1", ok_colours, "\"ab\"\n"), "unknown colour 'b'"},
        {"short row", xpm("3 1 1 1", ok_colours, "\"aa\"\n"), "row 0 is not 3 pixels"},
        {"missing row", xpm("2 2 1 1", ok_colours, "\"aa\"\n"), "wrong number of colour and pixel rows"},
        {"two characters per pixel", xpm("1 1 1 2", "\"aa c #FFA045 s nes27\",\n", "\"aa\"\n"),
         "one character per pixel"},
        {"unterminated string", "/* XPM */\n\"2 1 1 1\",\n\"a c None\",\n\"aa\n", "unterminated string"},
    };
    for (const bad_case &c : cases) {
        // A new directory for each case, so a runs.cpp found below can only come from this run.
        scratch_dir dir;
        if (!c.text.empty()) {
            ASSERT_TRUE(write_text(dir / "logo.xpm", c.text));
        }
        std::string out;
        int rc = run_command(tool + " " + dir / "runs.cpp" + " logo " + dir / "logo.xpm" + " 2>&1", &out);
        EXPECT_EQ(rc, 1) << c.what;
        EXPECT_NE(out.find(dir / "logo.xpm"), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        EXPECT_FALSE(exists(dir / "runs.cpp")) << c.what;
    }
}

}  // namespace
