// Frame pacing: when each pass of the main loop may start so that the picture
// is presented on time with the freshest input. Three modes: a plain timer at
// the console's 60.0988 frames per second, presenting with VSync, and locking
// to the display's vertical blanks. The loop's arithmetic is a plain record
// driven by an injected clock, so it can be run against a fake one.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr double NES_FPS = 60.0988;

enum pace_mode_id : int { PACE_TIMER = 0, PACE_PHASE_LOCK = 1, PACE_VSYNC = 2 };

// The chosen mode, shared by start-up, the display code and the main loop.
struct pacing_record {
    double refresh_hz; // the window's display, 0 when SDL reports none
    int mode;          // a pace_mode_id
    int vsync_div;     // display refreshes per game frame
};
extern pacing_record pacing;

const char *pace_mode_name(int mode);

// The refreshes per game frame when the display's rate is within 2.5% of a
// whole multiple of the console's, else 0.
int pacing_divider(double refresh_hz);

// Chooses the mode for the window's display and the low_latency setting and
// prints it ("pacing: ...").
void setup_sync();

// What setup_sync asks of the display and the renderer: the refresh rate of the
// window's display (0 when none is reported) and the renderer's VSync switch
// (1 when the renderer accepted). The calls go through a table so that the
// mode choice can be run against a fake display in tests.
struct pacing_display_ops {
    double (*refresh_hz)();
    int (*set_vsync)(int on);
};

// Puts a table in place and returns the one it replaces; null puts SDL's back.
// A null entry reports 0.
const pacing_display_ops *pacing_set_display_ops(const pacing_display_ops *ops);

// The clock the loop reads: a performance counter in ticks and a 1 ms sleep.
struct pacing_clock {
    double (*counter)();
    double freq;
    void (*sleep_1ms)();
};

// The real clock: SDL's performance counter and SDL_Delay.
const pacing_clock &pacing_sdl_clock();

struct pacing_loop {
    double ms_per_tick;
    double frame;            // one game frame in ticks
    double period;           // one display refresh in ticks
    double period_hz;        // the refresh rate the period was taken from
    double deadline, prev_deadline, phase_deadline;
    double work;             // wake to present start, ticks
    double margin;           // ticks, 2-6 ms
    int missed;
    int vblank_countdown;
    double last_vblank;
    double wake;
    double last_present_end;
    int stats_count;
    double stats_ip_sum, stats_work_sum, stats_last_report;
};

// Starts the loop's values at counter readings t1 and t2.
void pacing_loop_start(pacing_loop *p, const pacing_clock &c, double t1, double t2);

// The wait at the start of a pass; returns the wake time. A fast-forward pass
// reads the counter at once.
double pacing_wait(pacing_loop *p, const pacing_clock &c, int fast_forward);

// The bookkeeping after the present. stats: the statistics file, or null when
// this pass takes no part in the statistics (no file, not playing, paused).
void pacing_after_present(pacing_loop *p, const pacing_clock &c, int fast_forward, double present_start, double present_end,
                          FILE *stats);
