// The PNG writer, checked by outside decoders (Python's zlib module and
// pngcheck) and by reading the stored-block layout back.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>

#include "app/png.h"
#include "app_test_util.h"

namespace {

// Decodes a PNG with Python's zlib: checks signature, chunk CRCs, IHDR, the
// zlib stream, filter bytes 0, and writes the RGB pixels to `raw_out`.
const char *DECODER = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, ihdr, types = 8, b'', None, []
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos+4]); t = data[pos+4:pos+8]; body = data[pos+8:pos+8+n]
    crc, = struct.unpack('>I', data[pos+8+n:pos+12+n])
    assert zlib.crc32(t + body) == crc, 'crc'
    types.append(t.decode())
    if t == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if t == b'IDAT': idat += body
    pos += 12 + n
assert types[0] == 'IHDR' and types[-1] == 'IEND', types
w, h, depth, ctype, comp, filt, inter = ihdr
assert (depth, ctype, comp, filt, inter) == (8, 2, 0, 0, 0)
raw = zlib.decompress(idat)
row = 3 * w + 1
assert len(raw) == row * h
out = bytearray()
for y in range(h):
    assert raw[y * row] == 0
    out += raw[y * row + 1:(y + 1) * row]
open(sys.argv[2], 'wb').write(out)
print(w, h)
)PY";

// Fills w * h * 3 bytes from a linear congruential generator with a fixed seed, so one size gives
// the same bytes on every run and a mismatch can be reproduced.
std::vector<uint8_t> test_picture(int w, int h) {
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    uint32_t x = 12345;
    for (auto &b : rgb) {
        // The unsigned product wraps modulo 2^32 by definition. Bits 16 to 23 are taken because
        // the low bits of such a generator repeat after short cycles.
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    return rgb;
}

// Decodes `png` with the Python decoder; returns "W H" and the pixels.
std::string decode(const scratch_dir &dir, const std::string &png, std::vector<uint8_t> &pixels) {
    // The script and the raw pixels live in the caller's scratch folder and are written again on
    // each call. On failure the error text comes back in place of the size, so the caller's
    // comparison prints the reason, and `pixels` stays as it was.
    std::string script = dir / "decode.py";
    write_text(script, DECODER);
    std::string raw = dir / "pixels.raw";
    std::string out;
    // Joining stderr to stdout puts a Python assertion's traceback into `out`. On success `out`
    // holds the printed size and a newline, which is stripped below so that it compares equal to
    // "256 240".
    int rc = run_command("python3 '" + script + "' '" + png + "' '" + raw + "' 2>&1", &out);
    if (rc != 0) return "decoder failed: " + out;
    std::vector<unsigned char> b;
    read_file(raw, b);
    pixels.assign(b.begin(), b.end());
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(Png, DecodersReadBackTheSamePixels) {
    scratch_dir dir;
    // Each row takes 3 * w + 1 bytes with its filter byte. 1456x15 gives 4369 * 15 = 65535,
    // exactly one full stored block, and 85x256 gives 256 * 256 = 65536, one byte too many for it.
    struct { int w, h; } sizes[] = {{1, 1}, {2, 3}, {256, 240}, {1456, 15}, {85, 256}, {384, 272}, {7, 1}};
    for (auto s : sizes) {
        std::string path = dir / "pic.png";
        auto rgb = test_picture(s.w, s.h);
        ASSERT_EQ(png_write_rgb(path.c_str(), s.w, s.h, rgb.data()), 0) << s.w << "x" << s.h;
        std::vector<uint8_t> back;
        EXPECT_EQ(decode(dir, path, back), std::to_string(s.w) + " " + std::to_string(s.h));
        EXPECT_TRUE(back == rgb) << s.w << "x" << s.h;
        std::string out;
        EXPECT_EQ(run_command("pngcheck -q '" + path + "' 2>&1", &out), 0) << out;
    }
}

TEST(Png, Rgb32DropsAlphaAndKeepsChannelOrder) {
    scratch_dir dir;
    // The alpha bytes differ while the expected bytes ignore them: 0x80FFFFFF must come out as FF
    // FF FF, not scaled by its alpha. The pure red 0xFFAB0000 would expose swapped red and blue.
    const uint32_t px[6] = {0xFF112233, 0x00445566, 0x80FFFFFF, 0x12000000, 0xFFAB0000, 0xFF00CD00};
    std::string path = dir / "argb.png";
    ASSERT_EQ(png_write_rgb32(path.c_str(), px, 3, 2), 0);
    std::vector<uint8_t> back;
    EXPECT_EQ(decode(dir, path, back), "3 2");
    const std::vector<uint8_t> want = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0xFF, 0xFF,
                                       0x00, 0x00, 0x00, 0xAB, 0x00, 0x00, 0x00, 0xCD, 0x00};
    EXPECT_EQ(back, want);
}

// Reads the IDAT's stored blocks: their lengths and final flags.
struct stream_layout {
    // Length of the IDAT data, with the two-byte zlib header and the four-byte checksum counted
    // in.
    size_t stream_size = 0;
    std::vector<size_t> lengths;
    // Runs parallel to `lengths`: both grow by one entry for each block.
    std::vector<int> finals;
};

// Walks the chunks after the signature and, inside IDAT, the deflate blocks. It checks neither
// CRCs nor the zlib checksum, which the Python decoder covers.
stream_layout layout_of(const std::vector<unsigned char> &f) {
    stream_layout l;
    size_t pos = 8;
    // Twelve bytes are the length, type and CRC of a chunk without data, so the header reads below
    // stay inside the file.
    while (pos + 12 <= f.size()) {
        size_t n = (size_t)f[pos] << 24 | f[pos + 1] << 16 | f[pos + 2] << 8 | f[pos + 3];
        if (memcmp(&f[pos + 4], "IDAT", 4) == 0) {
            l.stream_size = n;
            // Skips the chunk's length and type, then the two zlib header bytes. `end` stops
            // before the four checksum bytes, which would otherwise be read as another block.
            size_t z = pos + 8 + 2;
            size_t end = pos + 8 + n - 4;
            while (z < end) {
                size_t len = f[z + 1] | f[z + 2] << 8;
                size_t nlen = f[z + 3] | f[z + 4] << 8;
                // A stored block repeats its length with the bits inverted: 0x0004 pairs with
                // 0xFFFB. A mismatch ends the walk, so the lengths collected so far are what the
                // test compares.
                if ((len ^ nlen) != 0xFFFF) break;
                l.finals.push_back(f[z]);
                l.lengths.push_back(len);
                z += 5 + len;
            }
        }
        pos += 12 + n;
    }
    return l;
}

TEST(Png, StoredBlockLayout) {
    scratch_dir dir;
    struct {
        int w, h;
        size_t stream;
        std::vector<size_t> lengths;
    } cases[] = {
        {256, 240, 184581, {65535, 65535, 53490}},
        {1456, 15, 2 + 5 + 65535 + 4, {65535}},
        {85, 256, 2 + 10 + 65536 + 4, {65535, 1}},
        {1, 1, 2 + 5 + 4 + 4, {4}},
    };
    for (auto &c : cases) {
        std::string path = dir / "layout.png";
        auto rgb = test_picture(c.w, c.h);
        ASSERT_EQ(png_write_rgb(path.c_str(), c.w, c.h, rgb.data()), 0);
        std::vector<unsigned char> f;
        ASSERT_TRUE(read_file(path, f));
        stream_layout l = layout_of(f);
        EXPECT_EQ(l.stream_size, c.stream) << c.w << "x" << c.h;
        EXPECT_EQ(l.lengths, c.lengths) << c.w << "x" << c.h;
        // The whole first byte of the block is compared, so 0 and 1 also pin the block type to
        // stored, not just the final flag.
        for (size_t i = 0; i < l.finals.size(); i++)
            EXPECT_EQ(l.finals[i], i + 1 == l.finals.size() ? 1 : 0);
    }
}

TEST(Png, EmptyPictureFailsAndWritesNothing) {
    scratch_dir dir;
    // The buffer is valid, so the size alone must make the first calls fail; the null pointer is
    // tried with a good size.
    uint8_t rgb[3] = {1, 2, 3};
    uint32_t px = 0;
    std::string path = dir / "empty.png";
    EXPECT_EQ(png_write_rgb(path.c_str(), 0, 1, rgb), -1);
    EXPECT_EQ(png_write_rgb(path.c_str(), 1, 0, rgb), -1);
    EXPECT_EQ(png_write_rgb(path.c_str(), -4, 2, rgb), -1);
    EXPECT_EQ(png_write_rgb32(path.c_str(), &px, 0, 0), -1);
    EXPECT_EQ(png_write_rgb(path.c_str(), 1, 1, nullptr), -1);
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST(Png, FailedWriteReportsFailureAndLeavesOldFile) {
    scratch_dir dir;
    uint8_t rgb[3] = {9, 8, 7};
    // A folder in place of the file: even root cannot open it for writing.
    std::string folder = dir / "taken.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(png_write_rgb(folder.c_str(), 1, 1, rgb), -1);
    // A missing parent folder.
    EXPECT_EQ(png_write_rgb((dir / "no/such/dir.png").c_str(), 1, 1, rgb), -1);
    // Replacing mode puts a complete new file in place of the old one.
    std::string path = dir / "old.png";
    ASSERT_TRUE(write_text(path, "old contents"));
    EXPECT_EQ(png_write_rgb(path.c_str(), 1, 1, rgb), 0);
    EXPECT_NE(read_text(path), "old contents");
    // Keep-existing mode never touches an existing file.
    ASSERT_TRUE(write_text(path, "old contents"));
    // Cleared first, so that an EEXIST left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(png_write_rgb(path.c_str(), 1, 1, rgb, PNG_NEW), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_text(path), "old contents");
    // No temporary file is left behind.
    std::string out;
    // The -A flag lists dot files too, so a hidden temporary would show up, as would a "no" folder
    // created for the missing parent.
    run_command("ls -A '" + dir.path + "'", &out);
    EXPECT_EQ(out, "old.png\ntaken.png\n");
}

} // namespace
