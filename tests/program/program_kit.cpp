/*
 * Runs the real program from a scratch folder against a private Xvfb display and reads back what
 * it printed and drew. A test makes an x_server and a program_folder first, since a program_run
 * takes its display name, home and working folder from them. Output goes to files that waits poll
 * until a text turns up, so nothing here depends on fixed delays. Keys go in through xdotool, and
 * pictures come back either as the program's own PNG screenshots or as an xwd grab of the whole
 * screen. Both end up as tightly packed RGB rows, which the pixel checks at the end compare with
 * known colours or with the core's own drawing.
 */
#include "tests/program/program_kit.h"

#include "app/palette.h"
#include "core/ppu.h"
#include "core/sys.h"
#include "frontend/ui.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <cstring>
#include <thread>

extern char **environ;

void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The steady clock keeps deadlines right when the system time is changed during a test.
static double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The condition is tested before the clock, so it runs at least once even with zero seconds, and
// once more after the last pause.
bool poll_until(double seconds, const std::function<bool()> &seen) {
    double end = now_s() + seconds;
    for (;;) {
        if (seen()) return true;
        if (now_s() >= end) return false;
        pause_for(0.02);
    }
}

// Xvfb picks a free display itself and writes its number and a line break to the inherited pipe
// end once it accepts clients, so tests running side by side don't collide and the constructor
// returns only when the display is usable.
x_server::x_server(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string fd = std::to_string(fds[1]);
    // Without -noreset the server would reset itself each time its last client leaves, which
    // happens between separate xdotool and xwd calls.
    const char *argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          "-noreset", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copy of the write end has to go, or the read below would never see the end of
    // file if Xvfb dies before naming a display.
    close(fds[1]);
    if (rc != 0) {
        pid = -1;
        close(fds[0]);
        return;
    }
    char buf[32] = {};
    size_t got = 0;
    // The number may arrive in pieces, so reading goes on to the line break. The last byte of the
    // buffer stays zero to end the string for atoi.
    while (got < sizeof buf - 1) {
        ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
        if (memchr(buf, '\n', got)) break;
    }
    close(fds[0]);
    if (got > 0) display = atoi(buf);
}

x_server::~x_server() {
    // The guard matters because kill with -1 would signal every process the user may signal.
    if (pid > 0) {
        kill(pid, SIGTERM);
        int st;
        waitpid(pid, &st, 0);
    }
}

program_folder::program_folder(bool with_cart) {
    prog = root / "prog";
    home = root / "home";
    mkdir(prog.c_str(), 0755);
    mkdir(home.c_str(), 0755);
    std::string cmd = "cp '" HALVRETH_PROGRAM "' '" + prog + "/brenn'";
    if (with_cart) cmd += " && cp '" HALVRETH_CART_ROM "' '" + prog + "/cart.nes'";
    run_command(cmd);
}

// The scratch root is opened to 0755 so that the other user can pass through it to the two folders
// it is given. Changing owners needs root.
bool program_folder::give_to(int user) const {
    std::string id = std::to_string(user);
    return chmod(root.path.c_str(), 0755) == 0 &&
           run_command("chown -R " + id + ":" + id + " '" + prog + "' '" + home + "'") == 0;
}

void program_run::start(const program_folder &f, const std::vector<std::string> &args, const x_server *x,
                        const std::vector<std::string> &extra_env) {
    // The time in the name gives successive runs in one folder their own output files, so a wait
    // can't match text from an earlier run.
    out_path = f.root / ("out-" + std::to_string(now_s()) + ".txt");
    err_path = out_path + ".err";
    // The environment is built from nothing instead of inherited, which keeps the settings,
    // display and sound of the person running the tests out of the run.
    std::vector<std::string> env = {
        "HOME=" + f.home,
        "XDG_DATA_HOME=" + f.home + "/.local/share",
        "XDG_CONFIG_HOME=" + f.home + "/.config",
        "XDG_RUNTIME_DIR=" + f.home,
        "SDL_RENDER_DRIVER=software",
        "SDL_AUDIODRIVER=dummy",
        "TZ=UTC",
        "PATH=/usr/bin:/bin",
    };
    if (x) env.push_back("DISPLAY=" + x->name());
    // An extra entry replaces the default of the same name. One with nothing after the equals sign
    // only removes it: "TZ=" leaves the program without TZ.
    for (const std::string &e : extra_env) {
        std::string key = e.substr(0, e.find('=') + 1);
        for (auto it = env.begin(); it != env.end();)
            it = it->compare(0, key.size(), key) == 0 ? env.erase(it) : it + 1;
        if (e.size() > key.size()) env.push_back(e);
    }
    // These arrays point into the strings of env, copies and the locals below, so none of those
    // may change or go away before the spawn.
    std::vector<char *> envp, argv;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = f.prog + "/brenn";
    // setpriv becomes the program (the same process) once it has changed users.
    std::string setpriv = "/usr/bin/setpriv", reuid = "--reuid=" + std::to_string(user),
                regid = "--regid=" + std::to_string(user), clear = "--clear-groups", end = "--";
    if (user >= 0)
        for (std::string *a : {&setpriv, &reuid, &regid, &clear, &end}) argv.push_back(a->data());
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string &a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Relative arguments such as cart.nes are looked up in the program's folder because the child
    // changes to it before it executes.
    posix_spawn_file_actions_addchdir_np(&fa, f.prog.c_str());
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // A failed spawn counts as finished, so later waits return at once and never touch pid -1.
    finished = pid < 0;
}

// Returns whether the program ended by itself in time. The status is its exit code, or 128 plus
// the signal number (SIGKILL, 9, gives 137), or -1 when it had to be killed here.
bool program_run::wait(double seconds) {
    if (finished) return true;
    bool ended = poll_until(seconds, [&] {
        int st;
        if (waitpid(pid, &st, WNOHANG) != pid) return false;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
    });
    if (!ended) {
        kill(pid, SIGKILL);
        int st;
        waitpid(pid, &st, 0);
        status = -1;
    }
    finished = true;
    return ended;
}

bool program_run::wait_for_output(const std::string &text, double seconds) {
    // An ended program prints nothing more: the wait ends with it.
    poll_until(seconds, [&] {
        if (out().find(text) != std::string::npos) return true;
        int st;
        // A child can be reaped only once, so its status is kept here and finished stops a later
        // wait from calling waitpid again.
        if (!finished && waitpid(pid, &st, WNOHANG) == pid) {
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            finished = true;
        }
        return finished;
    });
    // Read once more, because the program may have printed the text and ended between the check of
    // the output and the waitpid.
    return out().find(text) != std::string::npos;
}

// The state letter in /proc stat follows the command name in parentheses. The name may itself hold
// spaces or parentheses, so the last closing one is searched for; T means stopped by a signal.
bool program_run::stopped() const {
    std::string stat = finished ? "" : read_text("/proc/" + std::to_string(pid) + "/stat");
    size_t at = stat.rfind(')');
    return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'T';
}

program_run::~program_run() {
    // With zero seconds, wait reaps a program that has already ended and kills one that is still
    // running, so no child outlives its test.
    if (!finished && pid > 0) wait(0);
}

int run_to_end(program_run &run, const program_folder &f, const std::vector<std::string> &args, const x_server *x,
               double seconds, const std::vector<std::string> &extra_env) {
    run.start(f, args, x, extra_env);
    run.wait(seconds);
    return run.status;
}

int xdotool(const x_server &x, const std::string &args, std::string *out) {
    return run_command("DISPLAY=" + x.name() + " xdotool " + args + " 2>/dev/null", out);
}

bool focus_window(const x_server &x, double seconds) {
    // A window that is there but not yet shown takes no focus: tried again.
    return poll_until(seconds, [&] {
        std::string id;
        if (xdotool(x, PROGRAM_WINDOW, &id) != 0 || id.empty()) return false;
        // The search may print several window ids, one a line; the first is used.
        return xdotool(x, "windowfocus --sync " + id.substr(0, id.find('\n'))) == 0;
    });
}

bool window_geometry(const x_server &x, int *left, int *top, int *w, int *h, const std::string &window) {
    std::string out;
    if (xdotool(x, window + " getwindowgeometry --shell", &out) != 0) return false;
    const char *keys[4] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
    int *values[4] = {left, top, w, h};
    for (int i = 0; i < 4; i++) {
        // The leading line break ties the key to the start of a line. X= is found too, since the
        // output opens with a WINDOW= line.
        size_t at = out.find(std::string("\n") + keys[i]);
        if (at == std::string::npos) return false;
        *values[i] = atoi(out.c_str() + at + 1 + strlen(keys[i]));
    }
    return true;
}

static uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Reads just the kind of PNG the program writes: 8-bit RGB with filter type 0 on every row.
// Anything else returns false and leaves the picture as it was.
bool read_png(const std::string &path, picture *out) {
    std::vector<unsigned char> f;
    if (!read_file(path, f) || f.size() < 8 || memcmp(f.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    std::vector<unsigned char> idat;
    size_t p = 8;
    int w = 0, h = 0;
    // Each chunk has 12 bytes besides its data: length, type and checksum, four each. The image
    // data may be split over several IDAT chunks and is one zlib stream only when joined.
    while (p + 12 <= f.size()) {
        uint32_t len = be32(&f[p]);
        if (p + 12 + len > f.size()) return false;
        const unsigned char *type = &f[p + 4], *data = &f[p + 8];
        if (memcmp(type, "IHDR", 4) == 0) {
            w = (int)be32(data);
            h = (int)be32(data + 4);
            if (data[8] != 8 || data[9] != 2) return false; // 8-bit RGB only
        } else if (memcmp(type, "IDAT", 4) == 0) {
            idat.insert(idat.end(), data, data + len);
        }
        p += 12 + len;
    }
    if (w <= 0 || h <= 0) return false;
    // Every row has one filter byte before its pixels, so a picture 256 wide takes 769 bytes a
    // row.
    std::vector<unsigned char> raw((size_t)(w * 3 + 1) * h);
    uLongf n = raw.size();
    if (uncompress(raw.data(), &n, idat.data(), idat.size()) != Z_OK || n != raw.size()) return false;
    out->w = w;
    out->h = h;
    out->rgb.resize((size_t)w * h * 3);
    for (int y = 0; y < h; y++) {
        const unsigned char *row = &raw[(size_t)y * (w * 3 + 1)];
        if (row[0] != 0) return false; // the writer uses no filters
        memcpy(&out->rgb[(size_t)y * w * 3], row + 1, (size_t)w * 3);
    }
    return true;
}

bool grab_screen(const x_server &x, picture *out) {
    scratch_dir d;
    std::string file = d / "screen.xwd";
    if (run_command("xwd -root -silent -display " + x.name() + " -out '" + file + "'") != 0) return false;
    std::vector<unsigned char> b;
    if (!read_file(file, b) || b.size() < 100) return false;
    // The fields of an xwd header are big-endian whatever the byte order of the pixels, which has
    // a field of its own.
    uint32_t header = be32(&b[0]), depth = be32(&b[12]), w = be32(&b[16]), h = be32(&b[20]);
    uint32_t byte_order = be32(&b[28]), bpp = be32(&b[44]), line = be32(&b[48]), ncolors = be32(&b[76]);
    // Depth 24, packed three bytes a pixel or padded to four.
    uint32_t bytes = bpp / 8;
    if (depth != 24 || (bytes != 3 && bytes != 4) || (size_t)w * bytes > line) return false;
    // The header size covers the window name after the fixed fields; the colour table of 12-byte
    // entries comes between it and the pixels.
    size_t start = header + (size_t)ncolors * 12;
    if (start + (size_t)line * h > b.size()) return false;
    out->w = (int)w;
    out->h = (int)h;
    out->rgb.resize((size_t)w * h * 3);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t xx = 0; xx < w; xx++) {
            const unsigned char *px = &b[start + (size_t)y * line + xx * bytes];
            unsigned char *o = &out->rgb[((size_t)y * w + xx) * 3];
            bool lsb = byte_order == 0;
            // Blue is the lowest byte of a pixel: the first one in LSB order, the last in MSB
            // order. Green and red follow in the direction of step, so with four bytes in MSB
            // order they are at offsets 3, 2 and 1 and the padding is skipped.
            const unsigned char *blue = lsb ? px : px + bytes - 1;
            int step = lsb ? 1 : -1;
            o[0] = blue[2 * step];
            o[1] = blue[step];
            o[2] = blue[0];
        }
    }
    return true;
}

static std::vector<std::string> screenshot_paths(const std::string &out) {
    std::vector<std::string> paths;
    // The line break is part of the match, so a line that is only partly written yet isn't taken
    // for a path.
    std::regex line(R"(screenshot: (\S+\.png)\n)");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) paths.push_back((*it)[1]);
    return paths;
}

std::vector<std::string> take_screenshots(const x_server &x, const program_folder &f, int count) {
    program_run run;
    std::string stats = f.at("shot-stats.txt");
    // A file left by an earlier run would satisfy the frame count below before this run has played
    // anything.
    unlink(stats.c_str());
    run.start(f, {"cart.nes", "--play", "--stats", stats}, &x);
    if (run.wait_for_output("pacing: ", PATIENCE_S) && focus_window(x) &&
        poll_until(PATIENCE_S, [&] { return frames_played(stats) >= 120; })) {
        for (int i = 0; i < count; i++) xdotool(x, "key F12");
        poll_until(PATIENCE_S, [&] { return (int)screenshot_paths(run.out()).size() >= count; });
    }
    // Reached after a failed wait as well, so the program is always ended; the caller then gets
    // fewer paths than it asked for.
    run.send(SIGTERM);
    run.wait(PATIENCE_S);
    return screenshot_paths(run.out());
}

int frames_played(const std::string &stats) {
    std::string text = read_text(stats);
    int lines = (int)std::count(text.begin(), text.end(), '\n');
    // The first line is a heading and each further one stands for 60 frames: three lines give 120.
    // A last line without its line break isn't counted.
    return lines > 1 ? (lines - 1) * 60 : 0;
}

bool window_shot::grab(const x_server &x, const std::string &window) {
    if (!window_geometry(x, &left, &top, &w, &h, window) || !grab_screen(x, &p)) return false;
    // A window that reaches past the screen's edge is refused, as part of it would be missing from
    // the grab.
    if (left < 0 || top < 0 || left + w > p.w || top + h > p.h) return false;
    s = ui_scale(w, h);
    m = 6 * s;
    return true;
}

// Finds the selected tab by its accent colour at one point in each row. At scale 2 tab 3 is probed
// at x 16, y 80 + 78 + 12 = 170. Returns -1 when the window can't be grabbed and -2 when no tab
// has the colour.
int menu_tab(const x_server &x) {
    window_shot sc;
    if (!sc.grab(x)) return -1;
    for (int tab = 0; tab < 8; tab++)
        if (sc.at(8 * sc.s, 40 * sc.s + 13 * sc.s * tab + 6 * sc.s) == 0x35C4A2) return tab;
    return -2;
}

// Looks for the accent strip at the box's left edge, 2 by 20 units, and wants every pixel of it.
// At scale 2 in a window 480 high that is columns 12 to 15 and rows 428 to 467.
bool message_box_in(const picture &p, int left, int top, int w, int h) {
    // The overlays' scale and margin at this size, as the program draws them.
    int s = ui_scale(w, h), m = 6 * s;
    if (left < 0 || top < 0 || w < m + 2 * s || h < m + 20 * s || left + w > p.w || top + h > p.h) return false;
    for (int y = top + h - m - 20 * s; y < top + h - m; y++)
        for (int xx = left + m; xx < left + m + 2 * s; xx++)
            if (p.at(xx, y) != 0x35C4A2) return false;
    return true;
}

bool message_showing(const x_server &x) {
    window_shot sc;
    return sc.grab(x) && message_box_in(sc.p, sc.left, sc.top, sc.w, sc.h);
}

// Has to run before the program starts, which then loads this file as the cartridge's battery RAM.
// It replaces a battery file that is already there.
bool scene_battery(const program_folder &f, int scene) {
    std::string sav(8192, '\0');
    sav.replace(0, 4, "CART");
    sav[10] = (char)scene;
    mkdir(f.at("saves").c_str(), 0755);
    return write_text(f.at("saves/cart.sav"), sav);
}

picture take_screenshot(const x_server &x, const program_folder &f) {
    picture p;
    std::vector<std::string> paths = take_screenshots(x, f, 1);
    // Failure of any kind gives an empty picture, so callers check the width before they read
    // pixels.
    if (paths.size() != 1 || !read_png(paths[0], &p)) p = picture{};
    return p;
}

// The cartridge's first rows as the core draws them after 30 frames from
// power-on, converted with the palette.
static picture reference_rows(int rows) {
    picture p;
    if (nes_load(HALVRETH_CART_ROM) != 0) return p;
    for (int i = 0; i < 30; i++) nes_run_frame();
    static nes_palette pal;
    nes_palette_build(pal);
    p.w = 256;
    p.h = rows;
    p.rgb.resize((size_t)256 * rows * 3);
    for (int y = 0; y < rows; y++)
        for (int xx = 0; xx < 256; xx++) {
            // The top three bits of the row's mask choose one of eight blocks of 64 colours: a
            // mask of 0xE0 gives block 7, which starts at entry 448.
            uint32_t c = pal[(ppu.line_mask[y] >> 5) * 64 + (ppu.fb[y * 256 + xx] & 63)];
            uint8_t *o = &p.rgb[((size_t)y * 256 + xx) * 3];
            o[0] = c >> 16, o[1] = c >> 8, o[2] = c;
        }
    return p;
}

// Returns -1 when there is nothing to compare, because the cartridge didn't load or the picture is
// smaller than the rows, so 0 means a real match.
int title_rows_differing(const picture &p) {
    const int rows = 32;
    picture ref = reference_rows(rows);
    if (ref.h != rows || p.w < ref.w || p.h < rows) return -1;
    int differing = 0;
    for (int y = 0; y < rows; y++)
        for (int xx = 0; xx < ref.w; xx++) differing += p.at(xx, y) != ref.at(xx, y);
    return differing;
}

bool start_playing(program_run &run, const program_folder &f, const x_server &x) {
    run.start(f, {"cart.nes", "--play"}, &x);
    return run.wait_for_output("pacing: ", PATIENCE_S);
}
