// Helpers of the achievement tests: the fake service on loopback HTTPS with a
// small game, an in-memory token store, a clock the test moves, a scratch
// data folder with a dump file, and pumping the achievements until something
// holds.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <rcheevos/rc_hash.h>

#include "core/sys.h"
#include "fake_ra.h"
#include "online/achievements.h"
#include "online/http.h"
#include "platform/plat_file.h"
#include "tests/app/app_test_util.h"

// The token store the tests look into; `refuse` makes it act as if no
// service answered.
struct memory_store {
    static std::map<std::string, std::string> &tokens() {
        static std::map<std::string, std::string> t;
        return t;
    }
    static bool &refuse() {
        static bool r = false;
        return r;
    }
    static int store(const char *user, const char *token) {
        if (refuse()) return 0;
        tokens()[user] = token;
        return 1;
    }
    static int lookup(const char *user, char *out, size_t size) {
        out[0] = 0;
        auto it = tokens().find(user);
        if (refuse() || it == tokens().end() || it->second.size() >= size) return 0;
        snprintf(out, size, "%s", it->second.c_str());
        return 1;
    }
    static int clear(const char *user) {
        if (refuse()) return 0;
        tokens().erase(user);
        return 1;
    }
};

inline std::atomic<uint64_t> &test_ms() {
    static std::atomic<uint64_t> ms{1000000};
    return ms;
}
inline uint64_t test_clock() { return test_ms().load(); }

// Every file below root with its bytes.
inline void files_below(const std::string &root, std::map<std::string, std::string> &out) {
    DIR *d = opendir(root.c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = root + "/" + name;
        if (e->d_type == DT_DIR)
            files_below(path, out);
        else
            out[path] = read_text(path);
    }
    closedir(d);
}

// 1 when text occurs in any file below root.
inline bool found_in_files(const std::string &root, const std::string &text) {
    std::map<std::string, std::string> files;
    files_below(root, files);
    for (auto &f : files)
        if (f.second.find(text) != std::string::npos) return true;
    return false;
}

struct ach_test : ::testing::Test {
    fake_ra ra;
    scratch_dir dir;
    std::string data, rom_path, rom_hash;

    // A 16-byte header and 16 KB of PRG: enough for the hash.
    static std::string small_rom(char fill) {
        std::string rom = std::string("NES\x1a\x01\x00\x00\x00", 8) + std::string(8, '\0');
        for (int i = 0; i < 16384; i++) rom += (char)(fill + i * 7);
        return rom;
    }
    static std::string hash_of(const std::string &rom) {
        char hash[33] = "";
        rc_hash_generate_from_buffer(hash, 7, (const uint8_t *)rom.data(), rom.size());
        return hash;
    }

    void SetUp() override {
        ASSERT_TRUE(ra.start());
        data = dir.path + "/";
        rom_path = dir / "quest.nes";
        std::string rom = small_rom('a');
        ASSERT_TRUE(write_text(rom_path, rom));
        rom_hash = hash_of(rom);
        fake_ra_game game{77, rom_hash, "Test Cart", {}, {}};
        game.achievements.push_back({101, "First Steps", "0xH0010=1", 5});
        game.achievements.push_back({102, "Far Away", "0xH0010=2", 10});
        game.achievements.push_back({900, "Unofficial", "0xH0010=1", 50, 5});
        game.leaderboards.push_back({5, "Fastest", "STA:0xH0011=1::CAN:0xH0011=2::SUB:0xH0011=3::VAL:0xH0012"});
        ra.games.push_back(game);
        http_test_set_ca(test_ca_file());
        ach_test_set_host(ra.origin().c_str());
        static const ach_token_store mem = {memory_store::store, memory_store::lookup, memory_store::clear};
        ach_test_set_token_store(&mem);
        memory_store::tokens().clear();
        memory_store::refuse() = false;
        ach_test_set_clock(test_clock);
        memset(ram, 0, sizeof ram);
    }

    void TearDown() override {
        ach_shutdown();
        ach_unload_game();
        ach_set_hardcore(1);
        ach_test_set_clock(nullptr);
        ach_test_set_token_store(nullptr);
        ach_test_set_host(nullptr);
        http_test_set_ca(nullptr);
    }

    // Pumps (as the main loop does) until pred holds; false after 10 s.
    static bool pump_until(const std::function<bool()> &pred) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            ach_pump();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    static bool status_is(const std::string &s) {
        return pump_until([&] { return s == ach_status(); });
    }
    static std::string status() { return ach_status(); }

    // Logs in with the password and waits for it.
    void login() {
        ach_login(ra.user.c_str(), ra.password.c_str());
        ASSERT_TRUE(pump_until([] { return ach_logged_in() == 1; })) << status();
    }
    // Logs in and loads the small game.
    void login_and_load() {
        ASSERT_EQ(ach_init(data.c_str()), 0);
        login();
        ach_load_game(rom_path.c_str(), nullptr);
        ASSERT_TRUE(pump_until([] { return ach_game_progress(nullptr, nullptr, nullptr) == 1; })) << status();
    }
    // Unlocks "First Steps" while its first delivery is dropped.
    void unlock_with_the_delivery_dropped() {
        test_reply dropped;
        dropped.delivery = TEST_RESET;
        dropped.body = "{\"Success\":true}";
        ra.script("awardachievement", dropped);
        frame_with(0x10, 0);
        frame_with(0x10, 1);
    }
    // One emulated frame with RAM byte addr set to v.
    static void frame_with(uint16_t addr, uint8_t v) {
        ram[addr] = v;
        ach_frame();
    }

    // Takes the toasts now queued, each shown for its full time (the clock jumps).
    static std::vector<std::string> drain_toasts() {
        std::vector<std::string> out;
        char title[96], text[200];
        for (int i = 0; i < 40; i++) {
            ach_pump();
            if (!ach_toast(title, sizeof title, text, sizeof text, nullptr)) break;
            out.push_back(std::string(title) + " | " + text);
            test_ms() += 4500;
        }
        return out;
    }
};
