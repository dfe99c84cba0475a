// Fuzz target for unpacking update packages: whatever the archive, unpacking
// must not fault, must write nothing outside its folder (a folder beside it
// and the sandbox around both stay as they were), and what it leaves in its
// folder must keep to the limits: folders and regular files only, files
// 0644, no file larger than max_file, all of them together no larger than
// max_total, no path deeper than max_depth, and no more entries than the
// archive may hold (each with at most max_depth folders on its way). The
// folder must then be removable.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "online/unpack.h"
#include "platform/plat_tree.h"
#include "unpack_fuzz.h"

// Small limits, so that inputs reach them and runs stay fast.
const unpack_limits UNPACK_FUZZ_LIMITS = {48, 3000, 12000, 6};

long unpack_fuzz_accepted;

static void check(bool ok, const char *what) {
    if (ok) return;
    fprintf(stderr, "unpack_fuzz: %s\n", what);
    __builtin_trap();
}

static std::string sandbox;

const char *unpack_fuzz_sandbox() {
    if (sandbox.empty()) {
        // In memory where the system has a folder for that: many small files
        // come and go.
        char shm[] = "/dev/shm/halvreth-unpack-fuzz-XXXXXX", tmp[] = "/tmp/halvreth-unpack-fuzz-XXXXXX";
        const char *made = mkdtemp(shm);
        if (!made) made = mkdtemp(tmp);
        check(made != nullptr, "no sandbox");
        sandbox = made;
        check(mkdir((sandbox + "/outside").c_str(), 0755) == 0, "no outside folder");
        FILE *f = fopen((sandbox + "/outside/canary").c_str(), "wb");
        check(f && fputs("canary", f) >= 0 && fclose(f) == 0, "no canary");
        atexit([] { plat_remove_tree(sandbox.c_str()); });
    }
    return sandbox.c_str();
}

// The names in a folder, sorted.
static std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> out;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
struct tally {
    size_t nodes = 0;
    uint64_t bytes = 0;
};
}

// Walks what unpacking left; depth counts the names of the path below the folder.
static void walk(const std::string &folder, size_t depth, tally &t) {
    for (const std::string &name : names_in(folder)) {
        std::string path = folder + "/" + name;
        struct stat st;
        check(lstat(path.c_str(), &st) == 0, "an entry vanished");
        check(depth + 1 <= UNPACK_FUZZ_LIMITS.max_depth, "a path deeper than the limit");
        check(++t.nodes <= UNPACK_FUZZ_LIMITS.max_entries * UNPACK_FUZZ_LIMITS.max_depth, "too many entries");
        check((st.st_mode & 07000) == 0, "setuid, setgid or sticky bits");
        if (S_ISDIR(st.st_mode)) {
            walk(path, depth + 1, t);
            continue;
        }
        check(S_ISREG(st.st_mode), "a link or special file");
        check((st.st_mode & 0777) == 0644, "a file not 0644");
        check((uint64_t)st.st_size <= UNPACK_FUZZ_LIMITS.max_file, "a file larger than the limit");
        t.bytes += (uint64_t)st.st_size;
        check(t.bytes <= UNPACK_FUZZ_LIMITS.max_total, "files larger than the limit together");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string root = unpack_fuzz_sandbox();
    std::string work = root + "/work";
    check(mkdir(work.c_str(), 0700) == 0, "no work folder");
    char reason[160];
    int ok = unpack_archive(data, size, work.c_str(), &UNPACK_FUZZ_LIMITS, reason, sizeof reason);
    check(ok == 1 || (reason[0] && strlen(reason) < sizeof reason), "a refusal without a reason");
    unpack_fuzz_accepted += ok;

    // Nothing beside the work folder changed.
    check(names_in(root) == std::vector<std::string>({"outside", "work"}), "something written beside the folder");
    check(names_in(root + "/outside") == std::vector<std::string>({"canary"}), "something written outside");
    struct stat st;
    check(lstat((root + "/outside/canary").c_str(), &st) == 0 && st.st_size == 6, "the canary changed");

    tally t;
    walk(work, 0, t);
    check(plat_remove_tree(work.c_str()) == 1, "the folder could not be removed");
    return 0;
}
