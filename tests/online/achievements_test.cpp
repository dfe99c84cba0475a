// The achievements as the program drives them, over the real server calls and
// HTTPS against the fake service on the loopback address.
#include "ach_kit.h"

#include "online/update.h"
#include "platform/plat_file.h"

namespace {

using Ach = ach_test;

// Takes the first match of "name: " in the raw request head, case included, and cuts the value off
// at the line's end. For "User-Agent" the value starts 12 characters after the match: 10 for the
// name, 2 for the colon and space. A header that is missing gives the same empty string as one
// sent empty.
std::string header(const fake_ra_call &c, const std::string &name) {
    size_t at = c.head.find(name + ": ");
    if (at == std::string::npos) return "";
    size_t end = c.head.find("\r\n", at);
    return c.head.substr(at + name.size() + 2, end - at - name.size() - 2);
}

// After one login the user name is in the text file, the token is in the store, and the password
// is in neither. The two directory searches catch a secret that ends up in a file other than the
// login file.
TEST_F(Ach, PasswordLoginKeepsTheNameAndTheTokenButNeverThePassword) {
    ASSERT_EQ(ach_init(data.c_str()), 0);
    EXPECT_EQ(status(), "Not logged in");
    login();
    EXPECT_EQ(std::string(ach_username()), "Tester");
    EXPECT_EQ(status(), "Logged in as Test Player (120 points) - no game loaded");
    EXPECT_EQ(read_text(dir / "retroachievements.txt"), "Tester\n");
    EXPECT_EQ(memory_store::tokens()["Tester"], ra.token);
    EXPECT_EQ(ach_token_saved(), 1);
    EXPECT_FALSE(found_in_files(dir.path, ra.password));
    EXPECT_FALSE(found_in_files(dir.path, ra.token));
    // The whole list is compared, so an extra toast fails the test just as a missing one does.
    EXPECT_EQ(drain_toasts(), std::vector<std::string>{"Logged in | Test Player, 120 points"});

    std::vector<fake_ra_call> calls = ra.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params["p"], ra.password);
    EXPECT_EQ(header(calls[0], "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header(calls[0], "User-Agent"), std::string("HalvrethPort/") + update_version() + " rcheevos/10.6");
}

// The mode is chosen before the client starts. The account has 30 softcore points, against the 120
// that the other tests see with hardcore left on.
TEST_F(Ach, SoftcorePointsAreShownWithHardcoreOff) {
    ach_set_hardcore(0);
    ASSERT_EQ(ach_init(data.c_str()), 0);
    EXPECT_EQ(ach_hardcore(), 0);
    login();
    EXPECT_EQ(status(), "Logged in as Test Player (30 points) - no game loaded");
}

// The wish for hardcore can be read with no client running, and starting the client must not
// change it.
TEST_F(Ach, HardcoreIsWantedBeforeTheClientStarts) {
    EXPECT_EQ(ach_hardcore(), 1);
    ASSERT_EQ(ach_init(data.c_str()), 0);
    EXPECT_EQ(ach_hardcore(), 1);
    EXPECT_EQ(ach_init(data.c_str()), 0);  // a second start does nothing
}

TEST_F(Ach, LoginFailuresShowTheReason) {
    ASSERT_EQ(ach_init(data.c_str()), 0);
    // An empty password is refused inside the call itself, so the status is already there without
    // pumping.
    ach_login("Tester", "");
    EXPECT_EQ(status(), "Login failed: a user name and password are required");
    // This one does reach the server, and its refusal must leave no name file and no token behind.
    ach_login("Tester", "wrong");
    EXPECT_TRUE(status_is("Login failed: Invalid User/Password combination. Please try again")) << status();
    EXPECT_EQ(ach_logged_in(), 0);
    EXPECT_EQ(ach_token_saved(), 0);
    EXPECT_EQ(read_text(dir / "retroachievements.txt"), "");
    EXPECT_EQ(ra.count("login"), 1);  // the empty password sent nothing
}

TEST_F(Ach, UnreachableServerShowsTheTransportsReason) {
    // A port that was just free: nothing listens there.
    test_server closed;
    ASSERT_TRUE(closed.start(true));
    // The origin has to be read while the server still runs. After the stop its port refuses
    // connections, which curl reports as error 7.
    std::string origin = closed.origin();
    closed.stop();
    ach_test_set_host(origin.c_str());
    ASSERT_EQ(ach_init(data.c_str()), 0);
    ach_login("Tester", "pw");
    // With a start position of 0, rfind can match only at the front, so this waits for any failed
    // login. The exact text is compared afterwards, and a mismatch then prints both strings.
    EXPECT_TRUE(pump_until([] { return status().rfind("Login failed: ", 0) == 0; }));
    EXPECT_EQ(status(), "Login failed: Could not reach the RetroAchievements server: a connection could not be "
                        "established while connecting (curl error 7)");
}

TEST_F(Ach, StoredTokenLogsInAtStart) {
    // The line ends in CR LF on purpose. If the CR stayed part of the name, the lookup under
    // "Tester" in the store would find no token and no login would start.
    ASSERT_TRUE(write_text(dir / "retroachievements.txt", "Tester\r\n"));
    memory_store::tokens()["Tester"] = ra.token;
    ASSERT_EQ(ach_init(data.c_str()), 0);
    EXPECT_EQ(ach_token_saved(), 1);
    // Nothing has been pumped yet, so it is ach_init itself that starts the login from the stored
    // token.
    EXPECT_EQ(status(), "Logging in as Tester...");
    ASSERT_TRUE(pump_until([] { return ach_logged_in() == 1; })) << status();
    ASSERT_EQ(ra.count("login"), 1);
    // With a parameter and a value, count takes in only the calls that carried them: the single
    // login was made with the token.
    EXPECT_EQ(ra.count("login", "t", ra.token), 1);
}

// An older two-line file: the token moves to the store and leaves the file at
// once, also when the store refuses it.
TEST_F(Ach, TwoLineLoginFileIsRewrittenWithoutItsToken) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "the store refuses" : "the store takes it");
        // On the first pass no client is running yet, so the call also has to work without one. On
        // the second it ends the client of the first pass.
        ach_shutdown();
        memory_store::tokens().clear();
        memory_store::refuse() = refuse;
        ASSERT_TRUE(write_text(dir / "retroachievements.txt", "Tester\n" + ra.token + "\n"));
        ASSERT_EQ(ach_init(data.c_str()), 0);
        // Checked before anything is pumped: the file is rewritten during ach_init, without
        // waiting for the server to accept the login.
        EXPECT_EQ(read_text(dir / "retroachievements.txt"), "Tester\n");
        EXPECT_FALSE(found_in_files(dir.path, ra.token));
        ASSERT_TRUE(pump_until([] { return ach_logged_in() == 1; })) << status();
        // The fake service lives through both passes, so its count adds up: 1 after the first, 2
        // after the second. The second login shows that a token the store refused is still used
        // for the current run.
        EXPECT_EQ(ra.count("login", "t", ra.token), refuse ? 2 : 1);
        EXPECT_EQ(read_text(dir / "retroachievements.txt"), "Tester\n");
        EXPECT_EQ(ach_token_saved(), refuse ? 0 : 1);
        EXPECT_EQ(memory_store::tokens().count("Tester"), refuse ? 0u : 1u);
        EXPECT_FALSE(found_in_files(dir.path, ra.token));
    }
}

// A token is dropped only when the server answers that it is no good. In the first row the file,
// the store entry and the saved flag all go; in the second no answer arrives, so all three stay
// for another attempt.
TEST_F(Ach, RejectedStoredTokenIsForgottenAndALostConnectionKeepsIt) {
    struct row {
        const char *what;
        test_reply reply;
        bool forgotten;
        const char *status;
    };
    test_reply expired;
    expired.status = 401;
    expired.body = "{\"Success\":false,\"Error\":\"The access token has expired.\",\"Code\":\"expired_token\"}";
    test_reply dropped;
    dropped.delivery = TEST_RESET;
    dropped.body = "{\"Success\":true}";
    std::vector<row> rows = {
        {"expired token", expired, true, "Login failed: The access token has expired."},
        {"dropped connection", dropped, false,
         "Login failed: Could not reach the RetroAchievements server: the connection was reset"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        ach_shutdown();
        ASSERT_TRUE(write_text(dir / "retroachievements.txt", "Tester\n"));
        memory_store::tokens()["Tester"] = ra.token;
        // The scripted reply has to be in place before ach_init, because the stored token makes it
        // send the login right away.
        ra.script("login", r.reply);
        ASSERT_EQ(ach_init(data.c_str()), 0);
        ASSERT_TRUE(pump_until([] { return status().rfind("Login failed: ", 0) == 0; })) << status();
        // Only the beginning is compared, because a transport failure goes on with the stage and
        // the curl error number, which the row leaves out.
        EXPECT_EQ(status().rfind(r.status, 0), 0u) << status();
        EXPECT_EQ(plat_is_regular_file((dir / "retroachievements.txt").c_str()) == 1, !r.forgotten);
        EXPECT_EQ(memory_store::tokens().count("Tester"), r.forgotten ? 0u : 1u);
        EXPECT_EQ(ach_token_saved(), r.forgotten ? 0 : 1);
    }
}

// Logging out removes the name file and the token and ends the game session, but the requested ROM
// is remembered.
TEST_F(Ach, LogoutForgetsTheStoredLoginButKeepsTheGameRequested) {
    login_and_load();
    ach_logout();
    EXPECT_EQ(ach_logged_in(), 0);
    EXPECT_FALSE(plat_is_regular_file((dir / "retroachievements.txt").c_str()));
    EXPECT_EQ(memory_store::tokens().count("Tester"), 0u);
    EXPECT_EQ(status(), "Not logged in");
    EXPECT_EQ(ach_game_progress(nullptr, nullptr, nullptr), 0);
    // There is no new ach_load_game here. The login alone brings the game back, and the second
    // "gameid" request shows that it is identified anew rather than taken over from the old
    // session.
    login();
    EXPECT_TRUE(pump_until([] { return ach_game_progress(nullptr, nullptr, nullptr) == 1; })) << status();
    EXPECT_EQ(ra.count("gameid"), 2);
}

TEST_F(Ach, GameIsIdentifiedOrNotFound) {
    struct row {
        bool known;
        const char *status;
        const char *toast;
    };
    for (row r : {row{true, "Logged in as Test Player - Test Cart: 0/2 achievements, 0 points",
                      "Test Cart | 0 of 2 achievements unlocked, 0 points"},
                  row{false, "Logged in as Test Player (120 points) - this ROM is not in the RetroAchievements database",
                      "RetroAchievements | this ROM is not in the database"}}) {
        SCOPED_TRACE(r.status);
        ach_shutdown();
        // Takes back the game requested by the previous row. A request that was still standing
        // would load right after the login and spoil the "no game loaded" state this row builds
        // on.
        ach_unload_game();
        ASSERT_EQ(ach_init(data.c_str()), 0);
        login();
        drain_toasts();
        std::string path = rom_path;
        if (!r.known) {
            path = dir / "other.nes";
            // Different contents give a different hash, and the fake service does not know it.
            ASSERT_TRUE(write_text(path, small_rom('z')));
        }
        ach_load_game(path.c_str(), nullptr);
        // Read before any pumping, so it shows the state in between: the points are still there,
        // and the game is named by the last part of its path.
        EXPECT_EQ(status(), std::string("Logged in as Test Player (120 points) - identifying ") +
                                (r.known ? "quest.nes" : "other.nes") + "...");
        EXPECT_TRUE(status_is(r.status)) << status();
        EXPECT_EQ(drain_toasts(), std::vector<std::string>{r.toast});
    }
    // Counted over both rows: only the known ROM was sent with this hash, and only once.
    EXPECT_EQ(ra.count("gameid", "m", rom_hash), 1);
}

TEST_F(Ach, GameRequestedBeforeTheLoginLoadsRightAfterIt) {
    ASSERT_EQ(ach_init(data.c_str()), 0);
    ach_load_game(rom_path.c_str(), "Quest");
    // Without a login the request is only remembered; nothing goes to the server.
    EXPECT_EQ(ra.count("gameid"), 0);
    login();
    EXPECT_TRUE(pump_until([] { return ach_game_progress(nullptr, nullptr, nullptr) == 1; })) << status();
    // The order of the chain: identify, the set, the session, both unlock lists.
    std::vector<std::string> kinds;
    // Joins the request kind with its mode flag, which is empty for requests that have none. The
    // two unlock lists thus become "unlocks1" for hardcore and "unlocks0" for softcore. Each call
    // is copied because indexing the parameters needs an object that can be changed.
    for (fake_ra_call c : ra.calls()) kinds.push_back(c.params["r"] + c.params["h"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"login", "gameid", "patch", "postactivity", "unlocks1", "unlocks0"}));
}

TEST_F(Ach, UnreadableDumpIsReportedByItsFileName) {
    ASSERT_EQ(ach_init(data.c_str()), 0);
    login();
    // The directory does not exist, so reading fails inside the call and the status is set without
    // pumping. Only "none.nes" is shown, not the directory.
    ach_load_game((dir / "missing/none.nes").c_str(), nullptr);
    EXPECT_EQ(status(), "Logged in as Test Player (120 points) - could not read none.nes");
    ach_load_game("", nullptr);  // an empty path unloads
    EXPECT_EQ(status(), "Logged in as Test Player (120 points) - no game loaded");
}

// Plays the same unlock in softcore and then in hardcore. The client is restarted for each pass
// while the fake service keeps its call log, so the counts are either relative to "before" or
// narrowed to one mode.
TEST_F(Ach, UnlockIsSubmittedOnceInItsMode) {
    for (int hardcore : {0, 1}) {
        SCOPED_TRACE(hardcore ? "hardcore" : "softcore");
        ach_shutdown();
        // The service records the awards it accepts. Without clearing them, the second pass could
        // start with achievement 101 already unlocked.
        ra.hardcore_unlocks.clear();
        ra.softcore_unlocks.clear();
        ach_set_hardcore(hardcore);
        login_and_load();
        drain_toasts();
        int before = ra.count("awardachievement");
        // The frame with 0 has to come first: rcheevos holds back a trigger that is true from the
        // start until it has been false once. The next frame, with 1, then fires it.
        frame_with(0x10, 0);
        frame_with(0x10, 1);
        uint32_t unlocked = 0, total = 0, points = 0;
        // The progress counts the unlock at once, before the server has answered the award
        // request.
        EXPECT_EQ(ach_game_progress(&unlocked, &total, &points), 1);
        EXPECT_EQ(unlocked, 1u);
        EXPECT_EQ(total, 2u);
        EXPECT_EQ(points, 5u);
        ASSERT_TRUE(pump_until([&] { return ra.count("awardachievement") == before + 1; }));
        // The values run 0, 1, 0, 1, 0, so the condition comes true twice more. Neither time may
        // bring a second toast or a second request.
        for (int i = 0; i < 5; i++) frame_with(0x10, i & 1);
        EXPECT_EQ(drain_toasts(), std::vector<std::string>{"Achievement Unlocked | First Steps (+5)"});
        EXPECT_EQ(ra.count("awardachievement"), before + 1);
        // Each mode flag occurs once over the whole test, "0" from the first pass and "1" from the
        // second, whereas the count for achievement 101 below grows with the passes.
        EXPECT_EQ(ra.count("awardachievement", "h", hardcore ? "1" : "0"), 1);
        EXPECT_EQ(ra.count("awardachievement", "a", "101"), before + 1);
        EXPECT_EQ(status(), "Logged in as Test Player - Test Cart: 1/2 achievements, 5 points");
    }
}

// Achievement 101 is worth 5 points and 102 is worth 10. Softcore therefore starts at 2 unlocked
// and 15 points, hardcore at 1 unlocked and 10 points.
TEST_F(Ach, EarlierUnlocksCountInTheirModes) {
    ra.hardcore_unlocks = {102};
    ra.softcore_unlocks = {101};
    for (int hardcore : {0, 1}) {
        ach_shutdown();
        ach_set_hardcore(hardcore);
        login_and_load();
        uint32_t unlocked = 0, points = 0;
        ach_game_progress(&unlocked, nullptr, &points);
        // Softcore counts both; hardcore only its own.
        EXPECT_EQ(unlocked, hardcore ? 1u : 2u);
        EXPECT_EQ(points, hardcore ? 10u : 15u);
    }
}

TEST_F(Ach, EveryAchievementUnlockedMastersTheGame) {
    ach_set_hardcore(0);
    login_and_load();
    drain_toasts();
    // The 0 readies both triggers, the 1 unlocks the first achievement and the 2 the second. The
    // mastery toast has to come after the unlock that completes the set.
    frame_with(0x10, 0);
    frame_with(0x10, 1);
    frame_with(0x10, 2);
    EXPECT_EQ(drain_toasts(), (std::vector<std::string>{"Achievement Unlocked | First Steps (+5)",
                                                        "Achievement Unlocked | Far Away (+10)",
                                                        "Mastered! | Test Cart: every achievement unlocked"}));
}

// Hardcore runs first, so the softcore pass starts with one entry already in the log and has to
// leave that number as it is.
TEST_F(Ach, LeaderboardIsSubmittedInHardcoreOnly) {
    for (int hardcore : {1, 0}) {
        SCOPED_TRACE(hardcore ? "hardcore" : "softcore");
        ach_shutdown();
        ach_set_hardcore(hardcore);
        login_and_load();
        drain_toasts();
        int before = ra.count("submitlbentry");
        // At address 0x11 the value 0 readies the leaderboard, 1 starts the attempt and 3 submits
        // it.
        frame_with(0x11, 0);
        frame_with(0x11, 1);
        // Written before the submitting frame, so that this frame reads 42 as the score. The toast
        // pads it to six digits, "000042", while the server is sent plain "42".
        ram[0x12] = 42;
        frame_with(0x11, 3);
        frame_with(0x11, 0);
        std::vector<std::string> toasts = drain_toasts();
        if (hardcore) {
            EXPECT_EQ(toasts, (std::vector<std::string>{"Leaderboard attempt started | Fastest",
                                                        "Leaderboard submitted | Fastest: 000042"}));
            ASSERT_TRUE(pump_until([&] { return ra.count("submitlbentry") == before + 1; }));
            EXPECT_EQ(ra.count("submitlbentry", "s", "42"), 1);
            EXPECT_EQ(ra.count("submitlbentry", "i", "5"), 1);
        } else {
            EXPECT_TRUE(toasts.empty());
            EXPECT_EQ(ra.count("submitlbentry"), before);
        }
    }
}

TEST_F(Ach, DroppedConnectionIsRetriedUntilTheUnlockGetsThrough) {
    ach_set_hardcore(0);
    login_and_load();
    drain_toasts();
    unlock_with_the_delivery_dropped();
    EXPECT_TRUE(status_is("Offline: unlocks will be sent when the connection returns")) << status();
    EXPECT_EQ(ra.count("awardachievement"), 1);
    // No retry before its time.
    test_ms() += 900;
    for (int i = 0; i < 20; i++) ach_pump();
    EXPECT_EQ(ra.count("awardachievement"), 1);
    test_ms() += 100;
    EXPECT_TRUE(status_is("Logged in as Test Player - Test Cart: 1/2 achievements, 5 points")) << status();
    // Two requests for the same achievement: the dropped one and its retry.
    EXPECT_EQ(ra.count("awardachievement", "a", "101"), 2);
    EXPECT_EQ(ra.softcore_unlocks.count(101), 1u);
    // The unlock toast comes once, from the moment of play. The retry adds only the notices about
    // the connection.
    EXPECT_EQ(drain_toasts(), (std::vector<std::string>{"Achievement Unlocked | First Steps (+5)",
                                                        "Offline | unlocks will be sent when the connection returns",
                                                        "Reconnected | pending unlocks have been sent"}));
}

TEST_F(Ach, ServerRefusalsSurfaceWithTheServersText) {
    ach_set_hardcore(0);
    login_and_load();
    drain_toasts();
    test_reply refused;
    // The reply is a complete answer that says no. It counts as final, unlike a lost connection,
    // where the unlock stays queued.
    refused.body = "{\"Success\":false,\"Error\":\"Achievement 101 is not active\"}";
    ra.script("awardachievement", refused);
    frame_with(0x10, 0);
    frame_with(0x10, 1);
    // The status also names the call that failed, in brackets; the toast gives only the server's
    // text.
    EXPECT_TRUE(status_is("Server error: Achievement 101 is not active (award_achievement)")) << status();
    EXPECT_EQ(drain_toasts(), (std::vector<std::string>{"Achievement Unlocked | First Steps (+5)",
                                                        "Server error | Achievement 101 is not active"}));
    // Five minutes, far beyond the one second after which a dropped request is sent again.
    test_ms() += 300000;
    for (int i = 0; i < 20; i++) ach_pump();
    EXPECT_EQ(ra.count("awardachievement"), 1);  // not sent again
}

TEST_F(Ach, FailedLoadShowsTheServersTextAfterTheUsersName) {
    ach_set_hardcore(0);
    ASSERT_EQ(ach_init(data.c_str()), 0);
    login();
    test_reply broken;
    broken.status = 500;
    // After C++ unescaping the body holds the JSON escape \n, which decodes to a real line break.
    // The status has to stay on one line, so the break appears there as a space: "Database
    // failure". The server's text is also used although the HTTP status is 500.
    broken.body = "{\"Success\":false,\"Error\":\"Database\\nfailure\"}";
    ra.script("patch", broken);
    ach_load_game(rom_path.c_str(), nullptr);
    EXPECT_TRUE(status_is("Logged in as Test Player (30 points) - could not load the achievement set: Database failure"))
        << status();
}

TEST_F(Ach, SwitchingHardcoreOnAsksForAResetAndWaitsForIt) {
    ach_set_hardcore(0);
    login_and_load();
    frame_with(0x10, 0);
    EXPECT_EQ(ach_take_reset_request(), 0);
    // The mode reads as hardcore at once, but play stays suspended until the program has reset the
    // console and reported that with ach_reset.
    ach_set_hardcore(1);
    EXPECT_EQ(ach_hardcore(), 1);
    EXPECT_EQ(ach_take_reset_request(), 1);
    // Reading the request also clears it, so the program resets once and not on every poll.
    EXPECT_EQ(ach_take_reset_request(), 0);
    // Nothing counts before the reset.
    frame_with(0x10, 1);
    // Starts at a value the client would not give, so the 0 below shows that the call wrote it.
    uint32_t unlocked = 9;
    ach_game_progress(&unlocked, nullptr, nullptr);
    EXPECT_EQ(unlocked, 0u);
    // After the reset the condition has to be seen false again before it can fire, hence the 0 and
    // then the 1.
    ach_reset();
    frame_with(0x10, 0);
    frame_with(0x10, 1);
    ach_game_progress(&unlocked, nullptr, nullptr);
    EXPECT_EQ(unlocked, 1u);
    ASSERT_TRUE(pump_until([&] { return ra.count("awardachievement") == 1; }));
    EXPECT_EQ(ra.count("awardachievement", "h", "1"), 1);
    // Switching it off asks for nothing.
    ach_set_hardcore(0);
    EXPECT_EQ(ach_take_reset_request(), 0);
}

TEST_F(Ach, UnloadedGameIsNotEvaluatedAndLoadsAgain) {
    ach_set_hardcore(0);
    login_and_load();
    ach_unload_game();
    EXPECT_EQ(ach_game_progress(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(status(), "Logged in as Test Player (30 points) - no game loaded");
    // The same two frames unlock an achievement when a game is loaded. The pumping after them
    // would let a queued award go out, so a count of 0 means that none was made.
    frame_with(0x10, 0);
    frame_with(0x10, 1);
    for (int i = 0; i < 20; i++) ach_pump();
    EXPECT_EQ(ra.count("awardachievement"), 0);
    ach_load_game(rom_path.c_str(), "Quest");
    ASSERT_TRUE(pump_until([] { return ach_game_progress(nullptr, nullptr, nullptr) == 1; })) << status();
    // An unloaded game is not kept for reuse: loading the same ROM again asks the server a second
    // time.
    EXPECT_EQ(ra.count("gameid"), 2);
    frame_with(0x10, 0);
    frame_with(0x10, 1);
    EXPECT_TRUE(pump_until([&] { return ra.count("awardachievement") == 1; }));
}

TEST_F(Ach, UnloadDuringTheLoadLeavesNoGame) {
    ASSERT_EQ(ach_init(data.c_str()), 0);
    login();
    test_reply slow;
    // The delay keeps the answer under way while the unload below happens.
    slow.delay_ms = 300;
    slow.body = "{\"Success\":true,\"GameID\":77}";
    ra.script("gameid", slow);
    ach_load_game(rom_path.c_str(), nullptr);
    ach_unload_game();
    EXPECT_TRUE(pump_until([&] { return ra.count("gameid") == 1; }));
    // Pumps for up to 200 times 3 ms, 600 ms and more, twice the delay of the answer, so that the
    // late reply is really handled. It stops early if a "patch" request shows that the load went
    // on.
    for (int i = 0; i < 200 && ra.count("patch") == 0; i++) {
        ach_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_EQ(ra.count("patch"), 0);
    EXPECT_EQ(ach_game_progress(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(status(), "Logged in as Test Player (120 points) - no game loaded");
}

// The program tests' seam: the last toast of the queue stays until another
// comes.
TEST_F(Ach, AKeptLastToastStaysUntilAnotherComes) {
    // The switch outlives the test, so a destructor turns it off again, even when a failed ASSERT
    // leaves the function early.
    struct keep_guard {
        keep_guard() { ach_test_keep_last_toast(1); }
        ~keep_guard() { ach_test_keep_last_toast(0); }
    } keep;
    ach_set_hardcore(0);
    login_and_load();
    char title[96], text[200];
    auto showing = [&] {
        ach_pump();
        return ach_toast(title, sizeof title, text, sizeof text, nullptr) ? std::string(title) + " | " + text
                                                                          : std::string();
    };
    // Whatever login and game load queued, the last of it stays.
    std::string last;
    // Each step moves the clock by 4500 ms, the time one toast is shown, so ten steps run through
    // what the login and the load queued. The clock also moves after the last step, which leaves
    // the kept toast past its time.
    for (int i = 0; i < 10; i++, test_ms() += 4500) last = showing();
    ASSERT_FALSE(last.empty());
    test_ms() += 600000;
    EXPECT_EQ(showing(), last);
    // The kept one has had its time: the next takes its place at once.
    frame_with(0x10, 0);
    frame_with(0x10, 1);
    EXPECT_EQ(showing(), "Achievement Unlocked | First Steps (+5)");
    test_ms() += 600000;
    EXPECT_EQ(showing(), "Achievement Unlocked | First Steps (+5)");
}

// The queue holds sixteen toasts. The seventeenth pushes out the oldest, "Step 0", before it was
// ever shown, and "Step 1" then has to get its full 4500 ms.
TEST_F(Ach, SeventeenToastsDropTheFirstAndShowTheSecondForItsFullTime) {
    ach_set_hardcore(0);
    // The set has to be changed before the game is loaded, since the client fetches it during the
    // load. All sixteen achievements share one condition, so a single frame unlocks them together.
    fake_ra_game &game = ra.games[0];
    game.achievements.clear();
    for (uint32_t i = 0; i < 16; i++) game.achievements.push_back({200 + i, "Step " + std::to_string(i), "0xH0010=1"});
    login_and_load();
    drain_toasts();
    frame_with(0x10, 0);
    frame_with(0x10, 1);  // sixteen unlocks and the mastery: seventeen toasts
    char title[96], text[200];
    double age = -1;
    ach_pump();
    ASSERT_EQ(ach_toast(title, sizeof title, text, sizeof text, &age), 1);
    EXPECT_EQ(std::string(text), "Step 1 (+5)");
    EXPECT_EQ(age, 0.0);
    // One millisecond before the end the same toast is still up, and the millisecond added below
    // brings the next. Its age starts at 0 when it appears, not when it was queued.
    test_ms() += 4499;
    ach_pump();
    ach_toast(title, sizeof title, text, sizeof text, &age);
    EXPECT_EQ(std::string(text), "Step 1 (+5)");
    EXPECT_DOUBLE_EQ(age, 4.499);
    test_ms() += 1;
    ach_pump();
    // A buffer of 6 bytes takes five characters and the terminating NUL, so the title is cut to
    // "Achie".
    ach_toast(title, 6, text, sizeof text, &age);
    EXPECT_EQ(std::string(text), "Step 2 (+5)");
    EXPECT_EQ(std::string(title), "Achie");
    EXPECT_EQ(age, 0.0);
    std::vector<std::string> rest = drain_toasts();
    // The toast on show is counted too: "Step 2" to "Step 15" are fourteen, and the mastery makes
    // fifteen.
    ASSERT_EQ(rest.size(), 15u);
    EXPECT_EQ(rest.back(), "Mastered! | Test Cart: every achievement unlocked");
    EXPECT_EQ(ach_toast(title, sizeof title, text, sizeof text, &age), 0);
}

TEST_F(Ach, StatusWithoutAClient) {
    EXPECT_EQ(status(), "RetroAchievements client is not running");
    EXPECT_EQ(ach_logged_in(), 0);
    EXPECT_EQ(std::string(ach_username()), "");
    // The variables start at 7 to show that the call sets all three to 0 even when it returns 0
    // for "no game".
    uint32_t u = 7, t = 7, p = 7;
    EXPECT_EQ(ach_game_progress(&u, &t, &p), 0);
    EXPECT_EQ(u + t + p, 0u);
    ach_login("Tester", "pw");  // nothing without a client
    ach_frame();
    ach_reset();
    EXPECT_EQ(ra.calls().size(), 0u);
}

// The return value tells whether the address was taken. Plain http and an https address without a
// host are both refused.
TEST_F(Ach, TestHostMustBeHttps) {
    EXPECT_EQ(ach_test_set_host("http://127.0.0.1:1"), 0);
    EXPECT_EQ(ach_test_set_host("https://"), 0);
    EXPECT_EQ(ach_test_set_host(ra.origin().c_str()), 1);
}

}  // namespace

namespace {

// Uses the fixture under its own name, so GoogleTest lists it as a separate suite next to "Ach",
// with the same setup.
TEST_F(ach_test, WithoutASecretServiceTheTokenIsKeptNowhere) {
    // No session bus answers at this address.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str(), 1);
    // Takes the in-memory store away again. This and the bus address have to be set before
    // ach_init, which is when the token is looked up and moved.
    ach_test_set_token_store(nullptr);
    ASSERT_TRUE(write_text(dir / "retroachievements.txt", "Tester\n" + ra.token + "\n"));
    ASSERT_EQ(ach_init(data.c_str()), 0);
    EXPECT_EQ(ach_token_saved(), 0);
    // The token read from the file still serves this run, although it was saved nowhere and has
    // already left the file.
    ASSERT_TRUE(pump_until([] { return ach_logged_in() == 1; })) << status();
    EXPECT_EQ(ach_token_saved(), 0);
    EXPECT_EQ(read_text(dir / "retroachievements.txt"), "Tester\n");
    EXPECT_FALSE(found_in_files(dir.path, ra.token));
    // The next start finds no token: the player logs in again.
    ach_shutdown();
    ASSERT_EQ(ach_init(data.c_str()), 0);
    EXPECT_EQ(status(), "Not logged in");
    EXPECT_FALSE(found_in_files(dir.path, ra.token));
}

}  // namespace
