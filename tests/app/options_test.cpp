// The command line as a table of argument rows and the options they give.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Bundles one call's results so a test can check them together. The argument strings in these
// tests are literals, so a pointer to one of them kept in o stays valid after the argv built in
// parse is gone.
struct parsed {
    options_outcome outcome;
    shell_options o;
    std::string err;
};

// Runs options_parse on the given arguments with a program name put in front, catching its
// messages in memory instead of on a real stream.
parsed parse(std::vector<const char *> args) {
    // This list has no closing null pointer, so only the count passed along marks its end.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("brenn"));
    for (const char *a : args) argv.push_back(const_cast<char *>(a));
    char *buf = nullptr;
    size_t len = 0;
    FILE *err = open_memstream(&buf, &len);
    // Nothing is preset in o here, so the defaults the table expects, such as 300 game frames,
    // must come from the code under test.
    parsed p;
    p.outcome = options_parse((int)argv.size(), argv.data(), &p.o, err);
    // The memory stream settles buf and len only on a flush or close, so closing has to come
    // before the copy; the buffer then belongs to the caller and is freed.
    fclose(err);
    p.err = std::string(buf, len);
    free(buf);
    return p;
}

// A std::string can't be built from a null pointer, so an unset path becomes a visible word that
// the rows can name.
std::string str(const char *s) { return s ? s : "(null)"; }

TEST(Options, Table) {
    // Rows are filled by position, so a field added in the middle shifts all later values. The
    // seven numbers run from selftest to pairs: in the row with --ui-shot u.png 3 40, the fourth
    // and fifth are tab 3 and 40 frames. Options not given keep 0, 300 or 1073741824.
    struct row {
        std::vector<const char *> args;
        std::string rom, err;
        int selftest, rewind, game_frames, ui_tab, ui_frames, quit_after, pairs;
        std::string game_png, ui_png, list_path;
    };
    // Messages are compared whole, so each row adds the option's name and the newline.
    const std::string unk = "ignoring the unknown option ";
    const row rows[] = {
        // The next argument, whatever it is, names the listing file.
        {{"--list-controllers", "--play"}, "(null)", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "--play"},
        // Digit-led optional arguments: 5x is read as 5; x is left as the ROM.
        {{"--game-shot", "p.png", "5x"}, "(null)", "", 0, 0, 5, 0, 0, 0, 1073741824, "p.png", "(null)", "(null)"},
        {{"--game-shot", "p.png", "x"}, "x", "", 0, 0, 300, 0, 0, 0, 1073741824, "p.png", "(null)", "(null)"},
        {{"--game-shot", "p.png"}, "(null)", "", 0, 0, 300, 0, 0, 0, 1073741824, "p.png", "(null)", "(null)"},
        // A required argument missing: the option is unknown.
        {{"--quit-after"}, "(null)", unk + "--quit-after\n", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"--selftest", "5"}, "5", unk + "--selftest\n", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"--save-path"}, "(null)", unk + "--save-path\n", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"--bios", "b.bin", "r.nes"}, "r.nes", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        // The last ROM wins; a single dash is a ROM path.
        {{"a.nes", "b.nes"}, "b.nes", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"-x"}, "-x", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"--frobnicate", "r.nes"}, "r.nes", unk + "--frobnicate\n", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        // N of 0 or less is no test.
        {{"--selftest", "0", "o.png"}, "(null)", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"--selftest", "-3", "o.png"}, "(null)", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"--selftest", "12", "o.png"}, "(null)", "", 12, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"--rewind-test", "abc"}, "(null)", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        {{"--rewind-test", "+601"}, "(null)", "", 0, 601, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
        // Numbers saturate instead of overflowing.
        {{"--quit-after", "99999999999999999999"}, "(null)", "", 0, 0, 300, 0, 0, INT_MAX, 1073741824, "(null)", "(null)", "(null)"},
        {{"--quit-after", "-99999999999999999999"}, "(null)", "", 0, 0, 300, 0, 0, INT_MIN, 1073741824, "(null)", "(null)", "(null)"},
        {{"--ui-shot", "u.png", "3", "40", "r.nes"}, "r.nes", "", 0, 0, 300, 3, 40, 0, 1073741824, "(null)", "u.png", "(null)"},
        {{"--ui-shot", "u.png", "r.nes"}, "r.nes", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "u.png", "(null)"},
        {{"--state-patch-test", "7"}, "(null)", "", 0, 0, 300, 0, 0, 0, 7, "(null)", "(null)", "(null)"},
        {{"--state-patch-test", "x7"}, "x7", "", 0, 0, 300, 0, 0, 0, 1073741824, "(null)", "(null)", "(null)"},
    };
    for (const row &r : rows) {
        // The joined arguments identify the failing row, since every row runs through the same
        // checks.
        std::string label;
        for (const char *a : r.args) label += std::string(a) + " ";
        parsed p = parse(r.args);
        // Also holds for rows with an unknown option: it is reported, but the program still runs.
        EXPECT_EQ(p.outcome, OPTIONS_RUN) << label;
        EXPECT_EQ(str(p.o.rom_path), r.rom) << label;
        EXPECT_EQ(p.err, r.err) << label;
        EXPECT_EQ(p.o.selftest, r.selftest) << label;
        EXPECT_EQ(p.o.rewind_test, r.rewind) << label;
        EXPECT_EQ(p.o.game_shot_frames, r.game_frames) << label;
        EXPECT_EQ(p.o.ui_shot_tab, r.ui_tab) << label;
        EXPECT_EQ(p.o.ui_shot_frames, r.ui_frames) << label;
        EXPECT_EQ(p.o.quit_after, r.quit_after) << label;
        EXPECT_EQ(p.o.state_patch_pairs, r.pairs) << label;
        EXPECT_EQ(str(p.o.game_shot_png), r.game_png) << label;
        EXPECT_EQ(str(p.o.ui_shot_png), r.ui_png) << label;
        EXPECT_EQ(str(p.o.list_controllers_path), r.list_path) << label;
    }
}

TEST(Options, HelpEndsParsingAtOnce) {
    parsed p = parse({"--bogus", "-h", "--other"});
    EXPECT_EQ(p.outcome, OPTIONS_HELP);
    EXPECT_EQ(p.err, "ignoring the unknown option --bogus\n"); // examined before the help, not after
    EXPECT_EQ(parse({"--help"}).outcome, OPTIONS_HELP);
}

// The version is taken first; what follows goes into update_args behind the program name, so
// --touch is handed on and leaves the touch setting at 0.
TEST(Options, UpdateTestTakesTheRestUnexamined) {
    parsed p = parse({"--update-test", "1.0", "--touch", "a"});
    ASSERT_EQ(p.outcome, OPTIONS_UPDATE_TEST);
    EXPECT_STREQ(p.o.update_version, "1.0");
    EXPECT_STREQ(p.o.update_args[0], "brenn");
    EXPECT_STREQ(p.o.update_args[1], "--touch");
    EXPECT_STREQ(p.o.update_args[2], "a");
    EXPECT_EQ(p.o.update_args[3], nullptr);
    EXPECT_EQ(p.o.touch, 0);

    // At most 32 arguments are handed on, and the list stays terminated.
    std::vector<const char *> many = {"--update-test", "2.0"};
    // Forty arguments exceed the limit of 32 by eight, and those eight must be dropped.
    for (int i = 0; i < 40; i++) many.push_back("x");
    p = parse(many);
    int n = 0;
    while (p.o.update_args[n]) n++;
    EXPECT_EQ(n, 33); // argv[0] and 32 arguments
}

TEST(Options, UsageTextLines) {
    std::string u = options_usage;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < u.size()) {
        size_t nl = u.find('\n', at);
        // Each line, the last included, must end in a newline. Without this stop, npos + 1 would
        // wrap to 0 and the loop would start over forever.
        ASSERT_NE(nl, std::string::npos);
        lines.push_back(u.substr(at, nl - at));
        at = nl + 1;
    }
    // Fatal because the checks below index up to lines[8].
    ASSERT_EQ(lines.size(), 9u);
    // Searching backwards from position 0 can match only there, which makes this a test for a
    // prefix.
    EXPECT_EQ(lines[0].rfind("usage: brenn [rom.nes] [--play]", 0), 0u);
    for (int i = 1; i <= 4; i++) {
        // The index of the first non-space equals the indent, so a tab or an empty line fails too.
        EXPECT_EQ(lines[i].find_first_not_of(' '), 19u) << i;
    }
    for (int i = 5; i <= 8; i++) EXPECT_EQ(lines[i].find_first_not_of(' '), 2u) << i;
    EXPECT_EQ(lines[8], "  with no ROM given, a rom.cfg beside the program can name one");
}

} // namespace
