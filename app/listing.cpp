// Listings written to a file the player names.
#include "app/listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/plat_file.h"

// What is at the path now: nothing (1), an earlier listing (1, *replace set),
// or something that must stay (0).
static int may_write(const char *path, bool (*is_listing)(const char *), bool empty_ok, bool *replace) {
    *replace = false;
    FILE *f = plat_fopen(path, "rb");
    // ENOENT alone means the name is free. With another error, such as a denied read, something
    // may be there, so the answer is 0.
    if (!f) return errno == ENOENT ? 1 : 0;
    struct stat st;
    bool empty = fstat(fileno(f), &st) == 0 && st.st_size == 0;
    char line[1024];
    bool got = fgets(line, sizeof line, f) != nullptr;
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) return 0;
    // The assignment is also the result: an empty file gives 1 with *replace set when empty_ok,
    // else 0.
    if (empty) return *replace = empty_ok;
    if (!got || !strchr(line, '\n')) return 0; // a first line longer than any listing's
    line[strcspn(line, "\n")] = 0;
    return *replace = is_listing(line);
}

int listing_write(const char *option, const char *path, const char *text, size_t len,
                  bool (*is_listing)(const char *first_line), bool empty_ok) {
    if (path) {
        bool replace;
        if (!may_write(path, is_listing, empty_ok, &replace)) {
            fprintf(stderr, "%s: %s is there and is not an earlier listing; it was left as it is\n", option, path);
            return 1;
        }
        // Cleared so that an old EEXIST is not taken for this write's, and so that a failure that
        // sets no errno is reported as EIO.
        errno = 0;
        // A file may have appeared since may_write looked; an EEXIST from the write then ends with
        // 1 and no listing on standard output.
        if (replace ? plat_write_file_atomic(path, text, len) : plat_write_file_new(path, text, len)) return 0;
        if (errno == EEXIST) {
            fprintf(stderr, "%s: %s appeared meanwhile; it was left as it is\n", option, path);
            return 1;
        }
        fprintf(stderr, "%s: could not write %s (%s); the listing follows on standard output\n", option, path,
                strerror(errno ? errno : EIO));
    }
    fwrite(text, 1, len, stdout);
    fflush(stdout);
    return 0;
}
