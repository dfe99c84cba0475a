// The program's self-tests in process, each with a negative control: a seam
// breaks what the test checks, and the test must then fail.
#include "tests/shell/shell_kit.h"

#include "app/selftest.h"

namespace {

struct captured {
    int code;
    std::string out;
};

// Runs f with stdout captured and returns its exit code with the printed text. Google Test allows
// one stdout capture at a time, so f must not start its own.
template <class F> captured capture(F f) {
    testing::internal::CaptureStdout();
    int code = f();
    return {code, testing::internal::GetCapturedStdout()};
}

class SelfTest : public Shell {
protected:
    // The base set-up comes first: it clears the rom record and copies the cartridge that the load
    // below reads.
    void SetUp() override {
        Shell::SetUp();
        // The seam is a global, so it is cleared on both sides of a test; a fault left set would
        // break the next positive test.
        selftest_seam = selftest_seams{};
        ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
    }
    void TearDown() override {
        selftest_seam = selftest_seams{};
        Shell::TearDown();
    }
};

TEST_F(SelfTest, RunAheadDeterminism) {
    std::string png = dir / "ra.png";
    captured ok = capture([&] { return selftest_runahead(120, png.c_str()); });
    EXPECT_EQ(ok.code, 0);
    EXPECT_EQ(ok.out, "selftest: 120 frames, wrote -> " + png + "; run-ahead determinism OK\n");
    EXPECT_TRUE(file_exists(png));
}

TEST_F(SelfTest, RunAheadDeterminismFailsWhenAFrameDiffers) {
    std::string png = dir / "ra.png";
    // Frame 60 lies inside the 120-frame run, so the disturbance is reached. The picture is still
    // reported as written; only the verdict and exit code change.
    selftest_seam.runahead_disturb_frame = 60;
    captured bad = capture([&] { return selftest_runahead(120, png.c_str()); });
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "selftest: 120 frames, wrote -> " + png + "; run-ahead determinism MISMATCH\n");
}

TEST_F(SelfTest, ChordTest) {
    captured ok = capture(selftest_chord);
    EXPECT_EQ(ok.code, 0) << ok.out;
    EXPECT_NE(ok.out.find("chord-test: all passed (0 failures)\n"), std::string::npos) << ok.out;
    EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 13); // twelve checks and the summary
    EXPECT_EQ(controls.chord_states, nullptr);                           // the test's ring is gone again
}

TEST_F(SelfTest, ChordTestFailsWhenUndoIsOff) {
    selftest_seam.chord_undo_off = 1;
    captured bad = capture(selftest_chord);
    EXPECT_EQ(bad.code, 1);
    // Matching the full check name ties the failure to the undo itself, not to some other check.
    EXPECT_NE(bad.out.find("FAIL: Start, Start, Start + Select: the menu opens and the 2 Start frames are undone"),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("chord-test: FAILED ("), std::string::npos);
    // The ring must be released on the failing path too.
    EXPECT_EQ(controls.chord_states, nullptr);
}

TEST_F(SelfTest, TriggerTest) {
    captured ok = capture(selftest_trigger);
    EXPECT_EQ(ok.code, 0) << ok.out;
    EXPECT_NE(ok.out.find("trigger-test: all passed (0 failures)\n"), std::string::npos);
    // The summary is one of these twelve lines, so a check that is silently skipped changes the
    // count.
    EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 12);
    EXPECT_EQ(controls.handheld, 0);
    // The binding must equal its default afterwards, since the self-test shares the live config.
    EXPECT_EQ(config.pads[BIND_FAST_FORWARD], config_defaults().pads[BIND_FAST_FORWARD]);
}

TEST_F(SelfTest, RewindTest) {
    // An odd count is reported as the even 700, and 349 is 700 / 2 - 1.
    captured ok = capture([] { return selftest_rewind(701); });
    EXPECT_EQ(ok.code, 0) << ok.out;
    // rfind from position 0 matches only at the start, which leaves the history figures after the
    // prefix unchecked.
    EXPECT_EQ(ok.out.rfind("rewind-test: 700 frames forward, 349 steps back, 349 steps forward again: all matched; "
                           "history ",
                           0),
              0u)
        << ok.out;
}

TEST_F(SelfTest, RewindTestFailsWhenARecordIsCorrupted) {
    selftest_seam.rewind_corrupt_frame = 500; // playing (not paused): the counter is on screen
    captured bad = capture([] { return selftest_rewind(700); });
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.out.find("differs"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find(": FAILED; history "), std::string::npos) << bad.out;
}

TEST_F(SelfTest, RewindTestEdges) {
    // Too short to step back: the undo window fills with records, and the
    // summary says so without dividing by zero.
    for (int n : {1, 2, 3}) {
        // Reloading keeps the previous length's run from carrying over into this one.
        ASSERT_EQ(load_rom_file(cart_path().c_str()), 1);
        captured c = capture([n] { return selftest_rewind(n); });
        EXPECT_EQ(c.code, 1) << n;
        EXPECT_NE(c.out.find("records made inside the undo window"), std::string::npos) << c.out;
        EXPECT_NE(c.out.find(": FAILED; history "), std::string::npos) << c.out;
        // printf shows a floating-point division by zero as "inf" or "nan".
        EXPECT_EQ(c.out.find("inf"), std::string::npos) << c.out;
        EXPECT_EQ(c.out.find("nan"), std::string::npos) << c.out;
    }
    // 2000000000 fits a 32-bit int but its double does not; the run must end with a message and
    // code 1.
    captured huge = capture([] { return selftest_rewind(2000000000); });
    EXPECT_EQ(huge.code, 1);
    EXPECT_NE(huge.out.find("rewind-test: "), std::string::npos);
}

} // namespace
