// The program's entry: start-up, the main loop and the orderly shutdown.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "app/controls.h"
#include "app/convert.h"
#include "app/display.h"
#include "app/draw.h"
#include "app/icon_data.h"
#include "app/mainloop.h"
#include "app/menu.h"
#include "app/options.h"
#include "app/palette.h"
#include "app/rom.h"
#include "app/saves.h"
#include "app/selftest.h"
#include "app/services.h"
#include "app/shell.h"
#include "app/startup.h"
#include "enhance/remaster.h"
#include "patch/patch.h"
#include "patch/patch_list.h"
#include "patch/state_patch_test.h"
#include "enhance/title.h"
#include "enhance/title_internal.h"
#include "enhance/widescreen.h"
#include "core/apu.h"
#include "core/cart.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "frontend/audio_out.h"
#include "frontend/font.h"
#include "frontend/gpu_sync.h"
#include "frontend/input.h"
#include "frontend/rewind.h"
#include "frontend/touchpad.h"
#include "online/update.h"
#include "platform/plat_file.h"

static const char *const WINDOW_TITLE = "Sorimane (native port)";

// The live patches and the menu's patch list.
static void install_patches() {
    patch_services &p = services.patch;
    p.patch_live = patch_live;
    p.poll_patch_switch = poll_patch_switch;
    p.patch_pending = patch_pending;
    p.patch_switch = [](int now) { patch_switch(now); };
    p.patch_generation = patch_generation;
    p.patches_and_achievements = patches_and_achievements;
    p.refresh_patch_items = refresh_patch_items;
    p.compare_patches = compare_patches;
    p.patch_reset = patch_reset;
    p.scan_patches = scan_patches;
    p.apply_patches = apply_patches;
    p.patch_count = patch_count;
    p.ends_with_ips = ends_with_ips;
    p.add_patch_file = add_patch_file;
    p.state_load_across = state_load_across;
    p.state_kept_its_patches = [] { return state_kept_its_patches; };
    p.patch_row_changed = [] {
        patches_shown = 1;
        apply_patches(0);
    };
    patch_list_shell.rom_ok = &rom.ok;
    patch_list_shell.game_started = &shell.game_started;
    patch_list_shell.tab = &menu.tabs[TAB_PATCHES];
    patch_list_shell.chord_clear = [] { controls.chord_count = 0; };
    patch_list_shell.ach_load_game = services.ach.ach_load_game;
    patch_list_shell.ach_unload_game = services.ach.ach_unload_game;
}

// The short way out of a self-test or a failed start: nothing is saved.
static int end_quietly(int code) {
    font_quit();
    draw_shutdown();
    if (shell.bg_tex) SDL_DestroyTexture(shell.bg_tex);
    if (shell.renderer) SDL_DestroyRenderer(shell.renderer);
    if (shell.window) SDL_DestroyWindow(shell.window);
    shell.bg_tex = nullptr;
    shell.renderer = nullptr;
    shell.window = nullptr;
    SDL_Quit();
    return code;
}

static void choose_data_folder() {
    char *base = SDL_GetBasePath();
    snprintf(shell.base_dir, sizeof shell.base_dir, "%s", base ? base : "./");
    SDL_free(base);
    int writable = plat_dir_writable(shell.base_dir);
    char *pref = writable ? nullptr : SDL_GetPrefPath("HalvrethPort", "Halvreth");
    startup_choose_data_dir(shell.base_dir, writable, pref, shell.data_dir, sizeof shell.data_dir);
    SDL_free(pref);
    config_set_data_dir(shell.data_dir);
}

static int create_window() {
    int w, h;
    window_size_for_config(&w, &h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.display_mode == DISPLAY_FULLSCREEN) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    shell.window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (shell.window) {
        SDL_Surface *icon = SDL_CreateRGBSurfaceWithFormatFrom((void *)icon_rgba(), icon_width, icon_height, 32,
                                                               icon_width * 4, SDL_PIXELFORMAT_RGBA32);
        if (icon) {
            SDL_SetWindowIcon(shell.window, icon);
            SDL_FreeSurface(icon);
        }
        shell.renderer = SDL_CreateRenderer(shell.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        if (!shell.renderer) shell.renderer = SDL_CreateRenderer(shell.window, -1, 0);
    }
    if (!shell.window || !shell.renderer) {
        const char *err = SDL_GetError();
        fprintf(stderr, "%s\n", err);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Sorimane", err, nullptr);
        return 0;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(shell.renderer, &info) == 0) {
        int limited = gpu_sync_init(shell.renderer);
        printf("renderer: %s%s\n", info.name, limited ? " (frame latency 1)" : "");
    }
    return 1;
}

static void load_launcher_picture() {
    char path[SHELL_PATH_SIZE + 32];
    snprintf(path, sizeof path, "%slauncher-background.bmp", shell.base_dir);
    FILE *f = nes_fopen(path, "rb"); // never a pipe that would hold the start
    SDL_Surface *s = f ? SDL_LoadBMP_RW(SDL_RWFromFP(f, SDL_TRUE), 1) : nullptr;
    if (!s) return;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    shell.bg_tex = SDL_CreateTextureFromSurface(shell.renderer, s);
    shell.bg_w = s->w;
    shell.bg_h = s->h;
    SDL_FreeSurface(s);
    if (shell.bg_tex) printf("launcher background: %s\n", path);
}

static void find_rom(const shell_options &o) {
    if (o.rom_path && *o.rom_path) {
        load_rom_file(o.rom_path);
        return;
    }
    char path[CONFIG_ROM_SIZE];
    const char *chosen = nullptr;
    if (config_read_rom_cfg(shell.base_dir, path, sizeof path))
        chosen = path;
    else if (config.rom[0])
        chosen = config.rom;
    if (chosen) load_rom_file(chosen);
    if (!rom.ok && !find_rom_nearby() && !chosen) {
        snprintf(rom.status, sizeof rom.status, "No ROM selected");
        refresh_rom_items();
    }
}

static int needs_rom(const char *name) {
    if (rom.ok) return 0;
    fprintf(stderr, "%s: no valid ROM (%s)\n", name, rom.status);
    return 1;
}

// The first self-test asked for runs and ends the program; -1 when none was.
static int run_selftest(const shell_options &o) {
    if (o.touch_test) return touchpad_selftest() ? 1 : 0;
    if (o.trigger_test) return selftest_trigger();
    if (o.state_patch_test)
        return needs_rom("state-patch-test") ? 1 : state_patch_selftest(o.state_load, o.state_patch_pairs);
    if (o.chord_test) return needs_rom("chord-test") ? 1 : selftest_chord();
    if (o.rewind_test > 0) return needs_rom("rewind-test") ? 1 : selftest_rewind(o.rewind_test);
    if (o.game_shot_png) return needs_rom("game-shot") ? 1 : selftest_game_shot(o.game_shot_png, o.game_shot_frames, o.state_load);
    if (o.ui_shot_png) return selftest_ui_shot(o.ui_shot_png, o.ui_shot_tab, o.ui_shot_frames);
    if (o.selftest > 0) return needs_rom("selftest") ? 1 : selftest_runahead(o.selftest, o.selftest_png);
    return -1;
}

static void shut_down(char **argv) {
    free(shell.runahead_state);
    free(shell.rw_state);
    free(controls.chord_states);
    shell.runahead_state = shell.rw_state = nullptr;
    controls.chord_states = nullptr;
    rewind_shutdown();
    svc_call(services.ach.ach_shutdown);
    gpu_sync_timer_end();
    battery_check(1);
    config_write();
    input_shutdown();
    audio_out_shutdown();
    if (shell.stats_file) fclose(shell.stats_file);
    shell.stats_file = nullptr;
    end_quietly(0);
    svc_call(services.update.update_shutdown);
    if (shell.restart_after_quit) svc_call(services.update.update_restart, (const char *const *)argv);
}

int SDL_main(int argc, char **argv) {
    // The log is read line by line (also when it goes to a file or a pipe).
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // An update cut short is undone before anything reads the program folder.
    update_recover();
    shell_options o;
    options_outcome outcome = options_parse(argc, argv, &o, stderr);
    if (outcome == OPTIONS_HELP) {
        fputs(options_usage, stdout);
        return 0;
    }
    services_install();
    install_patches();
    // The picture enhancements hand themselves to the colour conversion.
    remaster_register();
    widescreen_register();
    title_register();
    services.enhance.enhance_forget = widescreen_forget;
#ifdef HALVRETH_FIXTURE_TITLE_PRINTS
    // The fixture build plays the test cartridge, whose title screens carry
    // fingerprints of their own.
    title_set_prints(HALVRETH_FIXTURE_TITLE_PRINTS);
#endif
    svc_call(services.update.update_set_touch, o.touch);
    if (outcome == OPTIONS_UPDATE_TEST || o.update_check) {
        if (!services.update.update_selftest) {
            printf("update: this build has no updater\n");
            return 1;
        }
        return services.update.update_selftest(outcome == OPTIONS_UPDATE_TEST ? o.update_version : nullptr,
                                          outcome == OPTIONS_UPDATE_TEST ? o.update_args : nullptr);
    }

    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    int audio_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!audio_started) fprintf(stderr, "audio unavailable: %s\n", SDL_GetError());
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        fprintf(stderr, "game controllers unavailable: %s\n", SDL_GetError());
    if (o.list_controllers || o.list_modes) {
        int code = o.list_controllers ? list_controllers(o.list_controllers_path) : list_modes(o.list_modes_path);
        SDL_Quit();
        return code;
    }

    choose_data_folder();
    controls.handheld = 0;
    config_start_up();
    if (o.stats_path) shell.stats_file = nes_fopen(o.stats_path, "w");
    apu_set_sample_rate(48000);
    nes_palette_build(palette);
    ppu_no_sprite_limit = config.no_sprite_limit != 0;
    svc_call(services.ach.ach_init, (const char *)shell.data_dir);
    svc_call(services.ach.ach_set_hardcore, (int)config.ra_hardcore);

    if (!create_window()) return end_quietly(1);
    // The resolution list comes first, so that a stored exclusive-mode
    // resolution is found in it and survives the switch below.
    int display = SDL_GetWindowDisplayIndex(shell.window);
    build_res_list(display < 0 ? 0 : display);
    if (config.display_mode == DISPLAY_EXCLUSIVE) apply_graphics();
    font_init(shell.renderer);
    load_launcher_picture();
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    input_init();
    touchpad_enable(o.touch);
    build_menu();
    SDL_SetWindowTitle(shell.window, WINDOW_TITLE);
    find_rom(o);
    menu_show_tab(rom.ok ? TAB_PLAY : TAB_ROM);

    int test = run_selftest(o);
    if (test >= 0) return end_quietly(test);

    if (audio_started) {
        shell.audio_ok = audio_out_init(48000, config.audio_latency);
        if (o.audio_dump_path && !audio_out_dump(o.audio_dump_path))
            fprintf(stderr, "cannot write %s\n", o.audio_dump_path);
        if (!shell.audio_ok) fprintf(stderr, "could not open audio: %s\n", SDL_GetError());
    }
    shell.quit_after = o.quit_after;
    shell.patch_toggle = o.patch_toggle;
    if (o.play && rom.ok) start_game();
    mainloop.patch_generation_start = svc_call(services.patch.patch_generation);
    gpu_sync_timer_begin();
    setup_sync();
    startup_state_buffers(nes_state_size(), 33554432, malloc, stderr);
    if (shell.stats_file)
        fprintf(shell.stats_file, "pacing: %s, display %.0f Hz, %d vblank(s) per frame, run-ahead %d\n",
                pace_mode_name(pacing.mode), pacing.refresh_hz, pacing.vsync_div, config.runahead);
    if (shell.running) main_loop();
    shut_down(argv);
    return 0;
}

int main(int argc, char **argv) { return SDL_main(argc, argv); }
