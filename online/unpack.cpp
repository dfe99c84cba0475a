/*
 * Turns a zip archive in memory into files and folders on disk, in one pass over its entries. Each
 * entry goes through the path, link, type and permission checks first, then its parent folders are
 * made, then its data is copied block by block against the size limits. The first problem ends the
 * whole run with a reason; nothing is rolled back, so earlier entries stay on disk.
 */
#include "online/unpack.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "platform/plat_file.h"
#include "platform/plat_tree.h"

// Checks a path from the archive and gives it back cleaned of "." and empty
// components, with the number of names left in depth. Returns null when
// fine, else the reason.
static const char *check_path(const char *path, std::string &clean, size_t &depth) {
    if (!path || !*path) return "an entry has no name";
    if (path[0] == '/') return "an entry has an absolute path";
    clean.clear();
    depth = 0;
    const char *p = path;
    while (*p) {
        const char *slash = strchr(p, '/');
        size_t n = slash ? (size_t)(slash - p) : strlen(p);
        // Only a component of exactly two dots is refused; a name such as "..a" passes.
        if (n == 2 && p[0] == '.' && p[1] == '.') return "an entry's path leads out of its folder";
        // "a//./b" comes out as "a/b" with depth 2, so the depth limit counts real names only.
        if (n > 0 && !(n == 1 && p[0] == '.')) {
            if (!clean.empty()) clean += '/';
            clean.append(p, n);
            depth++;
        }
        p += n;
        if (*p == '/') p++;
    }
    // A path of nothing but dots and slashes, such as "./", ends up here.
    if (clean.empty()) return "an entry has no name";
    return nullptr;
}

// Creates every folder on the way to `rel` (not `rel` itself) below base.
static bool make_parents(const std::string &base, const std::string &rel) {
    // For "a/b/c" this makes "a" and then "a/b", outermost first. Entries that share a folder pass
    // here again, so plat_make_dir has to accept a folder that already exists.
    for (size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
        if (!plat_make_dir((base + rel.substr(0, at)).c_str())) return false;
    return true;
}

namespace {
// The reading side of one unpack, closed on every path.
struct reader {
    archive *a = archive_read_new();
    ~reader() {
        if (a) archive_read_free(a);
    }
};
}

int unpack_archive(const void *data, size_t size, const char *folder, const unpack_limits *limits,
                   char *reason, size_t reason_size) {
    // Returns 0 so that a caller can write the reason and leave in one statement.
    auto refuse = [&](const char *why) {
        snprintf(reason, reason_size, "%s", why);
        return 0;
    };
    if (reason_size) reason[0] = 0;
    reader r;
    if (!r.a) return refuse("out of memory");
    // The central directory is read (seekable form): it alone carries the
    // file types, so links are seen as links.
    archive_read_support_format_zip_seekable(r.a);
    // libarchive reads straight from data, which must stay valid until the reader is freed.
    if (archive_read_open_memory(r.a, data, size) != ARCHIVE_OK) return refuse("the archive is damaged");

    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    size_t entries = 0;
    uint64_t total = 0;
    std::string clean;
    std::vector<char> block(65536);
    char deep[64];
    for (;;) {
        archive_entry *e;
        int rc = archive_read_next_header(r.a, &e);
        if (rc == ARCHIVE_EOF) break;
        // ARCHIVE_WARN still delivers a usable entry, so it goes through the same checks as the
        // others.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return refuse("the archive is damaged");
        if (++entries > limits->max_entries) return refuse("it holds too many entries");
        size_t depth;
        if (const char *why = check_path(archive_entry_pathname(e), clean, depth)) return refuse(why);
        if (depth > limits->max_depth) {
            snprintf(deep, sizeof deep, "an entry lies deeper than %zu levels", limits->max_depth);
            return refuse(deep);
        }
        // libarchive keeps link targets apart from the file type, so both are looked at.
        if (archive_entry_hardlink(e) || archive_entry_symlink(e)) return refuse("it holds a link");
        mode_t type = archive_entry_filetype(e);
        if (type == AE_IFLNK) return refuse("it holds a link");
        if (type != AE_IFREG && type != AE_IFDIR) return refuse("it holds a device or other special file");
        mode_t perm = archive_entry_perm(e);
        if (perm & 07000) return refuse("an entry has setuid, setgid or sticky bits");
        std::string path = base + clean;
        // An archive may list a file without listing its folders, so they are made for every
        // entry.
        if (!make_parents(base, clean)) return refuse("a folder could not be made");
        if (type == AE_IFDIR) {
            if (!plat_make_dir(path.c_str())) return refuse("a folder could not be made");
            continue;
        }
        // A size the archive declares is checked before any byte is written;
        // the bytes that really come are counted as well.
        if (archive_entry_size_is_set(e)) {
            int64_t declared = archive_entry_size(e);
            if (declared < 0 || (uint64_t)declared > limits->max_file) return refuse("a file in it is too large");
            // declared is at most max_file by now and total at most max_total, so under
            // UNPACK_PACKAGE_LIMITS the sum stays within 320 MiB and cannot wrap.
            if (total + (uint64_t)declared > limits->max_total) return refuse("its contents are too large");
        }
        FILE *f = plat_create_new(path.c_str(), 0);
        if (!f) return refuse("a file could not be written");
        uint64_t written = 0;
        // While f is open, a failure sets why and breaks instead of returning, so that the file is
        // closed first.
        const char *why = nullptr;
        for (;;) {
            la_ssize_t n = archive_read_data(r.a, block.data(), block.size());
            if (n == 0) break;
            if (n < 0) {
                why = "the archive is damaged";
                break;
            }
            written += (uint64_t)n;
            // Counted before the write, so the block that crosses a limit never reaches the file.
            if (written > limits->max_file) {
                why = "a file in it is too large";
                break;
            }
            if (total + written > limits->max_total) {
                why = "its contents are too large";
                break;
            }
            if (fwrite(block.data(), 1, (size_t)n, f) != (size_t)n) {
                why = "a file could not be written";
                break;
            }
        }
        // fclose writes out what is still buffered, so a full disk may show only here. An earlier
        // reason is kept.
        if (fclose(f) != 0 && !why) why = "a file could not be written";
        if (why) return refuse(why);
        total += written;
    }
    return 1;
}
