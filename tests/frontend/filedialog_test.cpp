/*
 * Runs the file dialog calls against a shell script that plays the chooser, and the process runner
 * against real shell commands. The fixture makes a scratch folder with a bin folder inside, puts
 * the script there and makes that folder the whole PATH. A test then sets the reply with answer(),
 * calls file_dialog_open and reads back with args() what the script was given. The environment,
 * the current folder and file_dialog_patches belong to the whole process, so the fixture sets them
 * again around each test. The last test leaves the dialog out and points PATH at the system's
 * folders.
 */
#include "frontend/filedialog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/plat_process.h"
#include "tests/kit/scratch_dir.h"

namespace {

// The stub chooser records its arguments and folder, prints the file "answer"
// and exits with the number in "code", all in its own folder. It names every
// program it runs by its full path, so the tests can set PATH to their own
// folder alone and never reach a chooser installed on the machine.
const char STUB[] =
    "#!/bin/sh\n"
    "d=\"${0%/*}\"\n"
    "printf '%s\\0' \"${0##*/}\" \"$@\" > \"$d/args\"\n"
    "pwd > \"$d/cwd\"\n"
    "/bin/cat \"$d/answer\"\n"
    "read -r code < \"$d/code\"\n"
    "exit \"$code\"\n";

class FileDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved ahead of the first assertion: gtest calls TearDown even after a fatal failure in
        // SetUp, and pairs still empty would make it unset PATH for the tests that follow.
        saved_env("PATH", &path_was);
        saved_env("DISPLAY", &display_was);
        saved_env("WAYLAND_DISPLAY", &wayland_was);
        ASSERT_FALSE(scratch.path.empty());
        bin = dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        install("zenity");
        // Only the stand-ins: a chooser installed on the machine must not answer.
        set_path(bin);
        setenv("DISPLAY", ":99", 1);
        // With this one gone, a test that unsets DISPLAY has no display left at all, even when the
        // tests run inside a Wayland session.
        unsetenv("WAYLAND_DISPLAY");
        file_dialog_patches = 1;
        ASSERT_NE(getcwd(cwd_before, sizeof cwd_before), nullptr);
    }
    void TearDown() override {
        restore_env("PATH", path_was);
        restore_env("DISPLAY", display_was);
        restore_env("WAYLAND_DISPLAY", wayland_was);
        file_dialog_patches = 1;
        // Some tests move into the scratch folder, and without this the next test in the same
        // process would start there.
        ASSERT_EQ(chdir(cwd_before), 0);
    }

    // Keeps the text as a copy, since a later setenv may invalidate what getenv returned. The flag
    // tells an unset variable from an empty one: unset is stored as {"", false} and is unset again
    // on restore.
    static void saved_env(const char *name, std::pair<std::string, bool> *out) {
        const char *v = getenv(name);
        *out = {v ? v : "", v != nullptr};
    }
    static void restore_env(const char *name, const std::pair<std::string, bool> &v) {
        if (v.second) setenv(name, v.first.c_str(), 1);
        else unsetenv(name);
    }
    static void set_path(const std::string &p) { setenv("PATH", p.c_str(), 1); }

    // Replaces the file's whole content, so a test can call answer() again and again. The mode is
    // set by chmod because fopen creates files without execute permission and subject to the
    // umask. A failed assertion here leaves only this helper, not the test that called it.
    void write(const std::string &path, const std::string &data, mode_t mode = 0644) {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
        chmod(path.c_str(), mode);
    }
    // An empty folder means bin. The script reports the name it was started by, so the same text
    // can stand in for zenity or kdialog.
    void install(const char *name, const std::string &folder = "") {
        write((folder.empty() ? bin : folder) + "/" + name, STUB, 0755);
    }
    // The text goes out byte for byte, with no newline added, so a case can hold a NUL or lack its
    // line end. Both files must lie in the folder of the script that is to read them.
    void answer(const std::string &text, int code, const std::string &folder = "") {
        const std::string &f = folder.empty() ? bin : folder;
        write(f + "/answer", text);
        write(f + "/code", std::to_string(code) + "\n");
    }
    // The script ends each argument with a NUL, so spaces and newlines inside one survive. The
    // list starts with the program's name, and it is empty if the script in bin has not run.
    std::vector<std::string> args() {
        std::vector<std::string> out;
        FILE *f = fopen((bin + "/args").c_str(), "rb");
        if (!f) return out;
        std::string cur;
        // An int, so that a 0xff byte is not taken for EOF.
        int c;
        while ((c = fgetc(f)) != EOF) {
            if (c == 0) {
                out.push_back(cur);
                cur.clear();
            } else {
                cur += (char)c;
            }
        }
        fclose(f);
        return out;
    }

    scratch_dir scratch;
    // Another name for scratch.path, not a copy. Members are initialized in the order they are
    // declared, so scratch has to stay above it.
    const std::string &dir = scratch.path;
    std::string bin;
    std::pair<std::string, bool> path_was, display_was, wayland_was;
    char cwd_before[PATH_MAX];
};

TEST_F(FileDialog, OnlyAnExistingFileIsAccepted) {
    std::string rom = dir + "/Halvreth \xc3\xa4 (USA).nes";  // non-ASCII name
    write(rom, "NES\x1a");
    // This file exists, so only the bytes of its name can be the reason for refusing it.
    std::string bad_utf8 = dir + "/bad\xff.nes";
    write(bad_utf8, "x");
    ASSERT_EQ(mkdir((dir + "/folder.nes").c_str(), 0755), 0);

    // A row gives the bytes printed, the exit code and whether the path is taken. Several refused
    // rows print the good path and spoil one thing, such as the exit code. In the NUL row, the
    // text before the NUL is the existing file, so reading the answer as a C string would wrongly
    // accept it; the explicit length 2 keeps that NUL in the test data.
    struct answer_case {
        const char *name;
        std::string text;
        int code;
        bool accepted;
    } cases[] = {
        {"a chosen file", rom + "\n", 0, true},
        {"a chosen file without a newline", rom, 0, true},
        {"cancel", "", 1, false},
        {"cancel that prints a path", rom + "\n", 1, false},
        {"dialog error", rom + "\n", 5, false},
        {"empty answer", "\n", 0, false},
        {"garbage bytes", std::string("\x01\x7f\xff\xfe garbage", 12), 0, false},
        {"words", "no file was chosen\n", 0, false},
        {"relative path", "Halvreth \xc3\xa4 (USA).nes\n", 0, false},
        {"file that does not exist", dir + "/gone.nes\n", 0, false},
        {"folder", dir + "/folder.nes\n", 0, false},
        {"two lines", rom + "\n" + rom + "\n", 0, false},
        {"NUL inside", rom + std::string("\0x", 2) + "\n", 0, false},
        {"name that is not UTF-8", bad_utf8 + "\n", 0, false},
        {"over-long answer", "/" + std::string(100000, 'a') + "\n", 0, false},
    };
    ASSERT_EQ(chdir(dir.c_str()), 0);  // a relative answer would name an existing file here
    ASSERT_EQ(file_dialog_available(), 1);
    for (const auto &c : cases) {
        answer(c.text, c.code);
        char out[2048];
        // An accepted path begins with a slash, so a first byte that is still '#' shows that
        // neither a path nor a terminator was put there.
        memset(out, '#', sizeof out);
        int r = file_dialog_open(nullptr, out, sizeof out);
        EXPECT_EQ(r, c.accepted ? 1 : 0) << c.name;
        if (c.accepted) {
            EXPECT_EQ(std::string(out), rom) << c.name;
        } else {
            EXPECT_EQ(out[0], '#') << c.name << ": the buffer must stay as it was";
        }
        // Compared as text, so dir has to be spelled as getcwd spells it, with no symbolic link
        // along the way.
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), dir) << "the program's folder must not change";
    }
}

TEST_F(FileDialog, PathMustFitTheBuffer) {
    std::string rom = dir + "/r.nes";
    write(rom, "x");
    answer(rom + "\n", 0);
    // Room for the path and its terminator exactly. If the path has 20 bytes, a size of 21
    // succeeds, while 20 and 0 are refused.
    std::vector<char> out(rom.size() + 1);
    EXPECT_EQ(file_dialog_open(nullptr, out.data(), out.size()), 1);
    EXPECT_EQ(std::string(out.data()), rom);
    EXPECT_EQ(file_dialog_open(nullptr, out.data(), out.size() - 1), 0);
    EXPECT_EQ(file_dialog_open(nullptr, out.data(), 0), 0);
}

TEST_F(FileDialog, TitleAndFilters) {
    std::string rom = dir + "/r.nes";
    write(rom, "x");
    answer(rom + "\n", 0);
    char out[2048];
    const std::string title = "Select your own Halvreth (USA) cartridge dump";

    file_dialog_patches = 1;
    ASSERT_EQ(file_dialog_open(nullptr, out, sizeof out), 1);
    EXPECT_EQ(args(), (std::vector<std::string>{
                          "zenity", "--file-selection", "--title", title, "--file-filter",
                          "NES cartridge dump or IPS patch (*.nes, *.ips) | *.nes *.ips *.NES *.IPS",
                          "--file-filter", "All files (*.*) | *"}));
    file_dialog_patches = 0;
    ASSERT_EQ(file_dialog_open(nullptr, out, sizeof out), 1);
    // The script overwrites its argument file on each run, so this sees the second call alone.
    // With patches off, IPS leaves both the label and the patterns.
    EXPECT_EQ(args(), (std::vector<std::string>{"zenity", "--file-selection", "--title", title,
                                                "--file-filter", "NES cartridge dump (*.nes) | *.nes *.NES",
                                                "--file-filter", "All files (*.*) | *"}));

    // Without zenity, kdialog answers.
    ASSERT_EQ(unlink((bin + "/zenity").c_str()), 0);
    install("kdialog");
    ASSERT_EQ(file_dialog_available(), 1);
    ASSERT_EQ(file_dialog_open(nullptr, out, sizeof out), 1);
    std::vector<std::string> a = args();
    // Stops the test here if the list is shorter, before the fixed indexes below read past its
    // end.
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a[0], "kdialog");
    EXPECT_EQ(a[2], title);
    EXPECT_EQ(a[3], "--getopenfilename");
    // kdialog takes the patterns before the label and a newline between filters, the reverse order
    // of zenity's "label | patterns".
    EXPECT_EQ(a[5], "*.nes *.NES|NES cartridge dump (*.nes)\n*|All files (*.*)");
}

TEST_F(FileDialog, AvailableNeedsAHelperInAnAbsoluteFolderAndADisplay) {
    EXPECT_EQ(file_dialog_available(), 1);

    unsetenv("DISPLAY");
    EXPECT_EQ(file_dialog_available(), 0);
    char out[64] = "unchanged";
    EXPECT_EQ(file_dialog_open(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "unchanged");
    // DISPLAY is still unset here, so this shows that a Wayland display is enough by itself.
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_EQ(file_dialog_available(), 1);
    setenv("DISPLAY", ":0", 1);

    // The stub lies in the current folder and in a folder below it: relative and
    // empty PATH entries must not find it.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    install("zenity", dir);
    // An empty PATH entry traditionally means the current folder, so "::" and "" would find the
    // copy just installed there. In "bin:" + bin the relative entry is passed over and the search
    // goes on to the absolute one.
    struct path_case {
        std::string path;
        int available;
    } cases[] = {
        {"bin", 0},
        {"./bin", 0},
        {"::", 0},
        {"", 0},
        {":/nonexistent-folder:", 0},
        {"bin:" + bin, 1},
        {bin + "/", 1},
        {dir + "/nowhere:" + bin, 1},
    };
    for (const auto &c : cases) {
        set_path(c.path);
        EXPECT_EQ(file_dialog_available(), c.available) << "PATH=" << c.path;
    }

    // A file that may not be run, and a folder by the helper's name, are skipped.
    set_path(bin);
    ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0644), 0);
    EXPECT_EQ(file_dialog_available(), 0);
    ASSERT_EQ(unlink((bin + "/zenity").c_str()), 0);
    // The folder has its execute bits set, so a check of permissions alone would take it for a
    // program.
    ASSERT_EQ(mkdir((bin + "/zenity").c_str(), 0755), 0);
    EXPECT_EQ(file_dialog_available(), 0);
    // Differs from the empty PATH in the table: getenv now returns null instead of an empty
    // string.
    unsetenv("PATH");
    EXPECT_EQ(file_dialog_available(), 0);
}

TEST_F(FileDialog, RunnerCapturesWithABound) {
    // Straight through the runner: exact capture, the bound and a signal death.
    char path[4096];
    // The scratch bin has no sh, and the script in one case also needs to find yes through PATH.
    set_path("/usr/bin:/bin");
    ASSERT_EQ(plat_find_program("sh", path, sizeof path), 1);
    // Ends up as "y\n" repeated and cut after 99 bytes, which is what a 100-byte buffer holds
    // beside its terminator.
    std::string yes99;
    while (yes99.size() < 99) yes99 += yes99.size() % 2 ? '\n' : 'y';
    // out_size includes the terminator: 9 bytes hold "abcdefgh" whole with truncated 0, and a
    // ninth letter is dropped and sets truncated to 1. The exec makes yes replace the shell, so
    // the signal ends the very process being waited for and exited is 0.
    struct run_case {
        const char *script;
        size_t out_size;
        std::string out;
        int exited, code, truncated;
    } cases[] = {
        {"printf 'abc'; exit 3", 16, "abc", 1, 3, 0},
        {"printf 'abcdefgh'", 9, "abcdefgh", 1, 0, 0},
        {"printf 'abcdefghi'", 9, "abcdefgh", 1, 0, 1},
        {"exec yes", 100, yes99, 0, 0, 1},  // killed by the broken pipe
        {"kill -9 $$", 16, "", 0, 0, 0},
        {"read line; echo \"[$line]\"", 16, "[]\n", 1, 0, 0},  // no input to read
    };
    for (const auto &c : cases) {
        const char *argv[] = {"sh", "-c", c.script, nullptr};
        std::vector<char> out(c.out_size);
        plat_run_result res;
        ASSERT_EQ(plat_run_capture(path, argv, out.data(), out.size(), &res), 1) << c.script;
        EXPECT_EQ(std::string(out.data(), res.out_len), c.out) << c.script;
        // Shows that the output is terminated right after its last captured byte.
        EXPECT_EQ(strlen(out.data()), res.out_len);
        EXPECT_EQ(res.exited, c.exited) << c.script;
        // After a death by signal there is no exit code to compare.
        if (c.exited) {
            EXPECT_EQ(res.exit_code, c.code) << c.script;
        }
        EXPECT_EQ(res.truncated, c.truncated) << c.script;
    }
    const char *argv[] = {"x", nullptr};
    char out[8];
    plat_run_result res;
    // With no program to start, the call itself returns 0. A program that starts and is then
    // killed still returns 1, with exited 0.
    EXPECT_EQ(plat_run_capture("relative/sh", argv, out, sizeof out, &res), 0);
    EXPECT_EQ(plat_run_capture((dir + "/missing").c_str(), argv, out, sizeof out, &res), 0);
}

}  // namespace
