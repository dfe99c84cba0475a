// The achievement server calls: threads, the completion list, generations.
#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "online/ach_server.h"
#include "online/http.h"
#include "test_server.h"

namespace {

// An answer as the callback saw it, with its own copy of the body, so tests can check it after the
// callback has returned.
struct answer {
    std::string tag, body;
    int status;
};

// The list outlives each test, so SetUp empties it; otherwise answers of an earlier test would
// count in deliver_until.
std::vector<answer> &answers() {
    static std::vector<answer> a;
    return a;
}

// data is the tag literal given to ach_server_call, which tells the answers of several calls
// apart. The body is copied by its length and needs no terminator.
void record(const ach_client_response *r, void *data) {
    answers().push_back({(const char *)data, std::string(r->body, r->body_length), r->http_status_code});
}

// The test certificate authority is set before any call, as the server speaks HTTPS. TearDown
// stops the calls first, while the server member still exists, and then takes the authority away.
struct AchServer : ::testing::Test {
    test_server server;
    void SetUp() override {
        answers().clear();
        http_init(nullptr);
        http_test_set_ca(test_ca_file());
        ASSERT_TRUE(server.start(true));
        ach_server_start();
    }
    void TearDown() override {
        ach_server_stop();
        http_test_set_ca(nullptr);
    }
    std::string url(const std::string &path) { return server.origin() + path; }
    // Delivers until n answers came (at most 10 s).
    static bool deliver_until(size_t n, int generation) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Answers reach record only through ach_server_deliver, so waiting without calling it
        // would always time out. n counts everything since the last clear, not just new answers.
        while (answers().size() < n && std::chrono::steady_clock::now() < until) {
            ach_server_deliver(generation);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return answers().size() >= n;
    }
};

TEST_F(AchServer, AnswersComeInTheOrderTheyFinished) {
    test_reply slow, quick;
    // The first call is held back 400 ms, so the second finishes first and its answer must be at
    // index 0 although it was started later.
    slow.delay_ms = 400;
    slow.body.assign(1, 'A');
    quick.body.assign(1, 'B');
    quick.status = 404;
    server.route("/a", slow);
    server.route("/b", quick);
    std::string a = url("/a"), b = url("/b");
    // The request with a body must arrive as a POST and the one with a null body as a GET.
    ach_client_request ra{a.c_str(), "x=1", "text/plain"}, rb{b.c_str(), nullptr, nullptr};
    ach_server_call(&ra, record, (void *)"a", 3, "agent");
    ach_server_call(&rb, record, (void *)"b", 3, "agent");
    ASSERT_TRUE(deliver_until(2, 3));
    EXPECT_EQ(answers()[0].tag, "b");
    EXPECT_EQ(answers()[0].body, "B");
    EXPECT_EQ(answers()[0].status, 404);
    EXPECT_EQ(answers()[1].tag, "a");
    EXPECT_EQ(answers()[1].body, "A");
    EXPECT_EQ(answers()[1].status, 200);
    std::vector<test_request> seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const test_request &r : seen) {
        if (r.target == "/a") {
            EXPECT_EQ(r.method, "POST");
            EXPECT_NE(r.head.find("Content-Type: text/plain\r\n"), std::string::npos);
            EXPECT_NE(r.head.find("User-Agent: agent\r\n"), std::string::npos);
            EXPECT_EQ(r.body, "x=1");
        } else {
            EXPECT_EQ(r.method, "GET");
            // libcurl adds an Accept header by default, so its absence has to be checked.
            EXPECT_EQ(r.head.find("Accept:"), std::string::npos);
        }
    }
}

TEST_F(AchServer, PostWithoutContentTypeIsAForm) {
    test_reply ok;
    server.route("/f", ok);
    std::string u = url("/f");
    // A null type and an empty one must both fall back to the form type. Clearing the list each
    // round makes the wait for one answer refer to this round's call.
    for (const char *type : {(const char *)nullptr, ""}) {
        answers().clear();
        ach_client_request r{u.c_str(), "u=a", type};
        ach_server_call(&r, record, (void *)"f", 1, "");
        ASSERT_TRUE(deliver_until(1, 1));
    }
    for (const test_request &r : server.requests())
        EXPECT_NE(r.head.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << r.head;
}

TEST_F(AchServer, FailuresAnswerWithTheLibrarysStatuses) {
    // Starting and stopping a second server gives a well-formed address where nothing listens any
    // more, so the connection is refused.
    test_server closed;
    ASSERT_TRUE(closed.start(true));
    std::string gone = closed.origin() + "/x";
    closed.stop();
    ach_client_request unreachable{gone.c_str(), nullptr, nullptr}, invalid{"notaurl", nullptr, nullptr};
    ach_server_call(&unreachable, record, (void *)"gone", 1, "");
    ASSERT_TRUE(deliver_until(1, 1));
    EXPECT_EQ(answers()[0].status, -2);
    EXPECT_EQ(answers()[0].body, "Could not reach the RetroAchievements server: a connection could not be "
                                 "established while connecting (curl error 7)");
    ach_server_call(&invalid, record, (void *)"bad", 1, "");
    // The list still holds the first failure, so the second one is the answer that brings it to
    // two.
    ASSERT_TRUE(deliver_until(2, 1));
    EXPECT_EQ(answers()[1].status, -1);
    EXPECT_EQ(answers()[1].body, "Could not reach the RetroAchievements server: invalid request URL");
}

TEST_F(AchServer, AnswersOfAnOldGenerationOrAfterAStopReachNobody) {
    test_reply slow;
    slow.delay_ms = 300;
    slow.body = "late";
    server.route("/s", slow);
    std::string u = url("/s");
    ach_client_request r{u.c_str(), nullptr, nullptr};
    // Ended by the stop (its exchange is cancelled): freed by its thread.
    ach_server_call(&r, record, (void *)"stopped", 1, "");
    ach_server_stop();
    // 600 ms outlasts the 300 ms delay, so an answer that survived the stop would be there for the
    // delivery after the restart.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ach_server_start();
    ach_server_deliver(1);
    // Finished after a restart, for the old generation: dropped.
    ach_server_call(&r, record, (void *)"old", 1, "");
    ach_server_call(&r, record, (void *)"new", 2, "");
    ASSERT_TRUE(deliver_until(1, 2));
    // Both calls take about 300 ms and "new" may come first; the extra wait lets "old" finish too,
    // so the last delivery would show it if it were not dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ach_server_deliver(2);
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers()[0].tag, "new");
    // The stopped call may have ended before it reached the server.
    EXPECT_GE(server.requests().size(), 2u);
}

// Threads of this process.
int threads() {
    // Linux keeps one directory per thread of the process in /proc/self/task.
    int n = 0;
    for (auto &e : std::filesystem::directory_iterator("/proc/self/task")) n += !e.path().empty();
    return n;
}

TEST_F(AchServer, StopEndsExchangesInProgressAndWaitsForThem) {
    test_reply stalled;
    stalled.delivery = TEST_STALL; // the head of a 13-byte answer, then nothing
    stalled.body = "never arrives";
    server.route("/stall", stalled);
    std::string u = url("/stall");
    ach_client_request r{u.c_str(), nullptr, nullptr};
    // Counted after SetUp, so threads already started there are part of the baseline.
    int threads_before = threads();
    for (int i = 0; i < 4; i++) ach_server_call(&r, record, (void *)"stalled", 1, "");
    // Gives the four calls time to connect and stall. The check below uses at least four because
    // the test server runs in this process and may add threads of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_GE(threads(), threads_before + 4); // the four exchanges wait for their answers
    auto t0 = std::chrono::steady_clock::now();
    ach_server_stop();
    // Not the 30-second silence the exchanges would wait for: they end at once,
    // and no worker is left running when the stop returns (the program ends
    // right after it, and a network thread then would crash its exit).
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    for (int i = 0; i < 50 && threads() > threads_before; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the server's side hangs up too
    EXPECT_EQ(threads(), threads_before);
    ach_server_start();
    // Generation 1 is the one the stalled calls were made for, so an empty list shows that
    // cancelled exchanges leave no answer behind, not that the number was wrong.
    ach_server_deliver(1);
    EXPECT_TRUE(answers().empty());
}

TEST_F(AchServer, NegativeGenerationDeliversNothing) {
    test_reply ok;
    ok.body = "x";
    server.route("/n", ok);
    std::string u = url("/n");
    ach_client_request r{u.c_str(), nullptr, nullptr};
    ach_server_call(&r, record, (void *)"n", 0, "");
    // Waits up to 500 ms for the request to arrive, then 100 ms more for its answer to finish;
    // delivering sooner could find the list empty just because nothing had completed.
    for (int i = 0; i < 100 && server.requests().empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ach_server_deliver(-1);
    // The call was made for generation 0, yet this matching delivery also finds nothing: the
    // delivery with -1 discarded the finished answer instead of keeping it for later.
    ach_server_deliver(0);
    EXPECT_TRUE(answers().empty());
}

}  // namespace
