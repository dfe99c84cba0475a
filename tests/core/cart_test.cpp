#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/cart.h"
#include "core/digest.h"
#include "platform/plat_file.h"
#include "recomp/recomp.h"
#include "rom_builder.h"

namespace {

class CartTest : public ::testing::Test {
protected:
    test_dir dir;
    const char *saved_sha1 = recomp_rom_sha1;
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        rom_unload_cart();
    }
    void TearDown() override {
        recomp_rom_sha1 = saved_sha1;
        rom_unload_cart();
    }
    // Loads `path` and returns what the loader printed on standard error.
    std::string load_capturing(const std::string &path, int *result) {
        testing::internal::CaptureStderr();
        *result = cart_load(path.c_str());
        return testing::internal::GetCapturedStderr();
    }
};

test_rom stamped_rom(int prg_units, int chr_units, int board = BOARD_NROM, uint8_t flags6_low = 0) {
    test_rom r = rom_make(prg_units, chr_units, board, flags6_low);
    rom_stamp_banks(r.prg, 8192);
    rom_stamp_banks(r.chr, 1024);
    for (auto &b : r.chr) b ^= 0x5A;  // CHR bytes differ from PRG bytes
    return r;
}

// Lower-case hex of raw digest bytes, written out here rather than by the
// digest module.
std::string hex_of(const uint8_t *bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string sha1_of(const std::vector<uint8_t> &data) {
    uint8_t d[20];
    char hex[41];
    digest_sha1(data.data(), data.size(), d);
    digest_hex(d, 20, hex);
    return hex;
}

TEST_F(CartTest, SmallestRomLoadsWithoutChr) {
    test_rom r = stamped_rom(1, 0);
    std::string path = rom_write(dir, "small.nes", r);
    ASSERT_EQ(rom_bytes(r).size(), 16400u);
    int result;
    EXPECT_EQ(load_capturing(path, &result), "");
    ASSERT_EQ(result, 0);
    ASSERT_NE(cart.prg, nullptr);
    EXPECT_EQ(cart.prg_size, 16384u);
    EXPECT_EQ(cart.chr, nullptr);
    EXPECT_EQ(cart.chr_size, 0u);
    EXPECT_EQ(0, memcmp(cart.prg, r.prg.data(), r.prg.size()));
    EXPECT_STREQ(cart.path, path.c_str());
}

// Every refused file gives its message, -1, and leaves the loaded cartridge
// exactly as it was.
TEST_F(CartTest, FailuresReportAndKeepThePreviousCartridge) {
    test_rom good = stamped_rom(2, 1, BOARD_MMC3, 1);
    std::string good_path = rom_write(dir, "good.nes", good);
    ASSERT_EQ(cart_load(good_path.c_str()), 0);
    cart.wram[5] = 0x42;
    const uint8_t *prg = cart.prg;
    std::string sha1 = cart.sha1_hex;

    struct failure_case {
        const char *name;
        std::vector<uint8_t> bytes;  // empty: no file is written
        std::string message;
    };
    std::vector<failure_case> cases;
    cases.push_back({"missing.nes", {}, "cart: cannot open " + dir.file("missing.nes") + "\n"});
    {
        std::vector<uint8_t> b = rom_bytes(stamped_rom(1, 0));
        b.pop_back();
        cases.push_back({"short.nes", b, "cart: file too small\n"});
    }
    {
        std::vector<uint8_t> b = rom_bytes(stamped_rom(1, 0));
        b[3] = 0x1B;
        cases.push_back({"magic.nes", b, "cart: not an iNES file\n"});
    }
    {
        test_rom r = stamped_rom(1, 0);
        r.header[4] = 0;
        cases.push_back({"noprg.nes", rom_bytes(r), "cart: no PRG ROM (the header gives 0 PRG units)\n"});
    }
    {
        // A trainer needs 512 more bytes than the 16400 on hand.
        test_rom r = stamped_rom(1, 0);
        r.header[6] |= 4;
        cases.push_back({"trainer.nes", rom_bytes(r), "cart: truncated ROM (expected 16384 bytes of PRG+CHR)\n"});
    }
    {
        std::vector<uint8_t> b = rom_bytes(stamped_rom(2, 1));
        b.pop_back();
        cases.push_back({"chr.nes", b, "cart: truncated ROM (expected 40960 bytes of PRG+CHR)\n"});
    }
    {
        // NES 2.0 header claiming 4095 PRG and 4095 CHR units in a 16400-byte
        // file: refused from the header, nothing of that size is read.
        test_rom r = stamped_rom(1, 0);
        r.header[4] = 0xFF;
        r.header[5] = 0xFF;
        r.header[7] = 0x08;
        r.header[9] = 0xFF;
        cases.push_back({"huge.nes", rom_bytes(r), "cart: truncated ROM (expected 100638720 bytes of PRG+CHR)\n"});
    }

    for (const auto &c : cases) {
        std::string path = dir.file(c.name);
        if (!c.bytes.empty()) {
            ASSERT_TRUE(write_bytes(path, c.bytes));
        }
        int result = 0;
        EXPECT_EQ(load_capturing(path, &result), c.message) << c.name;
        EXPECT_EQ(result, -1) << c.name;
        EXPECT_EQ(cart.prg, prg) << c.name;
        EXPECT_EQ(cart.sha1_hex, sha1) << c.name;
        EXPECT_EQ(cart.mapper_id, BOARD_MMC3) << c.name;
        EXPECT_EQ(cart.wram[5], 0x42) << c.name;
        EXPECT_STREQ(cart.path, good_path.c_str()) << c.name;
        EXPECT_EQ(0, memcmp(cart.prg, good.prg.data(), good.prg.size())) << c.name;
    }

    // A folder and a path too long for the platform cannot be opened either.
    int result = 0;
    EXPECT_EQ(load_capturing(dir.path, &result), "cart: cannot open " + dir.path + "\n");
    EXPECT_EQ(result, -1);
    std::string long_path = dir.path + "/" + std::string(4100, 'x');
    EXPECT_EQ(load_capturing(long_path, &result), "cart: cannot open " + long_path + "\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(cart.prg, prg);
}

TEST_F(CartTest, HeaderFields) {
    struct header_case {
        const char *name;
        int prg_units, chr_units;
        uint8_t h6, h7, h8, h9, h12;
        int mapper_id, submapper, nes2, battery, four_screen, vertical;
        uint32_t prg_size, chr_size;  // bytes, as the header gives them
    };
    const header_case cases[] = {
        // iNES 1.0: board from both nibbles, flag bits.
        {"ines", 1, 1, 0x13, 0x40, 0, 0, 0, 0x41, 0, 0, 1, 0, 1, 16384, 8192},
        {"ines_four", 1, 0, 0x4A, 0x00, 0, 0, 0, 0x04, 0, 0, 1, 1, 0, 16384, 0},
        // iNES 1.0 with junk from a dumping tool in bytes 8-15: flags 6 only.
        {"ines_junk8", 1, 0, 0x10, 0x40, 0x44, 0, 0, 0x01, 0, 0, 0, 0, 0, 16384, 0},
        {"ines_junk12", 1, 0, 0x40, 0x10, 0, 0, 0x69, 0x04, 0, 0, 0, 0, 0, 16384, 0},
        // NES 2.0: board bits 8-11, submapper, PRG units bits 8-11 ($101
        // units of 16 KB).
        {"nes2", 1, 0, 0x11, 0x08, 0x21, 0x01, 0, 0x101, 2, 1, 0, 0, 1, 4210688, 0},
        // NES 2.0 CHR units bits 8-11 ($100 units of 8 KB; and junk in byte 12
        // is not a reason to drop the upper board nibble there).
        {"nes2_chr", 1, 0, 0x40, 0x18, 0x30, 0x10, 0x69, 0x014, 3, 1, 0, 0, 0, 16384, 2097152},
        // Flags 7 bits 2-3 = 3 is not NES 2.0: byte 9 adds no PRG units.
        {"not_nes2", 1, 0, 0x00, 0x0C, 0x21, 0x01, 0, 0x00, 0, 0, 0, 0, 0, 16384, 0},
    };
    for (const auto &c : cases) {
        test_rom r = rom_make(c.prg_units, c.chr_units);
        r.header[6] = c.h6;
        r.header[7] = c.h7;
        r.header[8] = c.h8;
        r.header[9] = c.h9;
        r.header[12] = c.h12;
        r.prg.assign(c.prg_size, 0xEA);
        r.chr.assign(c.chr_size, 0x11);
        std::string path = rom_write(dir, std::string(c.name) + ".nes", r);
        ASSERT_EQ(cart_load(path.c_str()), 0) << c.name;
        EXPECT_EQ(cart.mapper_id, c.mapper_id) << c.name;
        EXPECT_EQ(cart.submapper, c.submapper) << c.name;
        EXPECT_EQ(cart.nes2, c.nes2) << c.name;
        EXPECT_EQ(cart.battery, c.battery) << c.name;
        EXPECT_EQ(cart.four_screen, c.four_screen) << c.name;
        EXPECT_EQ(cart.vertical, c.vertical) << c.name;
        EXPECT_EQ(cart.prg_size, c.prg_size) << c.name;
        EXPECT_EQ(cart.chr_size, c.chr_size) << c.name;
        EXPECT_EQ(cart.chr == nullptr, c.chr_size == 0) << c.name;
    }
}

// The trainer is skipped: PRG starts at 528, and bytes after CHR are ignored.
TEST_F(CartTest, TrainerIsSkippedAndTailIgnored) {
    test_rom r = stamped_rom(2, 1, BOARD_NROM, 4);
    ASSERT_EQ(r.trainer.size(), 512u);
    r.tail.assign(1000, 0xCC);
    std::string path = rom_write(dir, "trainer.nes", r);
    ASSERT_EQ(cart_load(path.c_str()), 0);
    EXPECT_EQ(0, memcmp(cart.prg, r.prg.data(), r.prg.size()));
    EXPECT_EQ(0, memcmp(cart.chr, r.chr.data(), r.chr.size()));
    // The SHA-1 of the stamped PRG and CHR alone, as sha1sum gives it.
    EXPECT_STREQ(cart.sha1_hex, "a977eb7fbb753783718a07b6f5331a4ab72af4a0");
}

// The three digests cover PRG followed by CHR; the header, trainer and tail
// take no part.
TEST_F(CartTest, DigestsOfPrgThenChr) {
    test_rom r = stamped_rom(2, 2);
    r.tail.assign(77, 0x33);
    std::string path = rom_write(dir, "digest.nes", r);
    ASSERT_EQ(cart_load(path.c_str()), 0);
    // The stamped PRG and CHR alone, as sha1sum, md5sum and zlib's crc32 give
    // them.
    const char *sha1 = "7475ae0d2b0d1f9ff0e2ce40bf11d3ab4e942dd4", *md5 = "f32e10fa381d8db02a84556081253c02";
    EXPECT_EQ(hex_of(cart.sha1, sizeof cart.sha1), sha1);
    EXPECT_EQ(hex_of(cart.md5, sizeof cart.md5), md5);
    EXPECT_STREQ(cart.sha1_hex, sha1);
    EXPECT_STREQ(cart.md5_hex, md5);
    EXPECT_EQ(cart.crc32, 0xBDC41FB7u);
    // Not the digest of the whole file.
    EXPECT_NE(cart.sha1_hex, sha1_of(rom_bytes(r)));
}

TEST_F(CartTest, SupportedDumpIsForcedToMmc1WithBattery) {
    test_rom dump = stamped_rom(4, 0, BOARD_MMC3);  // header says MMC3, no battery
    test_rom other = stamped_rom(4, 0, BOARD_MMC3);
    other.prg[100] ^= 1;
    std::string dump_path = rom_write(dir, "dump.nes", dump);
    std::string other_path = rom_write(dir, "other.nes", other);

    // Without a supported digest (the build without units) nothing matches.
    recomp_rom_sha1 = "";
    EXPECT_EQ(cart_known_name(), nullptr);  // nothing loaded either
    ASSERT_EQ(cart_load(dump_path.c_str()), 0);
    EXPECT_EQ(cart_known_name(), nullptr);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC3);

    static std::string digest;
    digest = cart.sha1_hex;
    recomp_rom_sha1 = digest.c_str();
    ASSERT_EQ(cart_load(dump_path.c_str()), 0);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC1);
    EXPECT_EQ(cart.battery, 1);
    ASSERT_NE(cart_known_name(), nullptr);
    EXPECT_STREQ(cart_known_name(), "Halvreth (USA)");

    ASSERT_EQ(cart_load(other_path.c_str()), 0);
    EXPECT_EQ(cart_known_name(), nullptr);
    EXPECT_EQ(cart.mapper_id, BOARD_MMC3);
    EXPECT_EQ(cart.battery, 0);
}

// A successful load replaces the cartridge whole: RAM is cleared.
TEST_F(CartTest, LoadClearsCartridgeRam) {
    std::string a = rom_write(dir, "a.nes", stamped_rom(1, 0, BOARD_MMC1, 2));
    std::string b = rom_write(dir, "b.nes", stamped_rom(2, 1));
    ASSERT_EQ(cart_load(a.c_str()), 0);
    memset(cart.wram, 0xAA, sizeof cart.wram);
    memset(cart.chr_ram, 0xBB, sizeof cart.chr_ram);
    ASSERT_EQ(cart_load(b.c_str()), 0);
    EXPECT_EQ(cart.battery, 0);
    EXPECT_EQ(cart.prg_size, 32768u);
    for (int i = 0; i < 8192; i++) {
        ASSERT_EQ(cart.wram[i], 0) << i;
        ASSERT_EQ(cart.chr_ram[i], 0) << i;
    }
}

TEST_F(CartTest, PathIsCutTo1023Bytes) {
    // A real file behind a long path: folders of 200 characters.
    std::string path = dir.path;
    while (path.size() < 1100) {
        path += "/" + std::string(200, 'd');
        ASSERT_TRUE(std::filesystem::create_directory(path));
    }
    path += "/rom.nes";
    ASSERT_TRUE(write_bytes(path, rom_bytes(stamped_rom(1, 0))));
    ASSERT_EQ(cart_load(path.c_str()), 0);
    EXPECT_EQ(strlen(cart.path), 1023u);
    EXPECT_EQ(0, memcmp(cart.path, path.data(), 1023));
}

TEST_F(CartTest, BatteryFileLoad) {
    EXPECT_EQ(cart_battery_size(), 8192);
    memset(cart.wram, 0xEE, sizeof cart.wram);

    // Missing file: -1, nothing changes.
    EXPECT_EQ(cart_load_battery(dir.file("none.sav").c_str()), -1);
    EXPECT_EQ(cart.wram[0], 0xEE);

    // A short file still lands at the start of the RAM, and reports -1.
    std::vector<uint8_t> short_file(100, 0x12);
    ASSERT_TRUE(write_bytes(dir.file("short.sav"), short_file));
    EXPECT_EQ(cart_load_battery(dir.file("short.sav").c_str()), -1);
    EXPECT_EQ(cart.wram[0], 0x12);
    EXPECT_EQ(cart.wram[99], 0x12);
    EXPECT_EQ(cart.wram[100], 0xEE);

    std::vector<uint8_t> full(8192);
    for (size_t i = 0; i < full.size(); i++) full[i] = (uint8_t)(i * 7);
    ASSERT_TRUE(write_bytes(dir.file("full.sav"), full));
    EXPECT_EQ(cart_load_battery(dir.file("full.sav").c_str()), 0);
    EXPECT_EQ(0, memcmp(cart.wram, full.data(), 8192));
}

TEST_F(CartTest, BatteryFileSave) {
    // No battery: nothing is written, and that is success.
    std::string plain = rom_write(dir, "plain.nes", stamped_rom(1, 0, BOARD_MMC1));
    ASSERT_EQ(cart_load(plain.c_str()), 0);
    ASSERT_EQ(cart.battery, 0);
    EXPECT_EQ(cart_save_battery(dir.file("plain.sav").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("plain.sav")));

    std::string backed = rom_write(dir, "backed.nes", stamped_rom(1, 0, BOARD_MMC1, 2));
    ASSERT_EQ(cart_load(backed.c_str()), 0);
    ASSERT_EQ(cart.battery, 1);
    for (int i = 0; i < 8192; i++) cart.wram[i] = (uint8_t)(i ^ (i >> 8));
    std::string sav = dir.file("backed.sav");
    ASSERT_EQ(cart_save_battery(sav.c_str()), 0);
    std::vector<uint8_t> written = read_bytes(sav);
    ASSERT_EQ(written.size(), 8192u);
    EXPECT_EQ(0, memcmp(written.data(), cart.wram, 8192));

    // Round trip through a cleared RAM.
    std::vector<uint8_t> before(cart.wram, cart.wram + 8192);
    memset(cart.wram, 0, sizeof cart.wram);
    ASSERT_EQ(cart_load_battery(sav.c_str()), 0);
    EXPECT_EQ(0, memcmp(cart.wram, before.data(), 8192));

    // No folder to write into: -1.
    EXPECT_EQ(cart_save_battery(dir.file("no/such/folder.sav").c_str()), -1);
}

// A write that fails half-way (here: the file-size limit of the process) is
// reported and leaves the previous battery file untouched.
TEST_F(CartTest, FailedBatterySaveKeepsTheOldFile) {
    std::string backed = rom_write(dir, "backed.nes", stamped_rom(1, 0, BOARD_MMC1, 2));
    ASSERT_EQ(cart_load(backed.c_str()), 0);
    std::string sav = dir.file("game.sav");
    std::vector<uint8_t> old(8192, 0x5C);
    ASSERT_TRUE(write_bytes(sav, old));
    memset(cart.wram, 0x99, sizeof cart.wram);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = cart_save_battery(sav.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(read_bytes(sav), old);
    // No temporary file is left behind.
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);  // backed.nes and game.sav
}

TEST_F(CartTest, FopenTakesUtf8Paths) {
    std::string name = dir.file("Spi\xC3\xABl \xE2\x80\x94 \xF0\x9F\x8E\xAE.nes");
    ASSERT_TRUE(write_bytes(name, rom_bytes(stamped_rom(1, 0))));
    FILE *f = nes_fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(cart_load(name.c_str()), 0);
    std::string too_long = "/" + std::string(4095, 'x');
    EXPECT_EQ(nes_fopen(too_long.c_str(), "rb"), nullptr);
}

}  // namespace
