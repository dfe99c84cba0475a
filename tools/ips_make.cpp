// ips_make: writes the IPS patch that turns one file into another of the same
// size (used at build time to make the demonstration patches from variants of
// the test cartridge).
//
//   ips_make BASE VARIANT OUT
//
// Differing bytes less than six apart go into one record (a record costs five
// bytes); a stretch of at least nine equal bytes becomes a run record. No
// record starts at offset $454F46, whose bytes would read as "EOF".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t EOF_OFFSET = 0x454F46;
constexpr uint32_t MAX_OFFSET = 0xFFFFFF;
constexpr uint32_t MAX_LENGTH = 0xFFFF;
constexpr uint32_t MERGE_GAP = 6;
constexpr uint32_t MIN_RUN = 9;

bool read_file(const char *path, std::vector<uint8_t> &out) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

void put(std::vector<uint8_t> &out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) out.push_back((uint8_t)(v >> (8 * i)));
}

// Encodes bytes [from, to) of the variant as literal and run records.
void encode(const std::vector<uint8_t> &v, uint32_t from, uint32_t to, std::vector<uint8_t> &out) {
    uint32_t at = from;
    while (at < to) {
        uint32_t same = 1;
        while (at + same < to && v[at + same] == v[at] && same < MAX_LENGTH) same++;
        if (same >= MIN_RUN && at != EOF_OFFSET) {
            put(out, at, 3);
            put(out, 0, 2);
            put(out, same, 2);
            out.push_back(v[at]);
            at += same;
            continue;
        }
        // A literal record up to the next long run (or the end). One that would
        // start where its offset reads "EOF" takes the byte before in as well.
        uint32_t start = at == EOF_OFFSET ? at - 1 : at;
        uint32_t end = at + 1;
        while (end < to && end - start < MAX_LENGTH) {
            uint32_t run = 1;
            while (end + run < to && v[end + run] == v[end] && run < MIN_RUN) run++;
            if (run >= MIN_RUN && end != EOF_OFFSET) break;
            end++;
        }
        put(out, start, 3);
        put(out, end - start, 2);
        out.insert(out.end(), v.begin() + start, v.begin() + end);
        at = end;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ips_make BASE VARIANT OUT\n");
        return 2;
    }
    std::vector<uint8_t> base, variant;
    if (!read_file(argv[1], base) || !read_file(argv[2], variant)) {
        std::fprintf(stderr, "ips_make: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    if (base.size() != variant.size()) {
        std::fprintf(stderr, "ips_make: %s and %s differ in size\n", argv[1], argv[2]);
        return 1;
    }
    if (base.size() > MAX_OFFSET) {
        std::fprintf(stderr, "ips_make: files above 16 MB cannot be patched by IPS\n");
        return 1;
    }
    std::vector<uint8_t> out = {'P', 'A', 'T', 'C', 'H'};
    uint32_t size = (uint32_t)base.size(), at = 0;
    while (at < size) {
        if (base[at] == variant[at]) {
            at++;
            continue;
        }
        uint32_t end = at + 1, last = at;
        while (end < size && end - last <= MERGE_GAP) {
            if (base[end] != variant[end]) last = end;
            end++;
        }
        encode(variant, at, last + 1, out);
        at = last + 1;
    }
    out.insert(out.end(), {'E', 'O', 'F'});
    FILE *f = std::fopen(argv[3], "wb");
    if (!f) {
        std::fprintf(stderr, "ips_make: cannot write %s\n", argv[3]);
        return 1;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "ips_make: cannot write %s\n", argv[3]);
        std::remove(argv[3]);
        return 1;
    }
    return 0;
}
