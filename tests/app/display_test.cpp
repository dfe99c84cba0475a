// Window size rule, the resolution list and the mode listing.
#include <gtest/gtest.h>

#include <string>

#include "app/config.h"
#include "app/display.h"

namespace {

// Copies the global config when constructed and puts it back when the scope ends, including when a
// failed ASSERT returns early, so a test that writes settings doesn't affect the next one.
struct settings_guard {
    app_config saved = config;
    ~settings_guard() { config = saved; }
};

TEST(Display, WindowSizeForConfig) {
    settings_guard g;
    struct row { int size, overscan, aspect, res_w, res_h, w, h; };
    const row rows[] = {
        {3, 1, 1, 0, 0, 896, 672},    // 4:3 with the crop
        {3, 1, 2, 0, 0, 1195, 672},   // 16:9
        {3, 1, 0, 0, 0, 768, 672},    // square pixels
        {3, 1, 3, 0, 0, 1075, 672},   // 16:10
        {2, 0, 1, 0, 0, 640, 480},    // no crop: 240 lines
        {1, 0, 0, 0, 0, 256, 240},
        {6, 1, 1, 1000, 700, 1000, 700}, // a chosen resolution is exact, whatever the size
    };
    // With the crop, size 3 gives 3 * 224 = 672 rows. The 4:3 width is then 672 * 4 / 3 = 896,
    // while 16:9 gives 1194.67, so the expected 1195 pins rounding to nearest.
    for (const row &r : rows) {
        config.window_size = r.size;
        config.overscan = r.overscan;
        config.aspect = r.aspect;
        config.res_w = r.res_w;
        config.res_h = r.res_h;
        int w = 0, h = 0;
        window_size_for_config(&w, &h);
        EXPECT_EQ(w, r.w) << r.size << " " << r.aspect;
        EXPECT_EQ(h, r.h) << r.size << " " << r.aspect;
    }
}

std::string names(const res_list_record &r) {
    std::string s;
    for (int i = 0; i < r.n; i++) s += std::string(i ? ", " : "") + r.names[i];
    return s;
}

TEST(Display, ResolutionList) {
    res_list_record r{};
    const res_size small[] = {{1366, 768}, {1024, 600}, {800, 600}, {1366, 768}};
    // The repeated 1366x768 must collapse into one entry and 800x600 must be filtered out. With no
    // stored size (0, 0), the result is index 0, the Auto entry.
    EXPECT_EQ(res_list_build(&r, small, 4, {1366, 768}, 0, 0), 0);
    EXPECT_EQ(names(r), "Auto (window size), 1024x600, 1366x768 (screen), 1920x1080, 3840x2160");

    // A stored size below the filter is still listed, sorted, and chosen.
    int chosen = res_list_build(&r, small, 4, {1366, 768}, 1000, 700);
    EXPECT_EQ(names(r), "Auto (window size), 1000x700, 1024x600, 1366x768 (screen), 1920x1080, 3840x2160");
    EXPECT_EQ(chosen, 1);
    EXPECT_STREQ(r.name_ptrs[chosen], "1000x700");

    // An unknown desktop marks no entry.
    res_list_build(&r, small, 2, {0, 0}, 0, 0);
    EXPECT_EQ(names(r), "Auto (window size), 1024x600, 1366x768, 1920x1080, 3840x2160");
}

TEST(Display, ManyModesKeepTheStoredChoice) {
    res_size modes[60];
    // Sixty distinct widths, 1100 to 1690, overfill the list, and the stored 2560x1440 is wider
    // than all of them, so it sorts last and would be the first lost if space weren't kept for it.
    for (int i = 0; i < 60; i++) modes[i] = res_size{1100 + 10 * i, 700};
    res_list_record r{};
    int chosen = res_list_build(&r, modes, 60, {0, 0}, 2560, 1440);
    EXPECT_EQ(r.n, RES_MAX);
    // Stops here if the stored size was not found, since index 0 is Auto and the checks below read
    // list[chosen].
    ASSERT_GT(chosen, 0);
    EXPECT_EQ(r.list[chosen].w, 2560);
    EXPECT_EQ(r.list[chosen].h, 1440);
    // The first 38 display modes fill the rest; later ones and the fixed extras are dropped.
    EXPECT_EQ(r.list[1].w, 1100);
    EXPECT_EQ(r.list[38].w, 1100 + 10 * 37);
}

TEST(Display, AddResIgnoresDuplicatesAndNonsense) {
    res_list_record r{};
    // Counts slot 0 as taken, as Auto takes it in a built list, so the one accepted 1280x720
    // brings n to 2.
    r.n = 1;
    add_res(&r, 0, 720);
    add_res(&r, 1280, -1);
    add_res(&r, 1280, 720);
    add_res(&r, 1280, 720);
    EXPECT_EQ(r.n, 2);
}

TEST(Display, ModeListing) {
    const int modes[][3] = {{1920, 1080, 144}, {1920, 1080, 120}, {1920, 1080, 60}, {1280, 720, 60}};
    display_modes d[2] = {};
    d[0] = display_modes{"Main", 1, 1920, 1080, 144, modes, 4};
    d[1] = display_modes{"Side", 0, 0, 0, 0, modes + 3, 1};
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    list_modes_write(f, 0, d, 2);
    // The memory stream guarantees buf and len only after a flush or close, so this must come
    // before the comparison. The buffer outlives the stream and is freed by the test.
    fclose(f);
    EXPECT_EQ(std::string(buf, len), "display 0 (Main): desktop 1920x1080 @ 144 Hz\n"
                                     "  1920x1080 @ 144 120 60\n"
                                     "  1280x720 @ 60\n"
                                     "  1280x720 @ 60\n");
    free(buf);
}

} // namespace
