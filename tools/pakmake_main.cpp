// pakmake: writes a Glazefold tile pack from a description (see pakmake.h).
//
//   pakmake DESCRIPTION OUTPUT.pak
//
// The pack replaces OUTPUT only when it was written completely.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/plat_file.h"
#include "tools/pakmake.h"

// A description of the largest pack is far below this.
static const size_t MAX_DESCRIPTION = 64u << 20;

static bool read_text(const char *path, std::string &text) {
    FILE *f = plat_fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= MAX_DESCRIPTION) text.append(buf, n);
    bool ok = !ferror(f) && text.size() <= MAX_DESCRIPTION;
    fclose(f);
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: pakmake DESCRIPTION OUTPUT.pak\n");
        return 2;
    }
    std::string text;
    if (!read_text(argv[1], text)) {
        fprintf(stderr, "pakmake: cannot read %s (missing, unreadable or over 64 MiB)\n", argv[1]);
        return 1;
    }
    std::vector<pakmake_tile> tiles;
    std::string error;
    if (!pakmake_parse(text, tiles, error)) {
        fprintf(stderr, "pakmake: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes = pakmake_bytes(tiles);
    if (!plat_write_file_atomic(argv[2], bytes.data(), bytes.size())) {
        fprintf(stderr, "pakmake: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("pakmake: %zu tiles written to %s\n", tiles.size(), argv[2]);
    return 0;
}
