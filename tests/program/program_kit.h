// Running the program as a player does: a copy of the fixture build in a
// scratch program folder, HOME and XDG folders of its own, its own X server,
// SDL's software renderer and dummy audio. Helpers start it with arguments,
// wait for lines it prints, send it keys and signals, and read what it wrote.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/app_test_util.h"

// How long a test waits for something the program does before it gives up:
// long enough for a busy or small machine, short of the test's own timeout.
constexpr double PATIENCE_S = 60;

// Checks `seen` again and again until it holds (true) or `seconds` of wall
// time have passed (false). Every wait of these tests goes through here.
bool poll_until(double seconds, const std::function<bool()> &seen);

// An Xvfb server on a free display number, stopped at the end.
struct x_server {
    pid_t pid = -1;
    int display = -1;
    explicit x_server(int width = 1920, int height = 1080);
    ~x_server();
    std::string name() const {
        char buf[16];
        snprintf(buf, sizeof buf, ":%d", display);
        return buf;
    }
};

struct program_folder {
    scratch_dir root;
    std::string prog, home;
    // Copies the program (as "brenn") and, when with_cart, the test cartridge
    // as "cart.nes" into prog/.
    explicit program_folder(bool with_cart = true);
    std::string at(const std::string &name) const { return prog + "/" + name; }
    // Gives prog/ and home/ with all they hold to the user (and the group of
    // that id), for a program_run as that user; false when that cannot be done.
    bool give_to(int user) const;
};

// The user nobody, for runs as a player without any rights of the test's.
constexpr int NOBODY = 65534;

struct program_run {
    pid_t pid = -1;
    std::string out_path, err_path;
    int status = -1; // exit code, or 128 + signal
    bool finished = false;
    int user = -1; // runs as this user and group id (setpriv, from root), -1 as the test runs

    // Starts prog/brenn in prog/ with the arguments; extra_env are NAME=VALUE entries
    // that override the defaults (an empty value removes the name).
    void start(const program_folder &f, const std::vector<std::string> &args, const x_server *x,
               const std::vector<std::string> &extra_env = {});
    // Waits for the program to end; false when it is still running after
    // `seconds` (it is then killed).
    bool wait(double seconds);
    // Waits until standard output holds `text`; false on timeout or exit.
    bool wait_for_output(const std::string &text, double seconds);
    void send(int sig) const { if (pid > 0) kill(pid, sig); }
    // True while the program is stopped by a signal.
    bool stopped() const;
    std::string out() const { return read_text(out_path); }
    std::string err() const { return read_text(err_path); }
    ~program_run();
};

// Writes the battery file that makes the cartridge start in one of its still
// scenes: 1 the map, 2 and 3 the two title layouts, 4 an all-white screen.
bool scene_battery(const program_folder &f, int scene);

// Runs the program to its end (at most `seconds`) and returns the run.
int run_to_end(program_run &run, const program_folder &f, const std::vector<std::string> &args,
               const x_server *x, double seconds, const std::vector<std::string> &extra_env = {});

// Runs xdotool against the display; returns its exit code and output.
int xdotool(const x_server &x, const std::string &args, std::string *out = nullptr);
// Gives the program's window the keyboard focus; false when no window appeared.
bool focus_window(const x_server &x, double seconds = PATIENCE_S);
// The program's window, as xdotool finds it.
const char PROGRAM_WINDOW[] = "search --name 'Sorimane'";
// The window's place and inner size, from xdotool; `window` picks it out
// (a window id or a search).
bool window_geometry(const x_server &x, int *left, int *top, int *w, int *h,
                     const std::string &window = PROGRAM_WINDOW);

// Plays the cartridge ("cart.nes --play") for at least 120 frames, presses
// the screenshot key F12 `count` times, ends the program with SIGTERM and returns the paths of the
// screenshots it reported, in order.
std::vector<std::string> take_screenshots(const x_server &x, const program_folder &f, int count);

struct picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb; // 3 bytes per pixel
    uint32_t at(int x, int y) const {
        const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

// Starts "cart.nes --play" and waits until the main loop begins (its pacing
// line); false when it did not within a minute.
bool start_playing(program_run &run, const program_folder &f, const x_server &x);

// How many pixels of the picture's first 32 rows (the title, the same in every
// frame) differ from the core's own picture of the test cartridge; -1 when
// the picture is smaller or the cartridge does not load.
int title_rows_differing(const picture &p);

// take_screenshots with one press, read back as a picture (empty on failure).
picture take_screenshot(const x_server &x, const program_folder &f);

// Reads an 8-bit RGB PNG (any deflate stream); false when it is not one.
bool read_png(const std::string &path, picture *out);
// The whole screen of the X server, through xwd.
bool grab_screen(const x_server &x, picture *out);

// Sleeps for seconds.
void pause_for(double seconds);

// A grab of the screen read through the program's window: its place and
// size, and the overlay scale and margin the program draws with at that size.
struct window_shot {
    picture p;
    int left = 0, top = 0, w = 0, h = 0, s = 1, m = 6;
    bool grab(const x_server &x, const std::string &window = PROGRAM_WINDOW);
    // The pixel at (x, y) of the window.
    uint32_t at(int x, int y) const { return p.at(left + x, top + y); }
};

// The menu's selected tab in a grab of the screen (its accent bar); -1 when
// there is no grab, -2 when no tab shows.
int menu_tab(const x_server &x);

// The one-line message box stands at the bottom left of the w x h area at
// (left, top) of the picture: every pixel of its accent bar is there.
bool message_box_in(const picture &p, int left, int top, int w, int h);
// The same in a grab of the program's window.
bool message_showing(const x_server &x);

// How many frames the program has played, from the statistics file that
// --stats names (a line every 60 frames, after the pacing line).
int frames_played(const std::string &stats);
