// The data folder choice and the write test behind it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/startup.h"
#include "app_test_util.h"
#include "platform/plat_file.h"

namespace {

TEST(Startup, DataFolderChoice) {
    struct row { int writable; const char *pref; const char *want; int is_base; };
    const row rows[] = {
        {1, "/home/p/.local/share/HalvrethPort/Halvreth/", "/opt/brenn/", 1},
        {0, "/home/p/.local/share/HalvrethPort/Halvreth/", "/home/p/.local/share/HalvrethPort/Halvreth/", 0},
        {0, nullptr, "/opt/brenn/", 0}, // no preference folder: the program folder all the same
        {0, "", "/opt/brenn/", 0},
    };
    for (const row &r : rows) {
        char out[256];
        EXPECT_EQ(startup_choose_data_dir("/opt/brenn/", r.writable, r.pref, out, sizeof out), r.is_base);
        EXPECT_STREQ(out, r.want);
    }
}

TEST(Startup, WriteTestTouchesNoExistingFile) {
    scratch_dir d;
    std::string dir = d.path + "/";
    // A file and a link with the old fixed name stay as they are.
    ASSERT_TRUE(write_text(d / ".write-test", "someone's data"));
    ASSERT_TRUE(write_text(d / "target", "kept"));
    ASSERT_EQ(symlink((d / "target").c_str(), (d / ".write-test-link").c_str()), 0);
    EXPECT_EQ(plat_dir_writable(dir.c_str()), 1);
    EXPECT_EQ(read_text(d / ".write-test"), "someone's data");
    EXPECT_EQ(read_text(d / "target"), "kept");
    std::string listing;
    run_command("ls -A '" + d.path + "'", &listing);
    EXPECT_EQ(listing, ".write-test\n.write-test-link\ntarget\n"); // the probe is gone
    EXPECT_EQ(plat_dir_writable((d / "missing/").c_str()), 0);
}

// SDL falls back to a video driver that draws nowhere when no display can be
// reached: the program says so and why, unless the player asked for a driver.
TEST(Startup, NoDisplayIsToldWithItsReason) {
    struct row {
        const char *driver, *asked, *x_display, *wayland;
        const char *said; // null: the program goes on
    };
    const row rows[] = {
        {"offscreen", nullptr, nullptr, nullptr,
         "no window could be opened: there is no display (DISPLAY and WAYLAND_DISPLAY are not set), and SDL's video "
         "driver \"offscreen\" would draw nowhere"},
        {"offscreen", "", "", "", // set but empty counts as unset
         "no window could be opened: there is no display (DISPLAY and WAYLAND_DISPLAY are not set), and SDL's video "
         "driver \"offscreen\" would draw nowhere"},
        {"offscreen", nullptr, ":7", nullptr,
         "no window could be opened: the X display :7 (DISPLAY) could not be reached, and SDL's video driver "
         "\"offscreen\" would draw nowhere"},
        {"dummy", nullptr, nullptr, "wayland-1",
         "no window could be opened: the Wayland display wayland-1 (WAYLAND_DISPLAY) could not be reached, and SDL's "
         "video driver \"dummy\" would draw nowhere"},
        {"evdev", nullptr, ":7", "wayland-1",
         "no window could be opened: neither the X display :7 (DISPLAY) nor the Wayland display wayland-1 "
         "(WAYLAND_DISPLAY) could be reached, and SDL's video driver \"evdev\" would draw nowhere"},
        {"offscreen", "offscreen", nullptr, nullptr, nullptr}, // asked for: plays unseen on purpose
        {"x11", nullptr, ":7", nullptr, nullptr},
        {"wayland", nullptr, nullptr, "wayland-1", nullptr},
        {"KMSDRM", nullptr, nullptr, nullptr, nullptr}, // the console's own screen
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.driver) + " " + (r.asked ? r.asked : "-"));
        char out[600];
        EXPECT_EQ(startup_no_display(r.driver, r.asked, r.x_display, r.wayland, out, sizeof out), r.said ? 1 : 0);
        EXPECT_STREQ(out, r.said ? r.said : "");
    }
}

} // namespace
