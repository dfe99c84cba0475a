// What the achievements print while they work: every line the client logs
// and every message the glue prints goes to the program's output, which the
// player may share. None of it may carry the password, the login token, the
// query of an address or the body of a request.
#include <regex>

#include "ach_kit.h"

namespace {

using AchLog = ach_test;

// A password and a token that cannot turn up by chance, with characters that
// a form body percent-encodes.
const std::string PASSWORD = "pw&Quill 7/Zephyr";
const std::string PASSWORD_FORM = "pw%26Quill+7%2FZephyr";
const std::string TOKEN = "tok-Halcyon-4417-Brindle";

TEST_F(AchLog, OutputNeverCarriesSecretsQueriesOrBodies) {
    ra.password = PASSWORD;
    ra.token = TOKEN;
    ach_set_hardcore(1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    // A failed login, a password login, a game, an unlock whose first
    // delivery is dropped, a leaderboard entry, a logout, and a login with the
    // stored token after a restart.
    ASSERT_EQ(ach_init(data.c_str()), 0);
    ach_login(ra.user.c_str(), "not-the-password");
    ASSERT_TRUE(pump_until([] { return status().rfind("Login failed: ", 0) == 0; })) << status();
    login_and_load();
    drain_toasts();
    unlock_with_the_delivery_dropped();
    ASSERT_TRUE(status_is("Offline: unlocks will be sent when the connection returns")) << status();
    test_ms() += 1000;  // the retry is due
    ASSERT_TRUE(pump_until([&] { return ra.count("awardachievement") == 2; }));
    frame_with(0x11, 0);
    frame_with(0x11, 1);
    ram[0x12] = 42;
    frame_with(0x11, 3);
    ASSERT_TRUE(pump_until([&] { return ra.count("submitlbentry") == 1; }));
    drain_toasts();
    ach_shutdown();
    ASSERT_EQ(ach_init(data.c_str()), 0);
    ASSERT_TRUE(pump_until([] { return ach_logged_in() == 1; })) << status();
    ach_logout();
    ach_shutdown();

    fflush(stdout);
    fflush(stderr);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // The requests really carried the secrets: the output had them to hand.
    EXPECT_EQ(ra.count("login", "p", PASSWORD), 1);
    EXPECT_GE(ra.count("login", "t", TOKEN), 1);
    EXPECT_GE(ra.count("awardachievement", "t", TOKEN), 2);
    // The client did log: the capture sees its lines.
    EXPECT_NE(out.find("[ra] Logged in as "), std::string::npos) << out;
    EXPECT_NE(out.find("[ra] Login failed: "), std::string::npos) << out;
    EXPECT_NE(out.find("not sent ("), std::string::npos) << out;  // the dropped unlock's reason

    std::vector<std::string> forbidden = {PASSWORD, PASSWORD_FORM, TOKEN, "&p=", "&t=", "u=" + ra.user + "&"};
    for (const fake_ra_call &c : ra.calls()) forbidden.push_back("r=" + c.params.at("r"));
    const std::regex query(R"(https?://[^\s"']*\?)");
    for (const auto &[name, text] : {std::pair<std::string, std::string>{"stdout", out}, {"stderr", err}}) {
        SCOPED_TRACE(name + ":\n" + text);
        for (const std::string &f : forbidden) EXPECT_EQ(text.find(f), std::string::npos) << f;
        EXPECT_FALSE(std::regex_search(text, query));
    }
}

}  // namespace
