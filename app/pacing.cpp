// Frame pacing.
#include "app/pacing.h"

#include <SDL.h>
#include <cmath>

#include "app/config.h"
#include "app/shell.h"
#include "frontend/audio_out.h"
#include "frontend/gpu_sync.h"

// Chooses how frames are timed and then runs the wait and the bookkeeping around each pass of the
// main loop. setup_sync fills the shared pacing record, and pacing_loop_start reads it, so the
// choice has to come first. After that each pass calls pacing_wait, presents, and calls
// pacing_after_present, whose measurements of work, lateness and vblank time set the next wake.
// Times inside pacing_loop are counter ticks, with ms_per_tick converting them for limits given in
// milliseconds.
pacing_record pacing = {0, PACE_TIMER, 1};

const char *pace_mode_name(int mode) {
    switch (mode) {
    case PACE_PHASE_LOCK: return "vblank phase-lock";
    case PACE_VSYNC: return "vsynced present";
    default: return "timer";
    }
}

// Rounds to the nearest multiple of 60, then checks the resulting rate. 120 Hz gives n = 2 and 60
// per frame, which passes; 144 Hz also gives 2, but 72 is about 20% off, so the result is 0. The
// negated test also turns NaN away.
int pacing_divider(double refresh_hz) {
    if (!(refresh_hz > 0)) return 0;
    int n = (int)(refresh_hz / 60 + 0.5);
    if (n < 1) n = 1;
    return std::fabs(refresh_hz / n - NES_FPS) / NES_FPS < 0.025 ? n : 0;
}

static double sdl_refresh_hz() {
    SDL_DisplayMode dm{};
    int display = shell.window ? SDL_GetWindowDisplayIndex(shell.window) : 0;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &dm) == 0 && dm.refresh_rate > 0) return dm.refresh_rate;
    return 0;
}

static int sdl_set_vsync(int on) { return shell.renderer && SDL_RenderSetVSync(shell.renderer, on) == 0; }

static const pacing_display_ops sdl_display = {sdl_refresh_hz, sdl_set_vsync};
static const pacing_display_ops *display_ops = &sdl_display;

const pacing_display_ops *pacing_set_display_ops(const pacing_display_ops *ops) {
    const pacing_display_ops *old = display_ops;
    display_ops = ops ? ops : &sdl_display;
    return old;
}

static int set_vsync(int on) { return display_ops->set_vsync ? display_ops->set_vsync(on) : 0; }

void setup_sync() {
    double hz = display_ops->refresh_hz ? display_ops->refresh_hz() : 0;
    pacing.refresh_hz = hz > 0 ? hz : 0;
    pacing.mode = PACE_TIMER;
    pacing.vsync_div = 1;
    int n = pacing_divider(pacing.refresh_hz);
    // Without a whole number of refreshes per frame, locking to the display would run the game at
    // the wrong speed, so the timer stays.
    if (n > 0 && config.low_latency) {
        pacing.vsync_div = n;
        if (gpu_sync_vblank_init(shell.window))
            pacing.mode = PACE_PHASE_LOCK;
        else if (set_vsync(1))
            pacing.mode = PACE_VSYNC;
    }
    // Phase lock and the timer do their own waiting, and an earlier call may have left VSync on.
    if (pacing.mode != PACE_VSYNC) set_vsync(0);
    printf("pacing: %s, display %.0f Hz, %d vblank(s) per frame\n", pace_mode_name(pacing.mode),
           pacing.refresh_hz, pacing.vsync_div);
    fflush(stdout);
}

static double sdl_counter() { return (double)SDL_GetPerformanceCounter(); }
static void sdl_sleep_1ms() { SDL_Delay(1); }

const pacing_clock &pacing_sdl_clock() {
    static pacing_clock c{sdl_counter, 0, sdl_sleep_1ms};
    if (c.freq == 0) c.freq = (double)SDL_GetPerformanceFrequency();
    return c;
}

// The 60 Hz fallback keeps the period above zero, which the catch-up loop in pacing_wait needs in
// order to end.
static double period_for(double freq, double hz) { return hz > 0 ? freq / hz : freq / 60; }

void pacing_loop_start(pacing_loop *p, const pacing_clock &c, double t1, double t2) {
    *p = pacing_loop{};
    p->ms_per_tick = 1000 / c.freq;
    p->frame = c.freq / NES_FPS;
    p->period = period_for(c.freq, pacing.refresh_hz);
    p->period_hz = pacing.refresh_hz;
    p->deadline = t1 + p->frame;
    p->prev_deadline = p->deadline;
    p->phase_deadline = t2 + pacing.vsync_div * p->period;
    // First guesses of 2 ms each, so the first timer wake comes 4 ms before its deadline.
    p->work = 2 / p->ms_per_tick;
    p->margin = 2 / p->ms_per_tick;
    p->stats_last_report = t2;
}

double pacing_wait(pacing_loop *p, const pacing_clock &c, int fast_forward) {
    // A new display rate (a mode change) takes a new refresh period; the
    // phase lock's measurement only refines it.
    if (pacing.refresh_hz != p->period_hz) {
        p->period = period_for(c.freq, pacing.refresh_hz);
        p->period_hz = pacing.refresh_hz;
    }
    if (fast_forward) {
        p->wake = c.counter();
        return p->wake;
    }
    if (pacing.mode == PACE_PHASE_LOCK) {
        // Moves on by whole refreshes until work and margin still fit before the deadline, which
        // keeps it in phase with the vblanks.
        double now = c.counter();
        while (now + p->work + p->margin > p->phase_deadline) p->phase_deadline += p->period;
        p->deadline = p->phase_deadline;
    } else if (pacing.mode == PACE_VSYNC) {
        double next = p->last_present_end + pacing.vsync_div * p->period;
        if (next > p->deadline) p->deadline = next;
    }
    // Waking late keeps the input fresh: with 3 ms of work and 2 ms of margin the pass starts 5 ms
    // before its deadline.
    double target = p->deadline - p->work - p->margin;
    double next = p->deadline + p->frame;
    for (;;) {
        double remaining = (target - c.counter()) * p->ms_per_tick;
        if (remaining <= 0.05) break;
        // Sleeps only while more than 2 ms remain, since a 1 ms sleep can overrun; the rest is
        // spent polling the counter.
        if (remaining > 2) c.sleep_1ms();
    }
    // From here prev_deadline is the one this pass aims at, and deadline already belongs to the
    // next pass.
    p->prev_deadline = p->deadline;
    p->deadline = next;
    p->wake = c.counter();
    return p->wake;
}

static void phase_lock_after(pacing_loop *p, const pacing_clock &c, double present_start, double present_end) {
    double d, per, lat;
    if (gpu_sync_deadline(&d, &per, &lat)) return;
    double took = (present_end - present_start) * p->ms_per_tick;
    // A present that blocked and ended within a quarter period of its deadline was held until the
    // vblank, so its end serves as the vblank time.
    if (took > 0.8 && std::fabs(present_end - p->prev_deadline) < 0.25 * p->period) {
        p->phase_deadline = present_end + pacing.vsync_div * p->period;
        return;
    }
    // Starts at zero, so the first pass to get here measures at once; later only every 120th does,
    // and those between extrapolate from the previous deadline.
    p->vblank_countdown--;
    if (p->vblank_countdown > 0) {
        p->phase_deadline = p->prev_deadline + pacing.vsync_div * p->period;
        return;
    }
    double v = 0;
    if (gpu_sync_wait_vblank()) v = c.counter();
    if (v > 0) {
        if (p->last_vblank > 0) {
            // Dividing by the refreshes elapsed spreads the timing error over all of them. A
            // result more than 2% off is dropped, and an accepted one moves the period by a tenth
            // of the difference.
            int n = (int)((v - p->last_vblank) / p->period + 0.5);
            if (n >= 1 && n <= 4000) {
                double measured = (v - p->last_vblank) / n;
                if (std::fabs(measured - p->period) < 0.02 * p->period) p->period = 0.9 * p->period + 0.1 * measured;
            }
        }
        p->last_vblank = v;
        p->vblank_countdown = 120;
        p->phase_deadline = v + pacing.vsync_div * p->period;
    } else {
        p->vblank_countdown = 120;
        p->phase_deadline = p->prev_deadline + pacing.vsync_div * p->period;
    }
}

void pacing_after_present(pacing_loop *p, const pacing_clock &c, int fast_forward, double present_start, double present_end,
                          FILE *stats) {
    double w = present_start - p->wake;
    // Rises at once but decays by 0.5% of the difference per pass, so one slow frame keeps later
    // wakes early for a while.
    p->work = w > p->work ? w : 0.995 * p->work + 0.005 * w;
    p->last_present_end = present_end;
    if (fast_forward) {
        // Restarts both deadlines from now, so normal speed resumes without catching up on stale
        // ones.
        p->deadline = present_end + p->frame;
        p->phase_deadline = present_end + pacing.vsync_div * p->period;
        return;
    }
    double ms = p->ms_per_tick;
    // A miss adds 0.5 ms of margin, up to 6 ms; it takes 50 passes on time to give that back.
    if (present_start > p->prev_deadline) {
        p->missed++;
        p->margin = std::fmin(p->margin + 0.5 / ms, 6 / ms);
    } else if (p->margin > 2 / ms) {
        p->margin -= 0.01 / ms;
    }
    // After a long stall the backlog is dropped; smaller delays are made up by shorter waits.
    if (present_end > p->deadline + 4 * p->frame) p->deadline = present_end + p->frame;
    if (pacing.mode == PACE_PHASE_LOCK) phase_lock_after(p, c, present_start, present_end);
    if (!stats) return;
    p->stats_ip_sum += (present_end - p->wake) * ms;
    p->stats_work_sum += w * ms;
    if (++p->stats_count < 60) return;
    double frame_ms = (present_end - p->stats_last_report) * ms / p->stats_count;
    int lo, hi;
    audio_out_rate_range(&lo, &hi);
    fprintf(stats,
            "%s: frame %.3f ms (%.2f fps)  input->present %.2f ms  work %.2f ms  margin %.1f ms  vblank %.3f ms  "
            "audio queued %d ms  apu rate %d (%d-%d)  missed deadlines %d%s\n",
            pace_mode_name(pacing.mode), frame_ms, 1000 / frame_ms, p->stats_ip_sum / p->stats_count,
            p->stats_work_sum / p->stats_count, p->margin * ms, p->period * ms, audio_out_queued_ms(),
            audio_out_rate(), lo, hi, p->missed, "");
    fflush(stats);
    p->stats_last_report = present_end;
    p->stats_count = 0;
    p->stats_ip_sum = p->stats_work_sum = 0;
}
