// Loading the player's dump: the refusals with their texts, the names derived
// from the file, the remembered path, the folder search and the old save file.
#include "tests/shell/shell_kit.h"

#include <algorithm>
#include <random>

namespace {

TEST_F(Shell, RomRefusalsTable) {
    ASSERT_TRUE(write_text(dir / "junk.nes", std::string(20000, 'j')));
    std::vector<unsigned char> good;
    ASSERT_TRUE(read_file(cart_path(), good));
    ASSERT_TRUE(write_text(dir / "short.nes", std::string(good.begin(), good.begin() + 5000)));
    ASSERT_EQ(mkdir((dir / "folder.nes").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(dir / "plain", "a file, not a folder"));
    ASSERT_TRUE(write_text(dir / "empty.nes", ""));
    const std::string other = HALVRETH_TESTROMS "/nestest/nestest.nes";

    // A game with its battery file and settings is loaded first: no refusal touches them.
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    cart.wram[0] = 0x5A;
    battery_check(1);
    std::string sav = read_text(dir / "saves/cart.sav");
    std::string ini = read_text(dir / "brenn.ini");
    ASSERT_FALSE(sav.empty());
    ASSERT_FALSE(ini.empty());

    struct row { std::string path, status; };
    const row rows[] = {
        {"", "No ROM selected"},
        {dir / "missing.nes", "File not found"},
        {dir / "folder.nes", "File not found"},
        {dir / "plain/inside.nes", "File not found"},
        {dir / "junk.nes", "Not a valid .nes file"},
        {dir / "short.nes", "Not a valid .nes file"},
        {dir / "empty.nes", "Not a valid .nes file"},
        // Opens for reading, but neither its length nor its bytes can be read
        // (unlike a file without read permission, also when the tests run as root).
        {"/proc/self/mem", "Not a valid .nes file"},
        {other, "Hash check FAILED: not a known Halvreth dump (SHA-1 "},
    };
    start_game();
    for (int i = 0; i < 5; i++) nes_run_frame();
    const std::vector<uint8_t> running = machine();
    const std::string hashes = rom.hashes;
    for (const row &r : rows) {
        EXPECT_EQ(load_rom_file(r.path.c_str()), 0) << r.path;
        EXPECT_EQ(std::string(rom.status).rfind(r.status, 0), 0u) << r.path << ": " << rom.status;
        // The game being played goes on as it was.
        EXPECT_EQ(rom.ok, 1);
        EXPECT_EQ(shell.game_started, 1);
        EXPECT_TRUE(machine() == running) << r.path;
        EXPECT_EQ(rom.hashes, hashes);
        EXPECT_EQ(read_text(dir / "saves/cart.sav"), sav) << r.path;
        EXPECT_EQ(read_text(dir / "brenn.ini"), ini) << r.path;
        EXPECT_NE(std::string(menu.rom[ROM_STATUS].text).find(r.status), std::string::npos) << menu.rom[ROM_STATUS].text;
    }
    // The digest line is in the refusal, so the player can compare.
    EXPECT_NE(std::string(rom.status).find("  MD5 "), std::string::npos);
    EXPECT_NE(std::string(rom.status).find("  CRC32 "), std::string::npos);
    // Loading the supported dump again starts it afresh.
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    EXPECT_EQ(shell.game_started, 0);
    EXPECT_FALSE(machine() == running);
}

TEST_F(Shell, NamesFromTheFile) {
    ASSERT_EQ(rename(cart_path().c_str(), (dir / "my.game.nes").c_str()), 0);
    ASSERT_EQ(load_rom_file((dir / "my.game.nes").c_str()), 1);
    EXPECT_STREQ(rom.name, "my.game");
    EXPECT_EQ(std::string(rom.sav_path), dir / "saves/my.game.sav");
    EXPECT_STREQ(rom.status, "Halvreth (USA): hash check passed, running native code");
    EXPECT_EQ(sys.recomp_enabled, 1);
    char name[256];
    const char *cases[][2] = {{"C:\\roms\\x.y.nes", "x.y"}, {"/a/b/.nes", ""}, {"noext", "noext"}, {"d/e.f/g", "g"}};
    for (auto &c : cases) {
        rom_name_of(c[0], name, sizeof name);
        EXPECT_STREQ(name, c[1]) << c[0];
    }
}

TEST_F(Shell, SamePathRelativeAndAbsoluteWritesSettingsOnce) {
    char cwd[1024];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    ASSERT_EQ(load_rom_file("cart.nes"), 1);
    EXPECT_STREQ(config.rom, cart_path().c_str());
    ASSERT_EQ(unlink((dir / "brenn.ini").c_str()), 0);
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    EXPECT_FALSE(file_exists(dir / "brenn.ini")); // the same full path: no write
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Shell, RememberedPathTable) {
    // The settings file is one line per key: a path holding a line break would
    // come back cut, so the earlier path stays remembered (in memory and on disk).
    struct row { std::string name; bool remembered; };
    const row rows[] = {
        {"odd\nname.nes", false},
        {"odd\rname.nes", false},
        {"\n", false},
        {"trailing.nes\n", false},
        {"plain name.nes", true},
        {"semi;colon #1.nes", true},
    };
    for (const row &r : rows) {
        std::string path = dir / r.name;
        ASSERT_EQ(run_command("cp '" HALVRETH_CART_ROM "' '" + path + "'"), 0);
        snprintf(config.rom, sizeof config.rom, "/games/earlier.nes");
        config_write();
        ASSERT_EQ(load_rom_file(path.c_str()), 1) << r.name;
        std::string want = r.remembered ? path : "/games/earlier.nes";
        EXPECT_EQ(std::string(config.rom), want) << r.name;
        app_config reread = config;
        config_load();
        EXPECT_EQ(std::string(config.rom), want) << r.name;
        config = reread;
    }
}

TEST_F(Shell, LoadingOverARunningGameKeepsItsBattery) {
    play();
    for (int i = 0; i < 30; i++) nes_run_frame();
    uint8_t expected[sizeof cart.wram];
    memcpy(expected, cart.wram, sizeof expected);
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1); // before the next 60th frame
    std::vector<unsigned char> sav;
    ASSERT_TRUE(read_file(dir / "saves/cart.sav", sav));
    ASSERT_EQ(sav.size(), sizeof expected);
    EXPECT_EQ(memcmp(sav.data(), expected, sizeof expected), 0);
}

TEST_F(Shell, FolderSearchOrderIsTheSameWhateverTheListing) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; i++) {
        char n[32];
        snprintf(n, sizeof n, "%c%02d.%s", "aBcD"[i % 4], i, i % 3 ? "nes" : "NES");
        names.push_back(n);
    }
    std::vector<unsigned char> good;
    ASSERT_TRUE(read_file(cart_path(), good));
    unlink(cart_path().c_str());
    for (int round = 0; round < 3; round++) {
        scratch_dir d;
        std::vector<std::string> order = names;
        std::shuffle(order.begin(), order.end(), std::mt19937(round));
        // Junk everywhere; the cartridge under two names; the first in sorted order must win.
        for (const std::string &n : order) {
            bool cart_file = n == "c10.nes" || n == "D39.nes";
            ASSERT_TRUE(write_text(d / n, cart_file ? std::string(good.begin(), good.end()) : "junk"));
        }
        char names_out[ROM_NEARBY_MAX][512];
        int n = rom_list_folder(d.path.c_str(), names_out, ROM_NEARBY_MAX);
        ASSERT_EQ(n, 32);
        EXPECT_STREQ(names_out[0], "a00.NES");
        for (int i = 1; i < n; i++) EXPECT_LT(strcasecmp(names_out[i - 1], names_out[i]), 0);
        snprintf(shell.base_dir, sizeof shell.base_dir, "%s/", d.path.c_str());
        ASSERT_EQ(find_rom_nearby(), 1);
        EXPECT_STREQ(rom.name, "c10");
    }
    // Past the 32nd name the search does not look.
    scratch_dir late;
    for (int i = 0; i < 40; i++) {
        char n[32];
        snprintf(n, sizeof n, "x%02d.nes", i);
        ASSERT_TRUE(write_text(late / n, i == 35 ? std::string(good.begin(), good.end()) : "junk"));
    }
    snprintf(shell.base_dir, sizeof shell.base_dir, "%s/", late.path.c_str());
    EXPECT_EQ(find_rom_nearby(), 0);
}

TEST_F(Shell, OldStateFileMovesToSlotOneOnce) {
    ASSERT_EQ(mkdir((dir / "saves").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(dir / "saves/cart.state", "old state"));
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    EXPECT_EQ(read_text(dir / "saves/cart.state1"), "old state");
    EXPECT_FALSE(file_exists(dir / "saves/cart.state"));
    // With both present, both stay as they are.
    ASSERT_TRUE(write_text(dir / "saves/cart.state", "older state"));
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    EXPECT_EQ(read_text(dir / "saves/cart.state1"), "old state");
    EXPECT_EQ(read_text(dir / "saves/cart.state"), "older state");
}

TEST_F(Shell, BatteryFileOfTheWrongSizeIsKeptAside) {
    ASSERT_EQ(mkdir((dir / "saves").c_str(), 0755), 0);
    ASSERT_TRUE(write_text(dir / "saves/cart.sav", "CART short"));
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    EXPECT_EQ(read_text(dir / "saves/cart.sav.bak"), "CART short");
    EXPECT_NE(std::string(osd_text).find("kept it as"), std::string::npos) << osd_text;
    EXPECT_EQ(cart.wram[0], 0); // not half loaded
    battery_check(1);
    EXPECT_EQ(read_text(dir / "saves/cart.sav.bak"), "CART short");
    // A second wrong file (found at the next start) gets a name of its own;
    // the first backup stays.
    rom.ok = 0;
    ASSERT_TRUE(write_text(dir / "saves/cart.sav", std::string(9000, 'L')));
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    EXPECT_EQ(read_text(dir / "saves/cart.sav.bak"), "CART short");
    EXPECT_TRUE(read_text(dir / "saves/cart.sav.bak2") == std::string(9000, 'L'));
}

} // namespace
