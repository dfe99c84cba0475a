// Save states in nine slots and the battery file: what is written when, and
// that nothing the player saved is lost when a write or a load fails.
#include "tests/shell/shell_kit.h"

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <utime.h>

#include "frontend/input.h"

namespace {

std::string slot_file(int n) {
    char p[2048];
    slot_path(n, p, sizeof p);
    return p;
}

TEST_F(Shell, SlotSaveAndLoadGiveTheSavedMachine) {
    play();
    for (int i = 0; i < 100; i++) nes_run_frame();
    config.state_slot = 3;
    state_save();
    EXPECT_STREQ(osd_text, "State saved to slot 3");
    std::vector<uint8_t> saved = machine();
    for (int i = 0; i < 50; i++) nes_run_frame();
    ASSERT_TRUE(machine() != saved);
    shell.game_started = 0;
    EXPECT_EQ(state_load(), 1);
    EXPECT_STREQ(osd_text, "State loaded from slot 3");
    EXPECT_TRUE(machine() == saved);
    EXPECT_EQ(shell.game_started, 1);
    char when[64];
    EXPECT_EQ(slot_look(3, when, sizeof when), SLOT_SAVED);
    EXPECT_EQ(slot_look(4, when, sizeof when), SLOT_EMPTY);
    EXPECT_NE(std::string(menu.play[PLAY_SLOT_STATUS].text).find("Slot 3: saved "), std::string::npos) << menu.play[PLAY_SLOT_STATUS].text;
}

TEST_F(Shell, EverySlotKeepsItsOwnMachineByteForByte) {
    play();
    // Nine machines, one a slot, each a few frames further on.
    std::vector<std::vector<uint8_t>> saved(10), files(10);
    for (int slot = 1; slot <= 9; slot++) {
        for (int i = 0; i < 7 * slot; i++) nes_run_frame();
        config.state_slot = slot;
        state_save();
        EXPECT_EQ(std::string(osd_text), "State saved to slot " + std::to_string(slot));
        saved[slot] = machine();
        std::vector<uint8_t> image(nes_state_size());
        ASSERT_EQ(nes_state_save(image.data(), image.size()), 0);
        ASSERT_TRUE(read_file(slot_file(slot), files[slot])) << slot;
        EXPECT_TRUE(files[slot] == image) << "slot " << slot << " holds exactly the state image";
    }
    for (int slot = 2; slot <= 9; slot++) ASSERT_TRUE(saved[slot] != saved[slot - 1]);
    // Loaded in a mixed order, each after the game ran on: that slot's machine.
    for (int slot : {5, 1, 9, 3, 7, 2, 8, 4, 6}) {
        for (int i = 0; i < 11; i++) nes_run_frame();
        config.state_slot = slot;
        ASSERT_EQ(state_load(), 1) << slot;
        EXPECT_EQ(std::string(osd_text), "State loaded from slot " + std::to_string(slot));
        EXPECT_TRUE(machine() == saved[slot]) << "slot " << slot;
    }
    // Loading wrote nothing: every file is as it was saved.
    for (int slot = 1; slot <= 9; slot++) {
        std::vector<uint8_t> now;
        ASSERT_TRUE(read_file(slot_file(slot), now));
        EXPECT_TRUE(now == files[slot]) << slot;
    }
}

TEST_F(Shell, FailedSlotWriteKeepsTheOldSlotAndSaysSo) {
    play();
    config.state_slot = 2;
    state_save();
    std::string before = read_text(slot_file(2));
    ASSERT_EQ(before.size(), nes_state_size());
    for (int i = 0; i < 20; i++) nes_run_frame();
    // A file-size limit makes the write fail, even for root.
    struct rlimit saved_limit;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    struct rlimit small = {4096, saved_limit.rlim_max};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    state_save();
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not write " + slot_file(2) + ": File too large\n");
    EXPECT_EQ(std::string(osd_text), "Slot 2 could not be saved (File too large): " + slot_file(2));
    EXPECT_EQ(read_text(slot_file(2)), before);
    // A slot whose name is taken by a folder.
    config.state_slot = 5;
    ASSERT_EQ(mkdir(slot_file(5).c_str(), 0755), 0);
    testing::internal::CaptureStderr();
    state_save();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not write " + slot_file(5) + ": Is a directory\n");
    EXPECT_EQ(std::string(osd_text), "Slot 5 could not be saved (Is a directory): " + slot_file(5));
}

TEST_F(Shell, SlotChoiceWraps) {
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    struct row { int n, slot; };
    const row rows[] = {{0, 9}, {-5, 9}, {1, 1}, {9, 9}, {10, 1}, {42, 1}};
    for (const row &r : rows) {
        select_slot(r.n);
        EXPECT_EQ(config.state_slot, r.slot) << r.n;
        char want[64];
        snprintf(want, sizeof want, "Save state slot %d (empty)", r.slot);
        EXPECT_STREQ(osd_text, want);
    }
    EXPECT_NE(read_text(dir / "brenn.ini").find("state_slot=1"), std::string::npos);
}

TEST_F(Shell, StateLoadRefusals) {
    play();
    config.state_slot = 4;
    EXPECT_EQ(state_load(), 0);
    EXPECT_STREQ(osd_text, "Slot 4 is empty");
    ASSERT_TRUE(write_text(slot_file(4), ""));
    EXPECT_EQ(state_load(), 0);
    EXPECT_EQ(std::string(osd_text), "Slot 4: the save state file is damaged (it ends early): " + slot_file(4));
    state_save();
    services.ach.ach_hardcore = [] { return 1; };
    EXPECT_EQ(state_load(), 0);
    EXPECT_STREQ(osd_text, "Hardcore mode: save states cannot be loaded");
}

TEST_F(Shell, CutOrRandomStateFilesLeaveTheGameRunning) {
    play();
    for (int i = 0; i < 60; i++) nes_run_frame();
    config.state_slot = 6;
    state_save();
    std::vector<unsigned char> image;
    ASSERT_TRUE(read_file(slot_file(6), image));
    ASSERT_EQ(image.size(), nes_state_size());
    for (int i = 0; i < 10; i++) nes_run_frame();
    std::vector<uint8_t> running = machine();
    int refused = 0;
    for (size_t len = 0; len < image.size(); len++) {
        FILE *f = fopen(slot_file(6).c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(image.data(), 1, len, f);
        fclose(f);
        osd_text[0] = 0;
        if (state_load() == 0 && osd_text[0]) refused++;
        ASSERT_TRUE(machine() == running) << "cut at " << len;
    }
    EXPECT_EQ(refused, (int)image.size());
    std::mt19937 rng(7);
    for (int k = 0; k < 50; k++) {
        std::string junk(image.size(), 0);
        for (char &c : junk) c = (char)rng();
        ASSERT_TRUE(write_text(slot_file(6), junk));
        EXPECT_EQ(state_load(), 0);
        EXPECT_STREQ(osd_text, "Slot 6: the save state is from another version of the program");
        ASSERT_TRUE(machine() == running);
    }
}

TEST_F(Shell, StateLoadEmptiesTheHistoryAndTheChordRing) {
    allocate_buffers();
    play();
    controls.pad_override = 0;
    for (int i = 0; i < 30; i++) loop_branch();
    config.state_slot = 2;
    state_save();
    for (int i = 0; i < 90; i++) loop_branch();
    ASSERT_GT(rewind_count(), 0);
    ASSERT_GT(controls.chord_count, 0);
    ASSERT_EQ(state_load(), 1);
    // Neither a rewind nor a chord undo may lead back past the load into the
    // game the player left.
    EXPECT_EQ(rewind_count(), 0);
    EXPECT_EQ(rewind_redo_count(), 0);
    EXPECT_EQ(controls.chord_count, 0);
}

TEST_F(Shell, EndGameWritesTheBattery) {
    // End game writes everything, also when only bytes that no check looks
    // at have changed since the last write.
    struct row { const char *what; std::vector<int> changed; };
    const row rows[] = {
        {"a save slot's byte and one no check looks at", {0x100, 0x1F00}},
        {"only a byte no check looks at", {0x1F00}},
    };
    std::string sav = dir / "saves/cart.sav";
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        play();
        // The cartridge writes watched bytes as it runs: the last write
        // catches up with them, so that only the row's bytes differ.
        for (int i = 0; i < 30; i++) nes_run_frame();
        battery_check(1);
        for (int at : r.changed) cart.wram[at] ^= 0xFF;
        std::vector<unsigned char> want(cart.wram, cart.wram + sizeof cart.wram);
        open_menu();
        menu_action((ui_result)ID_END_GAME << 32 | UI_ACTIVATED);
        EXPECT_EQ(shell.game_started, 0);
        std::vector<unsigned char> now;
        ASSERT_TRUE(read_file(sav, now));
        EXPECT_TRUE(now == want);
    }
}

TEST_F(Shell, SlotAnnouncementCarriesTheTimeOfTheSave) {
    const char *tz = getenv("TZ");
    std::string old_tz = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    play();
    config.state_slot = 3;
    state_save();
    struct utimbuf when = {1614834367, 1614834367}; // 2021-03-04 05:06:07 UTC
    ASSERT_EQ(utime(slot_file(3).c_str(), &when), 0);
    struct row { int n; const char *said; };
    const row rows[] = {
        {3, "Save state slot 3 (saved 2021-03-04 05:06)"},
        {4, "Save state slot 4 (empty)"},
        {2, "Save state slot 2 (empty)"},
        {3, "Save state slot 3 (saved 2021-03-04 05:06)"},
    };
    for (const row &r : rows) {
        select_slot(r.n);
        EXPECT_STREQ(osd_text, r.said);
    }
    EXPECT_EQ(std::string(menu.play[PLAY_SLOT_STATUS].text).rfind("Slot 3: saved 2021-03-04 05:06.", 0), 0u) << menu.play[PLAY_SLOT_STATUS].text;
    if (tz)
        setenv("TZ", old_tz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

SDL_Scancode held_key;

// The battery file's inode changes with every write (a new file renamed over it).
ino_t inode_of(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(Shell, BatteryWrittenEverySixtiethFrameWhenTheGameSaved) {
    allocate_buffers();
    config.runahead = 3; // run-ahead frames are no played frames
    play();
    std::string sav = dir / "saves/cart.sav";
    controls.pad_override = 0;
    std::vector<int> writes;
    ino_t last = inode_of(sav);
    for (int pass = 1; pass <= 180; pass++) {
        loop_branch();
        ino_t now = inode_of(sav);
        if (now != last) writes.push_back(mainloop.frame_count);
        last = now;
    }
    // The cartridge counts its frames in battery RAM: every check finds a change.
    EXPECT_EQ(writes, (std::vector<int>{60, 120, 180}));
    std::vector<unsigned char> b;
    ASSERT_TRUE(read_file(sav, b));
    EXPECT_EQ(memcmp(b.data(), cart.wram, 8192), 0);

    // Rewind steps, and the redo steps that walk forward again, play no
    // counted frames and write nothing, though the battery RAM they load
    // differs from the file.
    struct row { const char *what; SDL_Scancode held; int redo_left; };
    const row rows[] = {
        {"rewind", SDL_SCANCODE_BACKSPACE, 70},
        {"redo", SDL_GetScancodeFromKey(config.keys[BIND_FAST_FORWARD]), 0},
    };
    controls.pad_override = -1;
    for (const row &r : rows) {
        ino_t before = inode_of(sav);
        int frames = mainloop.frame_count;
        held_key = r.held;
        input_set_key_hook([](int sc) { return sc == held_key ? 1 : 0; });
        for (int i = 0; i < 70; i++) {
            std::vector<uint8_t> was = machine();
            loop_decide_fast_forward();
            loop_branch();
            ASSERT_TRUE(machine() != was) << r.what << " step " << i;
        }
        input_set_key_hook(nullptr);
        loop_decide_fast_forward(); // released
        EXPECT_EQ(rewind_redo_count(), r.redo_left) << r.what;
        EXPECT_EQ(mainloop.frame_count, frames) << r.what;
        EXPECT_EQ(inode_of(sav), before) << r.what;
        EXPECT_NE(memcmp(cart.wram, b.data(), 0xBFD), 0) << r.what; // a write was due, had these been played
    }
}

TEST_F(Shell, BatteryIgnoresChangesOutsideTheSaveArea) {
    play();
    battery_check(1);
    std::string sav = dir / "saves/cart.sav";
    ino_t first = inode_of(sav);
    // Only the bytes the game keeps its saves in call for a write.
    const int unwatched[] = {0xBFD, 0xBFF, 0xE00, 0x1FFF};
    for (int at : unwatched) {
        cart.wram[at] ^= 0xFF;
        battery_check(0);
        EXPECT_EQ(inode_of(sav), first) << std::hex << at;
    }
    const int watched[] = {0x000, 0xBFC, 0xC00, 0xDFF};
    for (int at : watched) {
        ino_t was = inode_of(sav);
        cart.wram[at] ^= 0xFF;
        battery_check(0);
        EXPECT_NE(inode_of(sav), was) << std::hex << at;
        // The unwatched change went out with it.
        std::vector<unsigned char> b;
        read_file(sav, b);
        EXPECT_EQ(memcmp(b.data(), cart.wram, 8192), 0);
    }
}

TEST_F(Shell, FailedBatteryWriteIsTriedAgain) {
    play();
    battery_check(1);
    std::string sav = dir / "saves/cart.sav";
    ASSERT_EQ(unlink(sav.c_str()), 0);
    ASSERT_EQ(mkdir(sav.c_str(), 0755), 0);
    cart.wram[1] ^= 1;
    // Each failed attempt says so in one line on standard error (the player's
    // previous file is never at risk, and the next check tries again).
    testing::internal::CaptureStderr();
    battery_check(0); // fails: a folder took the name
    battery_check(0);
    std::string line = "could not write " + sav + ": Is a directory\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
    ASSERT_EQ(rmdir(sav.c_str()), 0);
    testing::internal::CaptureStderr();
    battery_check(0); // the change is still pending
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(file_exists(sav));
    std::vector<unsigned char> b;
    ASSERT_TRUE(read_file(sav, b));
    EXPECT_EQ(memcmp(b.data(), cart.wram, 8192), 0);
}

} // namespace
