// Unpacking an update package (a zip archive held in memory) into a folder,
// with every entry checked before anything of it is written.
#pragma once
#include <cstddef>
#include <cstdint>

struct unpack_limits {
    size_t max_entries;   // entries of every kind
    uint64_t max_file;    // bytes of one file
    uint64_t max_total;   // bytes of all files together
    size_t max_depth;     // names in one entry's path ("a/b/c" has 3)
};

// The bounds for an update package.
constexpr unpack_limits UNPACK_PACKAGE_LIMITS = {4096, 64ull << 20, 256ull << 20, 16};

// Unpacks the zip archive at data into the existing, empty folder `folder`.
// Only regular files and folders with relative paths are taken: an absolute
// path, a ".." component, a link, a device or other special file, setuid,
// setgid or sticky bits, or more than the limits allow (a path deeper than
// max_depth among them) refuse the whole archive. Files are written with mode
// 0644 and folders 0755 whatever the archive says (the caller marks what must
// run); archive owners and times are ignored. Returns 1 on
// success; 0 with an English reason in reason (what was written stays in the
// folder for the caller to remove).
int unpack_archive(const void *data, size_t size, const char *folder, const unpack_limits *limits,
                   char *reason, size_t reason_size);
