// Frame pacing against a fake clock: mode choice, the deadline rhythm, the
// margin and work estimates, resync after a stall, the statistics lines.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "app/pacing.h"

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
