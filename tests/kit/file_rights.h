// Permission bits that hold also for a test running as root: read-only
// folders and unreadable files are real refusals, not just for other users.
#pragma once
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

// While it lives, this thread opens files only as their permission bits
// allow: the capabilities that override them leave the effective set (they
// stay permitted, and come back at the end). Without them, nothing changes.
struct file_rights_by_bits {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
    bool lowered = false;

    file_rights_by_bits() {
        if (syscall(SYS_capget, &header, saved) != 0) return;
        __user_cap_data_struct less[2];
        memcpy(less, saved, sizeof less);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) less[cap / 32].effective &= ~(1u << (cap % 32));
        lowered = syscall(SYS_capset, &header, less) == 0;
    }
    ~file_rights_by_bits() {
        if (lowered) syscall(SYS_capset, &header, saved);
    }
    file_rights_by_bits(const file_rights_by_bits &) = delete;
    file_rights_by_bits &operator=(const file_rights_by_bits &) = delete;
};

// Programs this process starts from now on open files only as the permission
// bits allow, also when they run as root (the capabilities that override the
// bits leave the bounding set, for good: call it only in a test process of
// its own). Returns false when that cannot be done.
inline bool children_obey_file_rights() {
    if (geteuid() != 0) return true;
    return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
           prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}
