// Frame pacing against a fake clock and a fake display: mode choice, the deadline rhythm, the
// margin and work estimates, resync after a stall, the statistics lines.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/pacing.h"
#include "frontend/gpu_sync.h"

namespace {

// A clock in microseconds: every reading costs 5 us, every sleep 1 ms.
double fake_now;
double fake_counter() { return fake_now += 5; }
void fake_sleep() { fake_now += 1000; }
const pacing_clock fake = {fake_counter, 1e6, fake_sleep};

struct pacing_guard {
    pacing_record saved = pacing;
    pacing_guard(double hz, int mode, int div) { pacing = pacing_record{hz, mode, div}; }
    ~pacing_guard() { pacing = saved; }
};

// One pass: wait, work `work_us`, present taking `present_us`.
void pass(pacing_loop &p, double work_us, double present_us = 100, FILE *stats = nullptr, int ff = 0) {
    double wake = pacing_wait(&p, fake, ff);
    fake_now = wake + work_us;
    double start = fake_now;
    fake_now += present_us;
    pacing_after_present(&p, fake, ff, start, fake_now, stats);
}

void start(pacing_loop &p) {
    fake_now = 0;
    double t1 = fake_counter();
    pacing_loop_start(&p, fake, t1, fake_counter());
}

// A fake display for the mode choice: its refresh rate, whether a vertical
// blank source is found and whether the renderer takes VSync.
struct fake_display {
    double hz;
    int vblank_found, vsync_accepted;
    int vblank_inits, vsync_calls, vsync_on; // what setup_sync asked
} display;

const pacing_display_ops fake_display_ops = {
    [] { return display.hz; },
    [](int on) {
        display.vsync_calls++;
        if (!display.vsync_accepted) return 0;
        display.vsync_on = on;
        return 1;
    },
};

const gpu_sync_ops fake_sync_source = {
    nullptr, [](SDL_Window *) { return display.vblank_inits++, display.vblank_found; }, nullptr, nullptr, nullptr,
    nullptr};

TEST(Pacing, ModeChoiceTable) {
    struct row {
        double hz;
        int low_latency, vblank_found, vsync_accepted;
        int mode, div, vsync_on, vblank_inits;
        const char *line;
    };
    const row rows[] = {
        {60, 1, 1, 1, PACE_PHASE_LOCK, 1, 0, 1, "pacing: vblank phase-lock, display 60 Hz, 1 vblank(s) per frame\n"},
        {59.94, 1, 1, 1, PACE_PHASE_LOCK, 1, 0, 1, "pacing: vblank phase-lock, display 60 Hz, 1 vblank(s) per frame\n"},
        {120, 1, 1, 1, PACE_PHASE_LOCK, 2, 0, 1, "pacing: vblank phase-lock, display 120 Hz, 2 vblank(s) per frame\n"},
        {240, 1, 1, 0, PACE_PHASE_LOCK, 4, 0, 1, "pacing: vblank phase-lock, display 240 Hz, 4 vblank(s) per frame\n"},
        // No vertical blank source: VSync when the renderer takes it, else the timer.
        {60, 1, 0, 1, PACE_VSYNC, 1, 1, 1, "pacing: vsynced present, display 60 Hz, 1 vblank(s) per frame\n"},
        {120, 1, 0, 1, PACE_VSYNC, 2, 1, 1, "pacing: vsynced present, display 120 Hz, 2 vblank(s) per frame\n"},
        {120, 1, 0, 0, PACE_TIMER, 2, 0, 1, "pacing: timer, display 120 Hz, 2 vblank(s) per frame\n"},
        // Rates that are no whole multiple of the console's: the timer, nothing asked.
        {144, 1, 1, 1, PACE_TIMER, 1, 0, 0, "pacing: timer, display 144 Hz, 1 vblank(s) per frame\n"},
        {50, 1, 1, 1, PACE_TIMER, 1, 0, 0, "pacing: timer, display 50 Hz, 1 vblank(s) per frame\n"},
        {75, 1, 1, 1, PACE_TIMER, 1, 0, 0, "pacing: timer, display 75 Hz, 1 vblank(s) per frame\n"},
        // No rate reported.
        {0, 1, 1, 1, PACE_TIMER, 1, 0, 0, "pacing: timer, display 0 Hz, 1 vblank(s) per frame\n"},
        {-60, 1, 1, 1, PACE_TIMER, 1, 0, 0, "pacing: timer, display 0 Hz, 1 vblank(s) per frame\n"},
        // low_latency off: always the timer with VSync off.
        {60, 0, 1, 1, PACE_TIMER, 1, 0, 0, "pacing: timer, display 60 Hz, 1 vblank(s) per frame\n"},
        {120, 0, 0, 1, PACE_TIMER, 1, 0, 0, "pacing: timer, display 120 Hz, 1 vblank(s) per frame\n"},
    };
    pacing_guard g(0, PACE_TIMER, 1);
    app_config saved_config = config;
    const pacing_display_ops *own_display = pacing_set_display_ops(&fake_display_ops);
    const gpu_sync_ops *own_sync = gpu_sync_set_ops(&fake_sync_source);
    for (const row &r : rows) {
        display = fake_display{r.hz, r.vblank_found, r.vsync_accepted, 0, 0, 1}; // VSync on from an earlier mode
        config.low_latency = r.low_latency;
        pacing = pacing_record{99, 7, 9};
        testing::internal::CaptureStdout();
        setup_sync();
        std::string out = testing::internal::GetCapturedStdout();
        SCOPED_TRACE(r.line);
        EXPECT_EQ(pacing.mode, r.mode);
        EXPECT_EQ(pacing.vsync_div, r.div);
        EXPECT_EQ(pacing.refresh_hz, r.hz > 0 ? r.hz : 0);
        EXPECT_EQ(display.vblank_inits, r.vblank_inits);
        EXPECT_GE(display.vsync_calls, 1); // VSync is always set one way or the other
        if (r.vsync_accepted) {
            EXPECT_EQ(display.vsync_on, r.vsync_on);
        }
        EXPECT_EQ(out, r.line);
    }
    gpu_sync_set_ops(own_sync);
    pacing_set_display_ops(own_display);
    config = saved_config;
}

// The phase lock against a display whose blanks come every `period` us: the
// vertical-blank wait sleeps the fake clock to the next one.
double blank_period;
int blank_waits;
int blank_wait_works;

int fake_wait_vblank() {
    blank_waits++;
    if (!blank_wait_works) return 0;
    fake_now = std::ceil(fake_now / blank_period) * blank_period;
    return 1;
}

const gpu_sync_ops fake_blanks = {nullptr, nullptr, fake_wait_vblank, nullptr, nullptr, nullptr};

struct blank_guard {
    const gpu_sync_ops *own;
    blank_guard(double period, int works) : own(gpu_sync_set_ops(&fake_blanks)) {
        blank_period = period;
        blank_wait_works = works;
        blank_waits = 0;
    }
    ~blank_guard() { gpu_sync_set_ops(own); }
};

TEST(Pacing, PhaseLockWaitsForABlankEvery120PassesAndLocksToIt) {
    pacing_guard g(60, PACE_PHASE_LOCK, 1);
    blank_guard b(1e6 / 60, 1);
    pacing_loop p;
    start(p);
    std::vector<int> waited_at;
    for (int i = 1; i <= 241; i++) {
        int before = blank_waits;
        pass(p, 1000); // a present of 0.1 ms never blocks
        if (blank_waits != before) waited_at.push_back(i);
        // After an explicit wait the next deadline is one refresh after that blank.
        if (blank_waits != before) {
            double blank = std::floor(p.last_vblank / blank_period) * blank_period;
            EXPECT_NEAR(p.phase_deadline, blank + p.period, 10) << i;
        }
    }
    EXPECT_EQ(waited_at, (std::vector<int>{1, 121, 241}));
    EXPECT_EQ(p.vblank_countdown, 120);
    // The deadlines follow the display's rate, not the console's.
    double first = fake_now;
    for (int i = 0; i < 120; i++) pass(p, 1000);
    EXPECT_NEAR((fake_now - first) / 120, 1e6 / 60, 1);
}

TEST(Pacing, PhaseLockRefinesThePeriodOnlyFromCloseMeasurements) {
    // Two explicit waits `gap` passes apart (the countdown is shortened for a
    // gap of one); the blanks measured between them refine the period by a
    // tenth when they lie within 2 % of it.
    struct row { double display_hz; int gap; double want_period; };
    const double nominal = 1e6 / 60;
    const row rows[] = {
        {59.9, 120, 0.9 * nominal + 0.1 * (1e6 / 59.9)}, // 0.17 % off: taken in at a tenth
        {59.9, 1, 0.9 * nominal + 0.1 * (1e6 / 59.9)},
        {57, 1, nominal},                                // 5 % off: not this display's blanks, ignored
        {75, 1, nominal},
    };
    for (const row &r : rows) {
        pacing_guard g(60, PACE_PHASE_LOCK, 1);
        blank_guard b(1e6 / r.display_hz, 1);
        pacing_loop p;
        start(p);
        pass(p, 1000);
        ASSERT_EQ(blank_waits, 1);
        EXPECT_NEAR(p.period, nominal, 1e-9);
        if (r.gap == 1) p.vblank_countdown = 1;
        for (int i = 0; i < r.gap; i++) pass(p, 1000);
        ASSERT_EQ(blank_waits, 2) << r.display_hz << " " << r.gap;
        EXPECT_NEAR(p.period, r.want_period, 0.2) << r.display_hz << " " << r.gap;
    }
}

TEST(Pacing, PhaseLockCarriesOnWhenTheBlankWaitFails) {
    pacing_guard g(120, PACE_PHASE_LOCK, 2);
    blank_guard b(1e6 / 120, 0);
    pacing_loop p;
    start(p);
    double prev = 0;
    for (int i = 1; i <= 130; i++) {
        pass(p, 1000);
        if (i == 1) {
            // The failed wait: the phase deadline goes on from the previous deadline.
            EXPECT_NEAR(p.phase_deadline, p.prev_deadline + 2 * p.period, 1e-6);
            EXPECT_EQ(p.vblank_countdown, 120);
            EXPECT_EQ(p.last_vblank, 0);
        }
        if (i > 1) {
            EXPECT_NEAR(p.phase_deadline - prev, 2 * p.period, 1) << i;
        }
        prev = p.phase_deadline;
    }
    EXPECT_EQ(blank_waits, 2); // passes 1 and 121
    EXPECT_EQ(p.missed, 0);
}

TEST(Pacing, PhaseLockFollowsAPresentThatWaitsForTheBlank) {
    // A present that blocks until the display's blank needs no explicit wait:
    // the next deadline is one refresh after it ended.
    pacing_guard g(60, PACE_PHASE_LOCK, 1);
    blank_guard b(1e6 / 60, 1);
    pacing_loop p;
    start(p);
    for (int i = 0; i < 300; i++) {
        double wake = pacing_wait(&p, fake, 0);
        fake_now = wake + 1000;
        double present_start = fake_now;
        fake_now = std::ceil(fake_now / blank_period) * blank_period; // blocks until the blank
        double present_end = fake_now;
        ASSERT_GT(present_end - present_start, 800) << i;
        pacing_after_present(&p, fake, 0, present_start, present_end, nullptr);
        EXPECT_NEAR(p.phase_deadline, present_end + p.period, 1e-6) << i;
    }
    EXPECT_EQ(blank_waits, 0);
    EXPECT_EQ(p.missed, 0);
}

TEST(Pacing, DividerOfTheDisplayRate) {
    struct row { double hz; int n; };
    const row rows[] = {{60, 1}, {59.94, 1}, {120, 2}, {119.88, 2}, {240, 4},
                        {144, 0}, {50, 0}, {75, 0}, {0, 0}, {-1, 0}};
    for (const row &r : rows) EXPECT_EQ(pacing_divider(r.hz), r.n) << r.hz;
}

TEST(Pacing, TimerHoldsTheConsoleRate) {
    pacing_guard g(0, PACE_TIMER, 1);
    pacing_loop p;
    start(p);
    pass(p, 3000);
    double first = fake_now;
    for (int i = 0; i < 600; i++) pass(p, 3000);
    double per_frame = (fake_now - first) / 600;
    EXPECT_NEAR(per_frame, 1e6 / NES_FPS, 1e6 / NES_FPS * 0.001);
    EXPECT_EQ(p.missed, 0);
}

TEST(Pacing, MarginRisesOnMissesAndDecaysSlowly) {
    pacing_guard g(0, PACE_TIMER, 1);
    pacing_loop p;
    start(p);
    EXPECT_NEAR(p.margin, 2000, 1e-9);
    // A pass that misses: the present starts after the deadline it aimed at.
    pass(p, 25000);
    EXPECT_EQ(p.missed, 1);
    EXPECT_NEAR(p.margin, 2500, 1e-6);
    for (int i = 0; i < 20; i++) pass(p, 25000);
    EXPECT_NEAR(p.margin, 6000, 1e-6); // capped
    int misses = p.missed;
    // Back to light passes: the late deadline is caught up, then 0.01 ms a pass.
    int passes = 0;
    while (p.margin > 2000 && passes < 2000) {
        pass(p, 1000);
        passes++;
    }
    EXPECT_LE(p.missed - misses, 30);
    EXPECT_GE(passes, 400);
    EXPECT_LE(passes, 440);
}

TEST(Pacing, WorkEstimateRisesAtOnceAndFallsSlowly) {
    pacing_guard g(0, PACE_TIMER, 1);
    pacing_loop p;
    start(p);
    pass(p, 9000);
    EXPECT_NEAR(p.work, 9000, 1);
    pass(p, 1000);
    EXPECT_NEAR(p.work, 0.995 * 9000 + 0.005 * 1000, 1);
}

TEST(Pacing, StallResyncsInsteadOfCatchingUp) {
    pacing_guard g(0, PACE_TIMER, 1);
    pacing_loop p;
    start(p);
    pass(p, 1000);
    // A stall of ten frames: the deadline restarts one frame after the present.
    pass(p, 10 * 16639);
    double end = fake_now;
    EXPECT_NEAR(p.deadline, end + p.frame, 1);
    // A delay of two frames is caught up: the next passes do not wait.
    pacing_loop q;
    start(q);
    pass(q, 1000);
    pass(q, 2 * 16639 + 1000);
    double before = fake_now;
    double wake = pacing_wait(&q, fake, 0);
    EXPECT_LT(wake - before, 100); // the target was already past
}

TEST(Pacing, ANewDisplayRateResetsThePeriod) {
    pacing_guard g(60, PACE_VSYNC, 1);
    pacing_loop p;
    start(p);
    EXPECT_NEAR(p.period, 1e6 / 60, 1e-6);
    pacing.refresh_hz = 120;
    pacing.vsync_div = 2;
    pacing_wait(&p, fake, 0);
    EXPECT_NEAR(p.period, 1e6 / 120, 1e-6);
    // Two refreshes a frame at 120 Hz: the game keeps its rate, not half of it.
    double first = 0;
    for (int i = 0; i < 121; i++) {
        pass(p, 1000);
        if (i == 0) first = fake_now;
    }
    EXPECT_NEAR((fake_now - first) / 120, 1e6 / 60, 1e6 / 60 * 0.01);
}

TEST(Pacing, StatisticsLineEverySixtyCountedPasses) {
    pacing_guard g(0, PACE_TIMER, 1);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    pacing_loop p;
    start(p);
    for (int i = 0; i < 59; i++) pass(p, 3000, 100, f);
    for (int i = 0; i < 30; i++) pass(p, 3000, 100, f, 1); // fast-forward passes count for nothing
    fflush(f);
    EXPECT_EQ(len, 0u);
    pass(p, 3000, 100, f);
    for (int i = 0; i < 60; i++) pass(p, 3000, 100, f);
    fclose(f);
    std::string text(buf, len);
    free(buf);
    std::regex line(R"(timer: frame \d+\.\d{3} ms \(\d+\.\d{2} fps\)  input->present \d+\.\d{2} ms  work \d+\.\d{2} ms  )"
                    R"(margin \d+\.\d ms  vblank \d+\.\d{3} ms  audio queued -?\d+ ms  apu rate \d+ \(\d+-\d+\)  )"
                    R"(missed deadlines \d+\n)");
    std::smatch m;
    std::string rest = text;
    int lines = 0;
    while (std::regex_search(rest, m, line) && m.position(0) == 0) {
        lines++;
        rest = m.suffix();
    }
    EXPECT_EQ(lines, 2) << text;
    EXPECT_TRUE(rest.empty()) << rest;
    // The second line covers 60 paced passes: one console frame each.
    EXPECT_NE(text.find("frame 16.639 ms (60.10 fps)  input->present 3.10 ms  work 3.00 ms"), std::string::npos)
        << text;
}

} // namespace
