// The updater's state shared by the release check (update.cpp) and the
// installation (update_install.cpp); not for other modules.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "online/update.h"

// Build settings (see the top CMakeLists.txt).
#ifndef HALVRETH_RELEASE_API
#define HALVRETH_RELEASE_API "https://api.github.com"
#endif
#ifndef HALVRETH_RELEASE_HOST
#define HALVRETH_RELEASE_HOST "github.com"
#endif
#ifndef HALVRETH_RELEASE_REPO
#define HALVRETH_RELEASE_REPO "pelmark/brenn-recomp"
#endif

constexpr const char *UPDATE_PACKAGE = "brenn-linux-x86_64.zip";
constexpr const char *UPDATE_PROGRAM = "brenn";   // the program file in the package root
constexpr const char *UPDATE_ROOT = "brenn";      // the package's root folder
constexpr const char *UPDATE_WORK = "update";     // the work folder in the program folder
constexpr uint32_t UPDATE_TIMEOUT_MS = 20000;

struct update_shared {
    std::mutex lock;          // guards info, url, digest, size
    update_info info{};
    char url[512]{};            // the package's download address
    char digest[80]{};          // the digest the release lists for it
    int64_t size = -1;        // its listed size, -1 when none
    std::atomic<int> got{0};  // bytes received, -1 once the download ended
    std::atomic<int> total{0};
    std::atomic<int> closing{0};   // shutdown began: no installation starts replacing files
    std::atomic<int> swapping{0};  // an installation is replacing files
    std::atomic<int> workers{0};   // check or installation threads still running
    char exe[1024]{};           // this program's full path, empty until found
    char pretend[64]{};         // the version the self-test pretends, empty normally
    char ua[96]{};              // the User-Agent, made by the first request
    char origin[256]{};         // the release service's origin
};
extern update_shared update_state_now;

// Sets the record's state and message under the lock.
void update_set_state(int state, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Fills update_state_now.exe when empty.
void update_find_exe();
// The release check itself, on the calling thread.
void update_run_check();
// The installation itself, on the calling thread: 1 on success, else 0 with
// the reason.
int update_run_install(char *reason, size_t reason_size);
