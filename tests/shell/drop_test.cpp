// Files dropped on the window, as the main loop's event handler receives them.
#include "tests/shell/shell_kit.h"

#include <strings.h>

namespace {

std::string patch_added;

// A drop event as SDL makes it: the name is SDL's to free.
int drop(const std::string &path) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.c_str());
    return loop_handle_event(e);
}

TEST_F(Shell, DroppedFilesTable) {
    ASSERT_TRUE(write_text(dir / "junk.nes", std::string(20000, 'j')));
    services.patch.ends_with_ips = [](const char *name) {
        size_t n = strlen(name);
        return n >= 4 && strcasecmp(name + n - 4, ".ips") == 0 ? 1 : 0;
    };
    services.patch.add_patch_file = [](const char *path) { return patch_added = path, 1; };

    enum start_as { NO_ROM, MENU_WITH_ROM, PLAYING };
    struct row {
        start_as before;
        std::string file;
        int rom_ok, state, tab;
        const char *status; // in the ROM tab's text
    };
    const row rows[] = {
        {NO_ROM, "cart.nes", 1, SHELL_MENU, TAB_PLAY, "hash check passed"},
        {NO_ROM, "junk.nes", 0, SHELL_MENU, TAB_ROM, "Not a valid .nes file"},
        {NO_ROM, "missing.nes", 0, SHELL_MENU, TAB_ROM, "File not found"},
        // A refused file leaves the game in place; the ROM tab says why.
        {MENU_WITH_ROM, "junk.nes", 1, SHELL_MENU, TAB_ROM, "Not a valid .nes file"},
        // While playing: a ROM that loads keeps the game running; one that
        // does not opens the menu on the ROM tab, from which Esc resumes.
        {PLAYING, "cart.nes", 1, SHELL_PLAYING, TAB_PLAY, "hash check passed"},
        {PLAYING, "junk.nes", 1, SHELL_MENU, TAB_ROM, "Not a valid .nes file"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file + " dropped, case " + std::to_string(r.before));
        rom = rom_record{};
        shell.state = SHELL_MENU;
        shell.game_started = 0;
        if (r.before != NO_ROM) {
            ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
        }
        if (r.before == PLAYING) start_game();
        menu_show_tab(TAB_AUDIO);
        menu.ui.focus = UI_FOCUS_TABS;
        EXPECT_EQ(drop(dir / r.file), 1);
        EXPECT_EQ(rom.ok, r.rom_ok);
        EXPECT_EQ(shell.state, r.state);
        EXPECT_EQ(menu.ui.tab, r.tab);
        EXPECT_EQ(menu.ui.focus, UI_FOCUS_ROWS);
        EXPECT_NE(std::string(menu.rom[ROM_STATUS].text).find(r.status), std::string::npos) << menu.rom[ROM_STATUS].text;
        EXPECT_EQ(patch_added, "");
    }

    // A refused file dropped on a game being played: the same machine, and
    // closing the menu resumes it.
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    start_game();
    for (int i = 0; i < 5; i++) nes_run_frame();
    const std::vector<uint8_t> played = machine();
    EXPECT_EQ(drop(dir / "junk.nes"), 1);
    EXPECT_EQ(shell.state, SHELL_MENU);
    EXPECT_TRUE(machine() == played);
    menu_action((ui_result)UI_CLOSE);
    EXPECT_EQ(shell.state, SHELL_PLAYING);
    EXPECT_EQ(shell.game_started, 1);

    // A patch file goes to the patch list and nothing else happens.
    ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    start_game();
    std::vector<uint8_t> running = machine();
    menu_show_tab(TAB_AUDIO);
    EXPECT_EQ(drop(dir / "fix.IPS"), 1);
    EXPECT_EQ(patch_added, dir / "fix.IPS");
    EXPECT_EQ(rom.ok, 1);
    EXPECT_EQ(shell.state, SHELL_PLAYING);
    EXPECT_EQ(menu.ui.tab, TAB_AUDIO);
    EXPECT_TRUE(machine() == running);
}

} // namespace
