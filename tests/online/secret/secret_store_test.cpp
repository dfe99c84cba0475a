// The token store against a real Secret Service (gnome-keyring on a session
// bus of its own, started by with_keyring.sh), and the achievements keeping
// their login there across a restart.
#include "tests/online/ach_kit.h"

#include <cstdlib>

#include "platform/plat_secret.h"

namespace {

// Calls the token store directly, then through the achievements code. The direct test stores,
// looks up and clears tokens for named users, each step building on the one before. The
// SecretLogin tests start the achievements code on a data folder and compare three places: the
// keyring, the text file that holds the user's name, and the logins the test server received. They
// need ach_init before a login, and a restart is ach_shutdown followed by ach_init on the same
// folder.
TEST(SecretStore, RunsUnderATestKeyring) {
    // Without the script there would be nothing to test against.
    ASSERT_NE(getenv("HALVRETH_SECRET_SERVICE"), nullptr) << "run through with_keyring.sh";
}

TEST(SecretStore, StoresLooksUpReplacesAndClearsPerUser) {
    char out[256];
    EXPECT_EQ(plat_secret_lookup("alice", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    ASSERT_EQ(plat_secret_store("alice", "token-one"), 1);
    ASSERT_EQ(plat_secret_store("bob", "token-two"), 1);
    ASSERT_EQ(plat_secret_store("alice", "token-three"), 1);
    EXPECT_EQ(plat_secret_lookup("alice", out, sizeof out), 1);
    EXPECT_STREQ(out, "token-three");
    // "token-three" takes 12 bytes with its NUL, so 5 cannot hold it. The lookup then counts as
    // failed and leaves an empty string, not the first four letters.
    EXPECT_EQ(plat_secret_lookup("alice", out, 5), 0);  // does not fit
    EXPECT_STREQ(out, "");
    EXPECT_EQ(plat_secret_clear("alice"), 1);
    EXPECT_EQ(plat_secret_lookup("alice", out, sizeof out), 0);
    EXPECT_EQ(plat_secret_lookup("bob", out, sizeof out), 1);
    EXPECT_STREQ(out, "token-two");
    EXPECT_EQ(plat_secret_clear("alice"), 1);  // nothing there: still answered
    EXPECT_EQ(plat_secret_store("", "x"), 0);
    EXPECT_EQ(plat_secret_store("carol", ""), 0);
}

struct SecretLogin : ach_test {
    void SetUp() override {
        ach_test::SetUp();
        ach_test_set_token_store(nullptr);  // the platform's store
    }
};

TEST_F(SecretLogin, LoginSurvivesARestartThroughTheKeyringAndLogoutRemovesIt) {
    ASSERT_EQ(ach_init(data.c_str()), 0);
    login();
    EXPECT_EQ(ach_token_saved(), 1);
    char out[256];
    ASSERT_EQ(plat_secret_lookup("Tester", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), ra.token);
    EXPECT_EQ(read_text(dir / "retroachievements.txt"), "Tester\n");
    EXPECT_FALSE(found_in_files(dir.path, ra.token));

    ach_shutdown();
    ASSERT_EQ(ach_init(data.c_str()), 0);
    EXPECT_EQ(ach_token_saved(), 1);
    ASSERT_TRUE(pump_until([] { return ach_logged_in() == 1; })) << status();
    // Exactly one login request carried the token in its "t" field: the one after the restart,
    // which had only the keyring to take it from.
    EXPECT_EQ(ra.count("login", "t", ra.token), 1);

    ach_logout();
    EXPECT_EQ(plat_secret_lookup("Tester", out, sizeof out), 0);
    EXPECT_FALSE(plat_is_regular_file((dir / "retroachievements.txt").c_str()));
}

TEST_F(SecretLogin, TwoLineFileMovesItsTokenIntoTheKeyring) {
    // The second line is the token in plain text; after ach_init the file must hold the name
    // alone.
    ASSERT_TRUE(write_text(dir / "retroachievements.txt", "Tester\n" + ra.token + "\n"));
    ASSERT_EQ(ach_init(data.c_str()), 0);
    EXPECT_EQ(read_text(dir / "retroachievements.txt"), "Tester\n");
    char out[256];
    ASSERT_EQ(plat_secret_lookup("Tester", out, sizeof out), 1);
    EXPECT_EQ(std::string(out), ra.token);
    ASSERT_TRUE(pump_until([] { return ach_logged_in() == 1; })) << status();
}

}  // namespace
