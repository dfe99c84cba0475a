// Runs the unpacking fuzz target without libFuzzer, so that the normal build
// and test run carry it under AddressSanitizer and UBSan, on inputs from a
// seeded generator: random bytes; zip archives written by libarchive from
// random entries (names with "." and ".." steps, absolute names into the
// sandbox's outside folder, paths deeper than the limit, empty, long and
// repeated names; folders, files of sizes around the limits, links, and Unix
// modes of devices, setuid files and the like put into the central
// directory); and such archives mutated (flipped bits, bytes set to edge
// values, fields of the local and central records overwritten, tails cut,
// pieces repeated or spliced in from another archive).
// Usage: unpack_fuzz [runs [seed [seconds]]]: at most `runs` inputs (3000),
// ending early after `seconds` (60) so that a busy machine keeps the test
// short; the inputs come in the same order for the same seed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "unpack_fuzz.h"

namespace {

std::mt19937_64 rng;

size_t below(size_t n) { return n ? (size_t)(rng() % n) : 0; }
bool chance(int percent) { return (int)below(100) < percent; }

// A random path of names from a small pool, so that names repeat and meet.
// A tame archive has mostly plain names, so that much of it unpacks.
std::string random_path(bool tame) {
    static const char *const plain[] = {"brenn", "a", "b", "sub", "outside", "work", "canary", "update",
                                        "caf\xc3\xa9", "n\xff", "\x1b[31m"};
    static const char *const odd[] = {".", "..", ""};
    std::string path;
    if (chance(tame ? 1 : 8)) path = std::string(unpack_fuzz_sandbox()) + "/outside/";
    else if (chance(tame ? 1 : 4)) path = "/";
    size_t depth = 1 + below(chance(20) ? 12 : 4);
    for (size_t i = 0; i < depth; i++) {
        if (i) path += '/';
        if (chance(3)) path += std::string(1 + below(300), 'x');
        else if (chance(tame ? 1 : 25)) path += odd[below(3)];
        else path += plain[below(sizeof plain / sizeof *plain)];
    }
    if (chance(10)) path += '/';
    return path;
}

std::string random_data(bool tame) {
    static const size_t sizes[] = {0, 1, 100, 2999, 3000, 3001, 6000, 12001};
    size_t n = chance(tame ? 10 : 70) ? sizes[below(sizeof sizes / sizeof *sizes)] : below(tame ? 1000 : 7000);
    std::string data(n, '\0');
    if (chance(50))
        for (char &c : data) c = (char)rng();
    return data;
}

// A zip archive of random entries; with some the writer fails, which is
// fine: whatever it wrote is an input too.
std::string random_zip() {
    static std::vector<char> buf(1 << 20);
    size_t used = 0;
    bool tame = chance(60);
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    if (chance(50)) archive_write_set_options(a, "zip:compression=store");
    if (chance(20)) archive_write_set_options(a, "zip:zip64");
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    size_t entries = below(chance(10) ? 70 : 12);
    for (size_t i = 0; i < entries; i++) {
        archive_entry *e = archive_entry_new();
        std::string path = random_path(tame);
        archive_entry_set_pathname(e, path.c_str());
        std::string data;
        int kind = (int)below(tame ? 40 : 10);
        if (kind < 6 || kind >= 10) {
            data = random_data(tame);
            archive_entry_set_filetype(e, AE_IFREG);
            // A declared size that lies now and then.
            archive_entry_set_size(e, chance(tame ? 99 : 90) ? (la_int64_t)data.size() : (la_int64_t)below(100000));
        } else if (kind < 8) {
            archive_entry_set_filetype(e, AE_IFDIR);
        } else {
            archive_entry_set_filetype(e, AE_IFLNK);
            std::string target = chance(50) ? "../outside/canary" : std::string(unpack_fuzz_sandbox()) + "/outside";
            archive_entry_set_symlink(e, target.c_str());
        }
        static const unsigned perms[] = {0644, 0755, 0, 0777, 04755, 02755, 01777};
        archive_entry_set_perm(e, perms[below(tame ? 4 : 7)]);
        if (archive_write_header(a, e) == ARCHIVE_OK && !data.empty()) archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    std::string zip(buf.data(), used);
    // Unix modes the writer would refuse, put into central directory records.
    static const unsigned modes[] = {020644, 060644, 0140644, 010644, 0120777, 0104755, 0100644, 040755};
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos && at + 42 <= zip.size();
         at = zip.find("PK\x01\x02", at + 4)) {
        if (!chance(tame ? 2 : 15)) continue;
        unsigned mode = modes[below(sizeof modes / sizeof *modes)];
        zip[at + 5] = 3;  // made on Unix
        zip[at + 40] = (char)(mode & 0xFF);
        zip[at + 41] = (char)(mode >> 8 & 0xFF);
    }
    return zip;
}

// Offsets of the fields of a record, by its signature.
void overwrite_field(std::string &zip) {
    static const char *const signatures[] = {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "PK\x06\x06", "PK\x07\x08"};
    static const size_t local_fields[] = {4, 6, 8, 14, 18, 22, 26, 28};
    static const size_t central_fields[] = {4, 6, 8, 10, 16, 20, 24, 28, 30, 32, 34, 36, 38, 42};
    static const size_t end_fields[] = {4, 6, 8, 10, 12, 16, 20};
    std::vector<size_t> found;
    const char *sig = signatures[below(5)];
    for (size_t at = zip.find(sig, 0, 4); at != std::string::npos; at = zip.find(sig, at + 4, 4)) found.push_back(at);
    if (found.empty()) return;
    size_t at = found[below(found.size())];
    size_t field;
    if (sig[2] == '\x03') field = local_fields[below(8)];
    else if (sig[2] == '\x01') field = central_fields[below(14)];
    else field = end_fields[below(7)];
    static const uint32_t values[] = {0, 1, 0xFFFF, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 3000, 3001, 65536};
    uint32_t v = chance(70) ? values[below(9)] : (uint32_t)rng();
    size_t width = chance(50) ? 2 : 4;
    for (size_t i = 0; i < width && at + field + i < zip.size(); i++) zip[at + field + i] = (char)(v >> (8 * i));
}

std::string mutate(std::string zip, const std::string &other) {
    size_t steps = 1 + below(3);
    for (size_t s = 0; s < steps; s++) {
        switch (below(6)) {
        case 0:
            if (!zip.empty()) zip[below(zip.size())] ^= (char)(1 << below(8));
            break;
        case 1: {
            static const unsigned char edges[] = {0, 0xFF, 0x7F, 0x80, 0x01};
            if (!zip.empty()) zip[below(zip.size())] = (char)edges[below(5)];
            break;
        }
        case 2: overwrite_field(zip); break;
        case 3: zip.resize(below(zip.size() + 1)); break;
        case 4:
            if (!zip.empty()) {
                size_t from = below(zip.size()), n = below(zip.size() - from + 1);
                zip.insert(below(zip.size() + 1), zip.substr(from, n));
            }
            break;
        default:
            if (!other.empty()) {
                size_t from = below(other.size());
                zip.insert(below(zip.size() + 1), other.substr(from, below(other.size() - from + 1)));
            }
            break;
        }
    }
    return zip;
}

}  // namespace

int main(int argc, char **argv) {
    long runs = argc > 1 ? atol(argv[1]) : 3000;
    unsigned long long seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : 1;
    long seconds = argc > 3 ? atol(argv[3]) : 60;
    rng.seed(seed);
    unpack_fuzz_sandbox();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string previous;
    long kinds[3] = {};
    long done = 0;
    for (; done < runs; done++) {
        if (done % 100 == 0 && std::chrono::steady_clock::now() > until) break;
        std::string input;
        int kind = chance(10) ? 0 : chance(35) ? 1 : 2;
        if (kind == 0) {
            input.resize(below(2000));
            for (char &c : input) c = (char)rng();
        } else {
            input = random_zip();
            if (kind == 2) input = mutate(input, previous);
            previous = input;
        }
        kinds[kind]++;
        LLVMFuzzerTestOneInput((const uint8_t *)input.data(), input.size());
    }
    printf("unpack_fuzz: %ld inputs (%ld random bytes, %ld archives, %ld mutated archives), %ld unpacked whole, "
           "seed %llu\n",
           done, kinds[0], kinds[1], kinds[2], unpack_fuzz_accepted, seed);
    return 0;
}
