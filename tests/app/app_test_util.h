// Helpers shared by the shell's tests: scratch folders and whole-file reads.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "app/config.h"
#include "tests/kit/scratch_dir.h"

inline bool read_file(const std::string &path, std::vector<unsigned char> &out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

inline std::string read_text(const std::string &path) {
    std::vector<unsigned char> b;
    if (!read_file(path, b)) return "";
    return std::string(b.begin(), b.end());
}

inline bool write_text(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// Runs a shell command and returns its exit status and standard output.
inline int run_command(const std::string &cmd, std::string *out = nullptr) {
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int st = pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The settings module on a fresh data folder (ending in a separator): the
// defaults in force, no notice, and no hold on writes left by an unreadable
// settings file of an earlier test (a load that finds no file lifts it).
inline bool config_fresh(const std::string &folder) {
    if (!config_set_data_dir(folder.c_str())) return false;
    config_load();
    config = config_defaults();
    config_window_size_idx = config.window_size - 1;
    config_notice[0] = 0;
    return true;
}
