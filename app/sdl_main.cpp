// The program's entry: start-up, the main loop and the orderly shutdown.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "app/config.h"
#include "app/controls.h"
#include "app/convert.h"
#include "app/display.h"
#include "app/draw.h"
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
#include "core/apu.h"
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

// The short way out of a self-test or a failed start: nothing is saved.
static int end_quietly(int code) {
    font_quit();
    draw_shutdown();
    // The texture goes before its renderer and the renderer before its window: SDL frees a
    // renderer's textures along with it, so destroying bg_tex later would use a dead pointer. The
    // null checks let this run at an early stage of start-up, when no window exists yet.
    if (shell.bg_tex) SDL_DestroyTexture(shell.bg_tex);
    if (shell.renderer) SDL_DestroyRenderer(shell.renderer);
    if (shell.window) SDL_DestroyWindow(shell.window);
    shell.bg_tex = nullptr;
    shell.renderer = nullptr;
    shell.window = nullptr;
    SDL_Quit();
    return code;
}

// The full way out after the main loop. Battery RAM and settings are written while the program is
// still whole, then end_quietly takes down the window and SDL.
static void shut_down(char **argv) {
    // free accepts null, so a buffer that was not allocated needs no check here.
    free(shell.runahead_state);
    free(shell.rw_state);
    free(controls.chord_states);
    shell.runahead_state = shell.rw_state = nullptr;
    controls.chord_states = nullptr;
    rewind_shutdown();
    svc_call(services.ach.ach_shutdown);
    gpu_sync_timer_end();
    // The 1 forces the write: battery RAM outside the watched save slots may have changed too, and
    // those bytes alone do not trigger one. Without a loaded ROM or a battery, or after
    // battery_stop, nothing is written even so.
    battery_check(1);
    config_write();
    input_shutdown();
    audio_out_shutdown();
    if (shell.stats_file) fclose(shell.stats_file);
    shell.stats_file = nullptr;
    end_quietly(0);
    svc_call(services.update.update_shutdown);
    // The restart comes last, when the battery file and the settings are on disk and the window is
    // gone, so the new copy reads finished files.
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
    // This has to come before the first svc_call and before services.update is looked at below.
    services_install();
    svc_call(services.update.update_set_touch, o.touch);
    // The updater's test runs ahead of SDL_Init and so needs no display. A plain update check
    // passes null for both the version and the arguments.
    if (outcome == OPTIONS_UPDATE_TEST || o.update_check) {
        if (!services.update.update_selftest) {
            printf("update: this build has no updater\n");
            return 1;
        }
        return services.update.update_selftest(outcome == OPTIONS_UPDATE_TEST ? o.update_version : nullptr,
                                          outcome == OPTIONS_UPDATE_TEST ? o.update_args : nullptr);
    }

    // SDL reads this hint while it starts the video subsystem, so setting it after SDL_Init would
    // have no effect.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    // Audio and controllers are started apart from the rest, so that a failure costs a message and
    // not the whole start. audio_started later decides whether audio output is opened at all.
    int audio_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!audio_started) fprintf(stderr, "audio unavailable: %s\n", SDL_GetError());
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        fprintf(stderr, "game controllers unavailable: %s\n", SDL_GetError());
    // Both lists need SDL but neither a window nor the data folder. When both are asked for, the
    // controllers win.
    if (o.list_controllers || o.list_modes) {
        int code = o.list_controllers ? list_controllers(o.list_controllers_path) : list_modes(o.list_modes_path);
        SDL_Quit();
        return code;
    }

    // Play that nobody could see ends here, before anything is written; the
    // self-tests, which only write pictures and reports, run all the same.
    char no_window[600];
    if (selftest_asked(o) == SELFTEST_NONE &&
        startup_no_display(SDL_GetCurrentVideoDriver(), getenv("SDL_VIDEODRIVER"), getenv("DISPLAY"),
                           getenv("WAYLAND_DISPLAY"), no_window, sizeof no_window)) {
        fprintf(stderr, "%s\n", no_window);
        SDL_Quit();
        return 1;
    }

    startup_data_folder();
    char another_copy[SHELL_PATH_SIZE + 200];
    if (startup_lock_data_folder(DATA_LOCK_WAIT_MS, another_copy, sizeof another_copy) == DATA_LOCK_IN_USE) {
        // SDL is shut down first, so that the box can also be ended by a signal.
        end_quietly(1);
        // SDL allows a simple message box without SDL_Init, and the parent is null because there
        // is no window.
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Sorimane", another_copy, nullptr);
        return 1;
    }
    controls.handheld = 0;
    config_start_up();
    if (o.stats_path) shell.stats_file = nes_fopen(o.stats_path, "w");
    apu_set_sample_rate(48000);
    nes_palette_build(palette);
    ppu_no_sprite_limit = config.no_sprite_limit != 0;
    svc_call(services.ach.ach_init, (const char *)shell.data_dir);
    svc_call(services.ach.ach_set_hardcore, (int)config.ra_hardcore);

    if (!display_create_window()) return end_quietly(1);
    // The resolution list comes first, so that a stored exclusive-mode
    // resolution is found in it and survives the switch below.
    int display = SDL_GetWindowDisplayIndex(shell.window);
    // SDL gives a negative index on failure; display 0 is used then.
    build_res_list(display < 0 ? 0 : display);
    if (config.display_mode == DISPLAY_EXCLUSIVE) apply_graphics();
    font_init(shell.renderer);
    display_load_launcher_picture();
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    input_init();
    touchpad_enable(o.touch);
    build_menu();
    SDL_SetWindowTitle(shell.window, DISPLAY_WINDOW_TITLE);
    find_rom_at_start(o.rom_path);
    menu_show_tab(rom.ok ? TAB_PLAY : TAB_ROM);

    // Self-tests run here because config, window, menu and ROM are ready, while audio output is
    // not yet open. They leave through end_quietly, so battery RAM and settings changed by a test
    // are not written to the player's files. A result of -1 means that no test was asked for.
    int test = selftest_dispatch(o);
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
    // shut_down follows even when the loop is skipped, so the battery file and the settings are
    // handled either way.
    if (shell.running) main_loop();
    shut_down(argv);
    return 0;
}

int main(int argc, char **argv) { return SDL_main(argc, argv); }
