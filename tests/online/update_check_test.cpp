// The release check against the loopback server: every state and sentence,
// the choice of the package among the assets, and the page the menu may open.
#include <gtest/gtest.h>

#include <string>

#include "online/http.h"
#include "online/update.h"
#include "test_server.h"
#include "update_kit.h"

namespace {

// Feeds made-up release answers to the update check through a local HTTPS server and compares the
// state, sentence, version, page address and can_install flag that come out. The fixture points
// the update code at that server; a test then sets the reply for this path, starts a check and
// waits until it has left UPDATE_CHECKING. The tables of rows run through one fixture, so each row
// also shows that a new check replaces the result of the last one. The page tests also call
// update_page_ok directly, which needs no server.
const std::string LATEST = "/repos/" HALVRETH_RELEASE_REPO "/releases/latest";
const std::string PACKAGE = "brenn-linux-x86_64.zip";
const std::string DIGEST = "sha256:" + std::string(64, 'a');

// The HTTP layer, its certificate setting and the update code hold their state outside this
// object, so SetUp points them at the test server and TearDown sets them back for the next test.
struct UpdateCheckTest : testing::Test {
    test_server server;
    // The server has to run before update_test_reset, which is given its origin. The path stands
    // for the running program; these tests only check and never install, so nothing has to exist
    // there.
    void SetUp() override {
        ASSERT_EQ(http_init(nullptr), 1);
        http_test_set_ca(test_ca_file());
        ASSERT_TRUE(server.start(true));
        update_test_reset(server.origin().c_str(), "/tmp/halvreth-update-check/brenn");
    }
    // Some tests have stopped the server themselves by now, so stop must bear a second call. The
    // null arguments take away the test's origin, program path and certificate file.
    void TearDown() override {
        server.stop();
        update_test_reset(nullptr, nullptr);
        http_test_set_ca(nullptr);
    }
    // Sets the reply for the release path. The loops call it once per row and count on the newest
    // reply taking the place of the last.
    void answer(int status, const std::string &body) {
        test_reply r;
        r.status = status;
        r.body = body;
        server.route(LATEST, r);
    }
    // update_check returns while the request is still under way, so the result has to be waited
    // for. A reply must be set with answer before this is called.
    update_info check() {
        update_check();
        return wait_while(UPDATE_CHECKING);
    }
    // An asset that can be installed: right name, https address and a sha256 digest of 64
    // lower-case digits. The default size is 3 * 1048576 bytes, which the messages show as 3.0 MB.
    asset package(long long size = 3145728) {
        return asset{PACKAGE, "https://127.0.0.1/download/" + PACKAGE, DIGEST, size};
    }
};

TEST_F(UpdateCheckTest, VersionsAgainstThisBuild) {
    struct row {
        const char *tag;
        int state;
        const char *message;
    };
    // The build under test is 1.2.2. A leading "v" does not count and is left out of the message.
    // "nightly" has no number to compare and ranks as older, while "1.2.2-1" ranks as newer than
    // "1.2.2".
    const row rows[] = {
        {"v1.2.2", UPDATE_CURRENT, "You have the newest version (1.2.2)."},
        {"v1.2.1", UPDATE_CURRENT, "This build (1.2.2) is newer than the latest release (1.2.1)."},
        {"nightly", UPDATE_CURRENT, "This build (1.2.2) is newer than the latest release (nightly)."},
        {"v1.3.0", UPDATE_AVAILABLE,
         "Version 1.3.0 is out (published 2024-05-01). Installing downloads 3.0 MB from GitHub and replaces this "
         "program; settings, saves, the ROM and texture packs stay as they are."},
        {"1.2.2-1", UPDATE_AVAILABLE,
         "Version 1.2.2-1 is out (published 2024-05-01). Installing downloads 3.0 MB from GitHub and replaces this "
         "program; settings, saves, the ROM and texture packs stay as they are."},
    };
    for (const row &r : rows) {
        answer(200, release_json(r.tag, {package()}));
        update_info info = check();
        EXPECT_EQ(info.state, r.state) << r.tag;
        EXPECT_STREQ(info.message, r.message);
        // The flag tells whether the release has a usable package, and is 1 even where the state
        // says there is nothing newer.
        EXPECT_EQ(info.can_install, 1);
    }
    EXPECT_STREQ(update_version(), "1.2.2");
    EXPECT_STREQ(update_edition(), "Linux");

    // What the check asked for.
    auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].target, LATEST);
    EXPECT_NE(seen[0].head.find("Accept: application/vnd.github+json\r\n"), std::string::npos);
    EXPECT_NE(seen[0].head.find("User-Agent: HalvrethPort/1.2.2\r\n"), std::string::npos);
}

TEST_F(UpdateCheckTest, StatusesAndUnreadableAnswers) {
    struct row {
        int status;
        std::string body;
        int state;
        const char *message;
    };
    // A 404 means there is no release and is no error, while 403 and 429 share one sentence. An
    // answer with status 200 still needs a "tag_name" that is a string: the row with the number
    // 123 is unreadable.
    const row rows[] = {
        {404, "{\"message\":\"Not Found\"}", UPDATE_CURRENT, "No release has been published yet."},
        {403, "", UPDATE_ERROR, "GitHub is turning away requests from this network for now; try again later."},
        {429, "", UPDATE_ERROR, "GitHub is turning away requests from this network for now; try again later."},
        {500, "", UPDATE_ERROR, "GitHub answered with status 500."},
        {200, "{\"name\":\"no tag here\"}", UPDATE_ERROR, "GitHub's answer could not be read."},
        {200, "not json at all", UPDATE_ERROR, "GitHub's answer could not be read."},
        {200, "{\"tag_name\":123}", UPDATE_ERROR, "GitHub's answer could not be read."},
    };
    for (const row &r : rows) {
        answer(r.status, r.body);
        update_info info = check();
        EXPECT_EQ(info.state, r.state) << r.status << " " << r.body;
        EXPECT_STREQ(info.message, r.message);
    }
    std::string origin = server.origin();
    // With nothing listening any more the connection is refused, which curl reports as error 7.
    server.stop();
    update_info info = check();
    EXPECT_EQ(info.state, UPDATE_ERROR);
    EXPECT_STREQ(info.message,
                 "Could not reach GitHub: a connection could not be established while connecting (curl error 7).");
}

TEST_F(UpdateCheckTest, PackageChoiceAndInstallability) {
    const std::string page = "https://github.com/pelmark/brenn-recomp/releases/tag/v1.3.0";
    const std::string not_installable = "Version 1.3.0 is out (published 2024-05-01), but without a package this "
                                        "program can install for itself: see " + page;
    // Its name begins with the package's name, so a search by prefix would take this asset. The
    // expected 3.0 MB shows that the real package was chosen and not these 90 bytes.
    asset sibling{PACKAGE + ".sha256", "https://127.0.0.1/sum", DIGEST, 90};
    asset no_digest = package();
    no_digest.digest = "";
    asset sha1 = package();
    sha1.digest = "sha1:" + std::string(40, 'b');
    asset upper = package();
    // Right in length and algorithm, but with capital hex digits; only lower-case ones are
    // accepted.
    upper.digest = "sha256:" + std::string(64, 'A');
    asset short_digest = package();
    // One digit short of the 64 that a SHA-256 value has in hex.
    short_digest.digest = "sha256:" + std::string(63, 'a');
    asset plain_http = package();
    plain_http.url = "http://127.0.0.1/download/" + PACKAGE;
    // An unknown size does not rule out the installation; the message then says 0.0 MB.
    asset no_size = package(-1);
    asset windows = package();
    windows.name = "brenn-win64.zip";
    struct row {
        const char *name;
        std::vector<asset> assets;
        int can_install;
        std::string message;
    };
    const std::string installable_3mb =
        "Version 1.3.0 is out (published 2024-05-01). Installing downloads 3.0 MB from GitHub and replaces this "
        "program; settings, saves, the ROM and texture packs stay as they are.";
    const row rows[] = {
        {"checksum file first", {sibling, package()}, 1, installable_3mb},
        {"no size", {no_size}, 1,
         "Version 1.3.0 is out (published 2024-05-01). Installing downloads 0.0 MB from GitHub and replaces this "
         "program; settings, saves, the ROM and texture packs stay as they are."},
        {"no digest", {no_digest}, 0, not_installable},
        {"sha1 digest", {sha1}, 0, not_installable},
        {"upper-case digest", {upper}, 0, not_installable},
        {"short digest", {short_digest}, 0, not_installable},
        {"plain http download", {plain_http}, 0, not_installable},
        {"other edition only", {windows}, 0, not_installable},
        {"no assets", {}, 0, not_installable},
    };
    for (const row &r : rows) {
        answer(200, release_json("v1.3.0", r.assets));
        update_info info = check();
        // The release is reported as available in every row, so a player hears of it even when the
        // program cannot install it for itself.
        EXPECT_EQ(info.state, UPDATE_AVAILABLE) << r.name;
        EXPECT_EQ(info.can_install, r.can_install) << r.name;
        EXPECT_EQ(info.message, r.message) << r.name;
        EXPECT_STREQ(info.version, "1.3.0");
        EXPECT_EQ(info.page_url, page);
    }
    // An asset list that breaks off before the package: not installable.
    answer(200, "{\"tag_name\":\"v1.3.0\",\"html_url\":\"" + page + "\",\"assets\":[{\"name\":\"x\"} {\"name\":\"" +
                    PACKAGE + "\",\"digest\":\"" + DIGEST + "\",\"browser_download_url\":\"https://a/b\"}]}");
    // The comma between the two assets is missing, so reading stops after the first. The second
    // would be a complete package if taken alone, and must not be picked up.
    EXPECT_EQ(check().can_install, 0);
}

TEST_F(UpdateCheckTest, PageAddressesFromTheAnswer) {
    struct row {
        std::string html_url;
        std::string page;
    };
    const std::string fallback = "https://github.com/pelmark/brenn-recomp/releases";
    // JSON allows a slash to be written as "\/", so the first address has to be decoded before it
    // is judged. An address elsewhere, of another scheme or left empty gives way to the
    // repository's release page.
    const row rows[] = {
        {"https:\\/\\/github.com\\/pelmark\\/brenn-recomp\\/releases\\/tag\\/v1.3.0",
         "https://github.com/pelmark/brenn-recomp/releases/tag/v1.3.0"},
        {"https://evil.example/pelmark/brenn-recomp/releases", fallback},
        {"javascript:alert(1)", fallback},
        {"file:///etc/passwd", fallback},
        {"", fallback},
    };
    for (const row &r : rows) {
        answer(200, release_json("v1.3.0", {}, r.html_url));
        update_info info = check();
        EXPECT_EQ(info.page_url, r.page) << r.html_url;
        // Holds for the fallback as well, so the page in the result can be opened in every one of
        // these cases.
        EXPECT_EQ(update_page_ok(info.page_url), 1);
    }
    // A tag with the escape of a character of code 233.
    answer(200, release_json("v1.3.0\\u00e9", {}));
    // The escaped letter lies outside ASCII and comes out as a single question mark.
    EXPECT_STREQ(check().version, "1.3.0?");
}

TEST(UpdatePage, OnlyHttpsPagesOfTheRepository) {
    struct row {
        const char *url;
        int ok;
    };
    // The whole beginning has to match, from the lower-case scheme to "/releases". That rules out
    // hosts that merely start with github.com, including the "@" form, where the real host comes
    // after the sign. Steps upward are refused both plain and as %2e%2e, as are a space and a line
    // break, and a null pointer gives 0.
    const row rows[] = {
        {"https://github.com/pelmark/brenn-recomp/releases/tag/v1.3.0", 1},
        {"https://github.com/pelmark/brenn-recomp/releases", 1},
        {"https://github.com/pelmark/brenn-recomp", 0},
        {"http://github.com/pelmark/brenn-recomp/releases", 0},
        {"https://github.com/pelmark/other/releases", 0},
        {"https://github.com/pelmark/brenn-recomp-fork/releases", 0},
        {"https://github.com.evil.example/pelmark/brenn-recomp/releases", 0},
        {"https://github.com@evil.example/pelmark/brenn-recomp/releases", 0},
        {"https://github.com/pelmark/brenn-recomp/../../evil/x", 0},
        {"https://github.com/pelmark/brenn-recomp/%2e%2e/evil", 0},
        {"https://github.com/pelmark/brenn-recomp/releases x", 0},
        {"https://github.com/pelmark/brenn-recomp/re\nleases", 0},
        {"HTTPS://github.com/pelmark/brenn-recomp/releases", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const row &r : rows) EXPECT_EQ(update_page_ok(r.url), r.ok) << (r.url ? r.url : "null");
}

TEST_F(UpdateCheckTest, OneCheckAtATime) {
    test_reply stall;
    // The server takes the request and never replies, which holds the check in UPDATE_CHECKING for
    // as long as the test needs.
    stall.delivery = TEST_NO_ANSWER;
    server.route(LATEST, stall);
    update_check();
    update_info info;
    update_poll(&info);
    EXPECT_EQ(info.state, UPDATE_CHECKING);
    EXPECT_STREQ(info.message, "Asking GitHub for the newest version...");
    // Wait until the first check's request arrived, then ask again.
    for (int i = 0; i < 2000 && server.requests().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    update_check();
    // Gives a second request, if one were sent, time to arrive before the requests are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.requests().size(), 1u);
    // The stalled server goes away: the check ends in an error, after which a
    // new check starts.
    server.stop();
    info = wait_while(UPDATE_CHECKING);
    EXPECT_EQ(info.state, UPDATE_ERROR);
    EXPECT_EQ(std::string(info.message).rfind("Could not reach GitHub: ", 0), 0u) << info.message;
    ASSERT_TRUE(server.start(true));
    // The server was started anew, so the update code is given its origin again, and the reply has
    // to be set again below.
    update_test_reset(server.origin().c_str(), "/tmp/halvreth-update-check/brenn");
    answer(200, release_json("v1.2.2", {}));
    update_check();
    info = wait_while(UPDATE_CHECKING);
    EXPECT_EQ(info.state, UPDATE_CURRENT);
    update_check();
    EXPECT_EQ(wait_while(UPDATE_CHECKING).state, UPDATE_CURRENT);
    // Only the two checks since the restart count; the stalled request before it is not in the
    // list any more.
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
