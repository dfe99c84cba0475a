// The settings file: round trips, the exact text written, bad and legacy lines,
// and writes that fail.
#include <gtest/gtest.h>

#include <SDL.h>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/config.h"
#include "app_test_util.h"

namespace {

// The settings module keeps its state in globals (config, config_ini_path), so every test has to
// start and end from a known state: SetUp points the module at this test's own folder and resets
// the record, TearDown puts the defaults back for whatever test runs next in the process.
class Config : public testing::Test {
protected:
    scratch_dir dir;
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to write
    // settings into a folder set by an earlier one.
    void SetUp() override { ASSERT_TRUE(config_fresh(dir.path + "/")); }
    void TearDown() override { config = config_defaults(); }
    // Loads a file of the given text into a record of defaults.
    void load_text(const std::string &text) {
        config = config_defaults();
        // A failed ASSERT leaves just this helper: the calling test carries on with its own
        // checks, already marked as failed.
        ASSERT_TRUE(write_text(config_ini_path, text));
        config_load();
    }
};

TEST_F(Config, PathIsDataFolderAndFileName) {
    EXPECT_EQ(std::string(config_ini_path), dir.path + "/brenn.ini");
    // CONFIG_PATH_SIZE characters leave no room for a terminator in a buffer of that size, let
    // alone for the file name. The refusal must also keep the earlier path in force.
    std::string too_long(CONFIG_PATH_SIZE, 'a');
    EXPECT_EQ(config_set_data_dir(too_long.c_str()), 0);
    EXPECT_EQ(std::string(config_ini_path), dir.path + "/brenn.ini");
}

// Pins the file byte for byte, remarks and column blanks included, so a changed default, a new
// setting or a reworded remark in config_write needs the same edit here.
TEST_F(Config, DefaultsAsWritten) {
    ASSERT_EQ(config_write(), 1);
    const char *expected =
        "; Halvreth native port - settings (also editable from the in-game menu, Esc)\n"
        "rom=\n"
        "patches=\n"
        "; keyboard: SDL key names (single letters/digits, or return, space, right shift, left ctrl, up, keypad 5 ...)\n"
        "a=X\n"
        "b=Z\n"
        "select=Right Shift\n"
        "start=Return\n"
        "up=Up\n"
        "down=Down\n"
        "left=Left\n"
        "right=Right\n"
        "rewind=Backspace\n"
        "fast_forward=Tab\n"
        "; gamepad buttons: A B X Y Back Start LB RB LS RS D-pad Up/Down/Left/Right, or none (left stick is always the d-pad)\n"
        "pad_a=A\n"
        "pad_b=X\n"
        "pad_select=Back\n"
        "pad_start=Start\n"
        "pad_up=D-pad Up\n"
        "pad_down=D-pad Down\n"
        "pad_left=D-pad Left\n"
        "pad_right=D-pad Right\n"
        "pad_rewind=RB\n"
        "pad_fast_forward=RT\n"
        "pad_layout=2           ; pad defaults NES A on A, NES B on X (older files had A on B, B on A)\n"
        "window_size=3\n"
        "display_mode=0        ; 0 windowed, 1 fullscreen, 2 fullscreen exclusive\n"
        "resolution=auto       ; auto (window size), or WxH: the window size, the display mode in exclusive fullscreen, or the render size in fullscreen\n"
        "scaling=1             ; 0 integer (exact pixels, may leave borders), 1 fit (fills the screen), 2 stretch (distorts)\n"
        "aspect=1              ; 0 square pixels, 1 4:3 CRT, 2 16:9 widescreen, 3 16:10 widescreen (the map shown beside the picture, black bars on other screens)\n"
        "filter=2              ; 0 nearest, 1 linear, 2 sharp\n"
        "shader=0              ; 0 off, 1 scanlines, 2 CRT, 3 CRT curved, 4 glow\n"
        "shader_strength=1     ; 0 light, 1 medium, 2 strong\n"
        "overscan=1            ; crop 8 lines at the top and bottom\n"
        "no_sprite_limit=0     ; 1: draw every sprite on a line instead of 8 (no flicker)\n"
        "textures=0            ; 0 original, 1 Glazefold (recolored and shaded; remaster.pak next to the game adds hand-made tiles)\n"
        "title_sorimane=1         ; the title screen: 1 the Sorimane logo, 0 the Halvreth plaque\n"
        "low_latency=1         ; 1: frames locked to the display through vsync when its refresh rate fits the game, else a timer; 0: a plain timer, no vsync\n"
        "runahead=1            ; frames of run-ahead (0-3)\n"
        "audio_latency=1       ; 0 low (~25 ms), 1 normal (~45 ms), 2 safe (~90 ms)\n"
        "volume=100\n"
        "rewind_enabled=1      ; keep a rewind history; hold the rewind key (above) to go back\n"
        "state_slot=1          ; save state slot 1-9 (F6 / F7 in game)\n"
        "ra_hardcore=0         ; RetroAchievements hardcore mode: no state loads, no rewind\n"
        ";\n"
        "; Fixed keys: Esc or Start + Select together = menu (also LT + RT on Android and the Steam Deck),\n"
        ";             P = pause, F5 = save state,\n"
        ";             F8 = load state, F6 / F7 = slot,\n"
        ";             F11 or Alt+Enter = fullscreen, F12 = screenshot, Ctrl+R = reset\n";
    EXPECT_EQ(read_text(config_ini_path), expected);
}

// Compares with EXPECT, so one run reports each compared field that differs. A new setting must be
// added here by hand, or the round trip passes without looking at it.
void expect_same_settings(const app_config &a, const app_config &b) {
    for (int i = 0; i < CONFIG_ACTIONS; i++) {
        EXPECT_EQ(a.keys[i], b.keys[i]) << "key " << i;
        EXPECT_EQ(a.pads[i], b.pads[i]) << "pad " << i;
    }
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
    SAME(window_size); SAME(display_mode); SAME(res_w); SAME(res_h); SAME(scaling);
    SAME(aspect); SAME(title_sorimane); SAME(textures); SAME(filter); SAME(shader);
    SAME(shader_strength); SAME(overscan); SAME(no_sprite_limit); SAME(volume);
    SAME(low_latency); SAME(runahead); SAME(audio_latency); SAME(rewind_enabled);
    SAME(state_slot); SAME(ra_hardcore);
#undef SAME
    // rom and patches are character arrays, so EXPECT_EQ would compare their addresses instead of
    // the text.
    EXPECT_STREQ(a.rom, b.rom);
    EXPECT_STREQ(a.patches, b.patches);
}

TEST_F(Config, RoundTripOfEveryField) {
    // Two records that differ from the defaults and from each other in every
    // stored field, keys bound to ";" and "#" included.
    app_config a = config_defaults();
    const SDL_Keycode keys_a[CONFIG_ACTIONS] = {SDLK_SEMICOLON, SDLK_HASH, SDLK_SPACE, SDLK_KP_5,
                                                SDLK_w, SDLK_s, SDLK_a, SDLK_d, SDLK_EQUALS, SDLK_F3};
    // Starts with 1 (B) for a and 0 (A) for b, the very pair the loader takes for an older file's
    // defaults and turns into 0 and 2. It survives the round trip because config_write adds
    // pad_layout=2. The ten codes are distinct, so two actions swapped on the way would show; -1
    // stands for none and 101 for RT.
    const int32_t pads_a[CONFIG_ACTIONS] = {1, 0, 5, 7, 20, 19, 100, -1, 101, 3};
    for (int i = 0; i < CONFIG_ACTIONS; i++) {
        a.keys[i] = keys_a[i];
        a.pads[i] = pads_a[i];
    }
    a.window_size = 6; a.display_mode = 2; a.res_w = 2560; a.res_h = 1440; a.scaling = 0;
    a.aspect = 3; a.title_sorimane = 0; a.textures = 1; a.filter = 0; a.shader = 4;
    a.shader_strength = 2; a.overscan = 0; a.no_sprite_limit = 1; a.volume = 0;
    a.low_latency = 0; a.runahead = 3; a.audio_latency = 0; a.rewind_enabled = 0;
    a.state_slot = 9; a.ra_hardcore = 1;
    strcpy(a.rom, "/home/player/games/my;game #1.nes");
    strcpy(a.patches, "fix|tune;2#x");

    app_config b = config_defaults();
    const SDL_Keycode keys_b[CONFIG_ACTIONS] = {SDLK_LCTRL, SDLK_RALT, SDLK_BACKQUOTE, SDLK_COMMA,
                                                SDLK_KP_8, SDLK_KP_2, SDLK_PAGEUP, SDLK_PAGEDOWN,
                                                SDLK_1, SDLK_F12};
    const int32_t pads_b[CONFIG_ACTIONS] = {9, 8, 15, 16, 17, 18, 2, 4, 6, 11};
    for (int i = 0; i < CONFIG_ACTIONS; i++) {
        b.keys[i] = keys_b[i];
        b.pads[i] = pads_b[i];
    }
    // The resolution probes the accepted range: 256 is one above the width 255 that
    // BadAndLegacyLines expects to be refused, and 16384 one below the refused 16385.
    b.window_size = 1; b.display_mode = 1; b.res_w = 256; b.res_h = 16384; b.scaling = 2;
    b.aspect = 0; b.title_sorimane = 1; b.textures = 0; b.filter = 1; b.shader = 3;
    b.shader_strength = 0; b.overscan = 1; b.no_sprite_limit = 0; b.volume = 37;
    b.low_latency = 1; b.runahead = 0; b.audio_latency = 2; b.rewind_enabled = 1;
    b.state_slot = 5; b.ra_hardcore = 0;
    // If this field grows, "rom=" plus the longest path must still fit the 2399 characters the
    // loader takes per line, or the whole line is skipped and the path is lost.
    memset(b.rom, 'r', sizeof b.rom - 1); // the longest path that fits
    b.rom[sizeof b.rom - 1] = 0;
    memset(b.patches, 'p', sizeof b.patches - 1);
    b.patches[sizeof b.patches - 1] = 0;

    // An on/off setting can differ from its default in just one of the two records: overscan is 0
    // in a but 1, the default, in b. Both passes are needed to see each value stored.
    for (const app_config *want : {&a, &b}) {
        config = *want;
        // A stray list index, not compared afterwards: the resolution must still come back from
        // res_w and res_h.
        config.res_idx = 7;
        ASSERT_EQ(config_write(), 1);
        // Wiping the record between write and load means that a match can come from the file
        // alone.
        config = config_defaults();
        config_load();
        expect_same_settings(config, *want);
        EXPECT_EQ(config_window_size_idx, want->window_size - 1);
    }
}

// One file text and one field to look at after loading it. The text may hold several lines, and a
// text that sets two fields, such as a resolution, appears once for each.
struct line_case {
    const char *text;
    const char *field;
    int32_t want; // for rom: the length of the stored path
};

int32_t field_value(const char *name) {
    // The names belong to this test and are not the file's keys: "key_start" is the file's
    // "start". The indexes follow the order in which the actions are written, so 3 is start and 8
    // is rewind. SDL_Keycode is a signed 32-bit type, which lets keys share the int32_t pointer
    // with the other settings.
    struct { const char *name; const int32_t *p; } fields[] = {
        {"key_a", &config.keys[0]}, {"key_b", &config.keys[1]}, {"key_start", &config.keys[3]},
        {"pad_a", &config.pads[0]}, {"pad_b", &config.pads[1]}, {"pad_rewind", &config.pads[8]},
        {"window_size", &config.window_size}, {"display_mode", &config.display_mode},
        {"res_w", &config.res_w}, {"res_h", &config.res_h}, {"scaling", &config.scaling},
        {"aspect", &config.aspect}, {"filter", &config.filter}, {"shader", &config.shader},
        {"shader_strength", &config.shader_strength}, {"overscan", &config.overscan},
        {"textures", &config.textures}, {"volume", &config.volume}, {"runahead", &config.runahead},
        {"audio_latency", &config.audio_latency}, {"state_slot", &config.state_slot},
        {"ra_hardcore", &config.ra_hardcore}, {"low_latency", &config.low_latency},
    };
    if (strcmp(name, "rom_len") == 0) return (int32_t)strlen(config.rom);
    for (auto &f : fields)
        if (strcmp(name, f.name) == 0) return *f.p;
    // Records the failure without stopping, so a misspelt name fails the test even where the 0
    // returned below happens to be the wanted value.
    ADD_FAILURE() << "unknown field " << name;
    return 0;
}

// Numbers are read up to the first other character (50abc gives 50, abc gives 0), and a result out
// of range leaves the default. Nothing may wrap: -4294967294 cut to 32 bits would be 2, a valid
// runahead, yet 1 is expected. A bad resolution differs, as it falls back to auto (0 x 0) even
// after a good line.
TEST_F(Config, BadAndLegacyLines) {
    // Order matters in some texts. pad_layout=2 protects a B/A pair whether it stands before or
    // after it, so the loader can judge the pair only once the whole file is read; B with Y is no
    // legacy pair and stays. A ";" as value is the key when nothing follows or a second remark
    // does, but "a=; remark" is an empty value with a remark, which keeps X.
    const line_case cases[] = {
        // Resolution: WxH in range, the legacy digits, anything else auto.
        {"resolution=1280x720", "res_w", 1280},
        {"resolution=1280x720", "res_h", 720},
        {"resolution=1280x720   ; comment", "res_h", 720},
        {"resolution=255x720\nresolution=1280x720\nresolution=255x720", "res_w", 0},
        {"resolution=1280x720\nresolution=7", "res_w", 0},
        {"resolution=1280x720\nresolution=auto", "res_h", 0},
        {"resolution=1280x720\nresolution=16385x240", "res_w", 0},
        {"resolution=3", "res_w", 1920},
        {"resolution=3", "res_h", 1080},
        {"resolution=6", "res_h", 2160},
        {"resolution=1280x720\nresolution=0", "res_w", 0},
        {"resolution=99999999999999999999x720", "res_w", 0},
        // Window size and its older name.
        {"scale=4", "window_size", 4},
        {"window_size=7", "window_size", 3},
        {"window_size=0", "window_size", 3},
        {"WINDOW_SIZE = 5 ", "window_size", 5},
        // Out of range, no digits, trailing text, overflow.
        {"volume=101", "volume", 100},
        {"volume=50", "volume", 50},
        {"volume=50abc", "volume", 50},
        {"volume=", "volume", 0},
        {"volume=abc", "volume", 0},
        {"volume=+7", "volume", 7},
        {"volume=- 7", "volume", 0},
        {"volume=99999999999999999999", "volume", 100},
        {"state_slot=4294967297", "state_slot", 1},
        {"runahead=-4294967294", "runahead", 1},
        {"runahead=-1", "runahead", 1},
        {"state_slot=abc", "state_slot", 1},
        {"state_slot=0", "state_slot", 1},
        {"state_slot=9", "state_slot", 9},
        {"display_mode=3", "display_mode", 0},
        {"scaling=2", "scaling", 2},
        {"aspect=4", "aspect", 1},
        {"filter=-0", "filter", 0},
        {"shader_strength=3", "shader_strength", 1},
        {"audio_latency=2", "audio_latency", 2},
        // Flags: any non-zero number is on.
        {"overscan=5", "overscan", 1},
        {"overscan=abc", "overscan", 0},
        {"textures=-3", "textures", 1},
        {"ra_hardcore=99999999999999", "ra_hardcore", 1},
        {"low_latency=0", "low_latency", 0},
        // Trailing comments and comment lines.
        {"shader=2 ; a remark", "shader", 2},
        {"shader=3# remark", "shader", 3},
        {"; shader=2", "shader", 0},
        {"#shader=2", "shader", 0},
        {" ;shader=2", "shader", 0},
        {"shader 2", "shader", 0},
        {"unknown_key=4\nshader=1", "shader", 1},
        // Keyboard names: a single letter is lower-cased; unknown names keep the key.
        {"a=Q", "key_a", SDLK_q},
        {"a=right shift", "key_a", SDLK_RSHIFT},
        {"a=Keypad 5", "key_a", SDLK_KP_5},
        {"a=no such key", "key_a", SDLK_x},
        {"a=", "key_a", SDLK_x},
        {"a=space ; remark", "key_a", SDLK_SPACE},
        {"A=Space", "key_a", SDLK_SPACE},
        // The ";" and "#" keys survive the comment cut.
        {"a=;", "key_a", SDLK_SEMICOLON},
        {"b=#", "key_b", SDLK_HASH},
        {"a=;  ; remark", "key_a", SDLK_SEMICOLON},
        {"a=; remark", "key_a", SDLK_x},
        {"start=#;", "key_start", SDLK_HASH},
        // Key names that hold ";" or "#" themselves.
        {"a=Keypad #", "key_a", SDLK_KP_HASH},
        {"a=Keypad # ; remark", "key_a", SDLK_KP_HASH},
        {"a=Keypad #; remark # more", "key_a", SDLK_KP_HASH},
        // Pad names: the table without regard to case, SDL's own names, else none.
        {"pad_a=d-pad up", "pad_a", 11},
        {"pad_a=RT", "pad_a", 101},
        {"pad_a=leftshoulder", "pad_a", 9},
        {"pad_a=nonsense", "pad_a", -1},
        {"pad_a=none", "pad_a", -1},
        {"pad_rewind=LB ; remark", "pad_rewind", 9},
        // Pad layout: older files had A on B and B on A.
        {"pad_a=B\npad_b=A", "pad_a", 0},
        {"pad_a=B\npad_b=A", "pad_b", 2},
        {"pad_a=B\npad_b=A\npad_layout=1", "pad_b", 2},
        {"pad_a=B\npad_b=A\npad_layout=2", "pad_a", 1},
        {"pad_layout=2\npad_a=B\npad_b=A", "pad_b", 0},
        {"pad_a=B\npad_b=Y", "pad_a", 1},
        // Carriage returns and blanks around keys and values.
        {"volume=42\r\nshader=1\r\n", "volume", 42},
        {"\t volume \t=\t 42 \r", "volume", 42},
    };
    for (const line_case &c : cases) {
        load_text(c.text);
        // Many cases share a field, so the message prints the file text to tell which one failed.
        EXPECT_EQ(field_value(c.field), c.want) << "file: " << c.text;
    }
}

TEST_F(Config, EveryKeyNameSurvivesARestart) {
    // Every key SDL can name is written and read back as the same key.
    int checked = 0;
    // Scancode 0 is SDL_SCANCODE_UNKNOWN, so the walk starts at 1.
    for (int sc = 1; sc < SDL_NUM_SCANCODES; sc++) {
        SDL_Keycode k = SDL_GetKeyFromScancode((SDL_Scancode)sc);
        const char *name = SDL_GetKeyName(k);
        // Leaves out what SDL itself cannot bring back: scancodes without a key, keys without a
        // name, and names that lead to a different key.
        if (k == SDLK_UNKNOWN || !name[0] || SDL_GetKeyFromName(name) != k) continue;
        config = config_defaults();
        config.keys[3] = k;
        ASSERT_EQ(config_write(), 1);
        config = config_defaults();
        config_load();
        EXPECT_EQ(config.keys[3], k) << name;
        checked++;
    }
    // Guards against a loop that skips nearly everything and so passes without testing much.
    EXPECT_GT(checked, 100);
}

TEST_F(Config, DataFolderNotValidUtf8) {
    // Folder names are bytes here: settings are written and read back there.
    std::string folder = dir.path + "/caf\xe9-\xff/";
    // In UTF-8 the byte 0xE9 must be followed by continuation bytes, not "-", and 0xFF never
    // occurs, so any conversion of the path on its way to the file system would miss this folder.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(config_set_data_dir(folder.c_str()), 1);
    config.volume = 35;
    ASSERT_EQ(config_write(), 1);
    config = config_defaults();
    config_load();
    EXPECT_EQ(config.volume, 35);
}

TEST_F(Config, RomAndPatchesKeepSemicolonsOnlyWhenWrittenInLowerCase) {
    load_text("rom=/games/a;b#c.nes\npatches=x|y;z\n");
    EXPECT_STREQ(config.rom, "/games/a;b#c.nes");
    EXPECT_STREQ(config.patches, "x|y;z");
    // Other spellings of the two keys are still recognised, but their values go through the usual
    // comment cut: "/games/a;b#c.nes" ends at the first ";" and becomes "/games/a".
    load_text("Rom=/games/a;b#c.nes\nPATCHES= x|y;z \n");
    EXPECT_STREQ(config.rom, "/games/a");
    EXPECT_STREQ(config.patches, "x|y");
    load_text("rom=  /games/spaced name.nes  \n");
    EXPECT_STREQ(config.rom, "/games/spaced name.nes");
    // A longer path is cut to the field's size.
    load_text("rom=/" + std::string(2300, 'q'));
    // The line has 4 + 1 + 2300 = 2305 characters, below the limit of 2399, so it is taken and
    // just its path of 2301 characters is shortened.
    EXPECT_EQ(strlen(config.rom), (size_t)CONFIG_ROM_SIZE - 1);
}

TEST_F(Config, OverlongLinesAreSkippedWhole) {
    // 2399 characters is the longest line taken.
    std::string fits = "volume=7" + std::string(2399 - 8, ' ');
    // 8 characters of setting and 2391 blanks make 2399. The shader line after it shows that
    // reading resumes at the right place.
    load_text(fits + "\nshader=1\n");
    EXPECT_EQ(config.volume, 7);
    EXPECT_EQ(config.shader, 1);
    // One more and the whole line goes, including what would follow its cut.
    std::string over = "volume=7" + std::string(2400 - 8 - 10, ' ') + "shader=4;x";
    // 8 + 2382 + 10 characters. The check guards this sum, since a text one shorter would be
    // accepted and test nothing about skipping.
    ASSERT_EQ(over.size(), 2400u);
    load_text(over + "\naspect=0\n");
    EXPECT_EQ(config.volume, 100);
    EXPECT_EQ(config.shader, 0);
    // The default is 1, so 0 proves that the line after the skipped one was read.
    EXPECT_EQ(config.aspect, 0);
    // A very long last line without a line break.
    load_text("aspect=2\nrom=" + std::string(100000, 'z'));
    EXPECT_EQ(config.aspect, 2);
    EXPECT_STREQ(config.rom, "");
}

TEST_F(Config, BinaryJunkNeverCrashes) {
    std::string junk;
    uint32_t x = 99;
    for (int i = 0; i < 20000; i++) {
        // A fixed seed and wrapping 32-bit arithmetic give the same junk on every run, so a
        // failure can be repeated. The top byte is taken because the low bits of such a generator
        // repeat after very few steps.
        x = x * 1664525u + 1013904223u;
        junk.push_back((char)(x >> 24));
        if (i % 97 == 0) junk += "=";
        // Plain noise would hardly ever form a known key; this puts random bytes behind a real one
        // 95 times.
        if (i % 211 == 0) junk += "\nvolume=";
    }
    load_text(junk);
    EXPECT_GE(config.volume, 0);
    EXPECT_LE(config.volume, 100);
    EXPECT_GE(config.window_size, 1);
    EXPECT_LE(config.window_size, 6);
}

// SetUp writes no file, so this load finds none. It shows that config_load is no general reset:
// pads[0] returns to 0 while pads[8] and volume keep their values, which is why other tests assign
// config_defaults() first.
TEST_F(Config, LoadWithoutFileOnlyResetsPadDefaults) {
    config.pads[0] = 7;
    config.pads[8] = 3;
    config.volume = 12;
    config_load();
    EXPECT_EQ(config.pads[0], 0);
    EXPECT_EQ(config.pads[8], 3);
    EXPECT_EQ(config.volume, 12);
}

TEST_F(Config, FailedWriteKeepsTheOldFile) {
    config.volume = 55;
    ASSERT_EQ(config_write(), 1);
    std::string before = read_text(config_ini_path);
    config.volume = 66;
    // A file-size limit below the file's size makes the writes themselves fail,
    // even for root.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // Lowering just the soft limit lets the old one be restored below without special rights.
    small.rlim_cur = 512;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that config_write can report.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = config_write();
    // The limit covers every file this process writes, the test runner's output included, so it is
    // lifted before any check can print.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, 0);
    // Holds only if config_write leaves the real file untouched until the new text is complete.
    EXPECT_EQ(read_text(config_ini_path), before);
    std::string out;
    // The -A option lists dot files too, so a hidden temporary file would also be seen.
    run_command("ls -A '" + dir.path + "'", &out);
    EXPECT_EQ(out, "brenn.ini\n"); // no temporary file left
    config_load();
    EXPECT_EQ(config.volume, 55);
}

TEST_F(Config, WriteToAFolderFails) {
    ASSERT_EQ(mkdir(config_ini_path, 0755), 0);
    // A folder with something in it can be neither removed as empty nor replaced by renaming a
    // file onto it.
    ASSERT_TRUE(write_text(std::string(config_ini_path) + "/inside", "kept"));
    EXPECT_EQ(config_write(), 0);
    EXPECT_EQ(read_text(std::string(config_ini_path) + "/inside"), "kept");
    // Reading a folder finds no settings.
    config.volume = 12;
    // On Linux, fopen can open a folder for reading and the error comes with the first read, so
    // the loader must cope with a file that opens but yields nothing.
    config_load();
    EXPECT_EQ(config.volume, 12);
}

TEST_F(Config, FirstRunWindowSize) {
    // The wanted sizes fit one less than the number of whole 240-line pictures in the height, held
    // between 2 and 6: 1200 gives 5 - 1 = 4, 480 gives 1 and is raised to 2, 2160 gives 8 and is
    // lowered to 6. Heights of zero or less give 0.
    struct { int h, size; } cases[] = {{1080, 3}, {1440, 5}, {2160, 6}, {480, 2}, {768, 2},
                                       {1200, 4}, {0, 0}, {-5, 0}, {100000, 6}};
    for (auto c : cases) EXPECT_EQ(config_window_size_for_desktop(c.h), c.size) << c.h;
    // The dummy video driver reports one desktop mode.
    SDL_DisplayMode mode;
    // SDL answers this only once its video subsystem is initialised.
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    int want = config_window_size_for_desktop(mode.h);
    ASSERT_NE(want, 3); // so that the default is seen to change
    config.pads[0] = 5;
    ASSERT_EQ(config_first_run(), 1);
    EXPECT_EQ(config.window_size, want);
    EXPECT_EQ(config_window_size_idx, want - 1);
    EXPECT_EQ(config.pads[0], 0);
    // The line breaks on both sides make the match a whole line, so neither a longer key nor a
    // longer number can pass for it.
    EXPECT_NE(read_text(config_ini_path).find("\nwindow_size=" + std::to_string(want) + "\n"), std::string::npos);
}

TEST(ConfigRomCfg, LineRule) {
    // Blanks and quotes around the path are dropped, and a relative path is joined to the program
    // folder. Network paths with two backslashes and drive-letter paths count as absolute on this
    // platform too and come back unchanged.
    struct { const char *line; const char *want; } cases[] = {
        {"game.nes", "/prog/game.nes"},
        {"  \"sub dir/game.nes\" \r\n", "/prog/sub dir/game.nes"},
        {"\t\"/abs/game.nes\"", "/abs/game.nes"},
        {"\\\\server\\game.nes", "\\\\server\\game.nes"},
        {"C:\\games\\game.nes", "C:\\games\\game.nes"},
        {"\"\"", ""},
        {"   \t ", ""},
        {"", ""},
    };
    for (auto &c : cases) {
        char out[CONFIG_ROM_SIZE];
        int rc = config_rom_cfg_path(c.line, "/prog/", out, sizeof out);
        // An empty result must be reported as 0 with an empty string in out, so a caller cannot
        // mistake the bare program folder for a game.
        EXPECT_EQ(rc, c.want[0] ? 1 : 0) << c.line;
        EXPECT_STREQ(out, c.want) << c.line;
    }
    char small[8];
    // The joined path needs 6 + 13 characters and a terminator, 20 bytes in all; with 8 the call
    // must refuse, not return a shortened path.
    EXPECT_EQ(config_rom_cfg_path("long-name.nes", "/prog/", small, sizeof small), 0);
}

TEST(ConfigRomCfg, OnlyTheFirstLineCounts) {
    scratch_dir dir;
    std::string prog = dir.path + "/";
    char out[CONFIG_ROM_SIZE];
    EXPECT_EQ(config_read_rom_cfg(prog.c_str(), out, sizeof out), 0);
    ASSERT_TRUE(write_text(dir / "rom.cfg", "\"my game.nes\"\r\nother.nes\n"));
    ASSERT_EQ(config_read_rom_cfg(prog.c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), prog + "my game.nes");
    // An empty first line means no game, even though a usable absolute path follows.
    ASSERT_TRUE(write_text(dir / "rom.cfg", "\n/abs/second-line.nes\n"));
    EXPECT_EQ(config_read_rom_cfg(prog.c_str(), out, sizeof out), 0);
}

} // namespace
