// A fresh folder under /tmp for one test, removed with its contents at the end.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

struct scratch_dir {
    std::string path;
    scratch_dir() {
        char tmpl[] = "/tmp/halvreth-test-XXXXXX";
        const char *p = mkdtemp(tmpl);
        path = p ? p : "";
    }
    ~scratch_dir() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};
