// The HTTP client against the loopback server: answers of every kind, the
// failure texts of the transport failures, the size limit, redirects and
// certificate checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "online/http.h"
#include "test_server.h"

namespace {

// Each test gets its own TLS server and a client that accepts the test CA. The CA setting belongs
// to the client as a whole, not to one request, so TearDown takes it back. If an ASSERT in SetUp
// fails, GoogleTest skips the test body.
struct HttpTest : testing::Test {
    test_server server;
    void SetUp() override {
        ASSERT_EQ(http_init(nullptr), 1);
        http_test_set_ca(test_ca_file());
        ASSERT_TRUE(server.start(true));
    }
    void TearDown() override { http_test_set_ca(nullptr); }

    // Performs a GET of origin + target; returns the call's result.
    int get(const std::string &url, http_resp *r, uint32_t timeout_ms = 5000, size_t max_bytes = 0) {
        // Fields not set here stay zero or null, which makes this a GET without a body, an Accept
        // header or a progress callback. On success the caller owns the response data and has to
        // free it.
        http_req req{};
        req.url = url.c_str();
        req.user_agent = "tester/1";
        req.timeout_ms = timeout_ms;
        req.max_bytes = max_bytes;
        return http_request(&req, r);
    }
};

std::string header_value(const std::string &head, const std::string &name) {
    size_t at = 0;
    while (at < head.size()) {
        size_t e = head.find("\r\n", at);
        std::string line = head.substr(at, e - at);
        if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':') {
            std::string v = line.substr(name.size() + 1);
            return v.empty() || v[0] != ' ' ? v : v.substr(1);
        }
        at = e + 2;
    }
    return "<none>";
}

// The call succeeds whenever a whole answer arrives, whatever its status. A 404 or 500 is
// therefore returned with its body, no error text and no hint to retry.
TEST_F(HttpTest, AnswersOfAnyStatusComplete) {
    struct row {
        int status;
        std::string body;
    };
    const row rows[] = {{200, "hello"}, {404, "<html>missing</html>"}, {500, "oops"}, {200, ""}};
    for (const row &r : rows) {
        test_reply reply;
        reply.status = r.status;
        reply.body = r.body;
        server.route("/x", reply);
        http_resp resp;
        ASSERT_EQ(get(server.origin() + "/x", &resp), 1) << resp.error;
        EXPECT_EQ(resp.status, r.status);
        EXPECT_EQ(resp.size, r.body.size());
        // This holds for the empty body as well: the data is then a buffer with just the
        // terminating NUL, which still has to be freed.
        ASSERT_NE(resp.data, nullptr);
        EXPECT_EQ(std::string(resp.data), r.body);  // NUL right after the body
        EXPECT_STREQ(resp.error, "");
        EXPECT_EQ(resp.retryable, 0);
        free(resp.data);
    }
}

TEST_F(HttpTest, PathAndQueryAreSentAsGiven) {
    http_resp resp;
    // The origin has no path at all; the request line then has to ask for "/".
    ASSERT_EQ(get(server.origin(), &resp), 1);
    free(resp.data);
    ASSERT_EQ(get(server.origin() + "/a?b=c", &resp), 1);
    free(resp.data);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/");
    EXPECT_EQ(seen[1].target, "/a?b=c");
    EXPECT_EQ(seen[0].method, "GET");
}

TEST_F(HttpTest, HeadersOfGetAndPost) {
    // A GET without accept sends no Accept; a null agent sends an empty one.
    http_req req{};
    std::string url = server.origin() + "/h";
    req.url = url.c_str();
    req.timeout_ms = 5000;
    http_resp resp;
    ASSERT_EQ(http_request(&req, &resp), 1);
    free(resp.data);
    // A POST sends its body with Content-Type, then Accept.
    const char body[] = "r=login&u=name";
    // The request has no method field set anywhere; giving it a body is what turns it into a POST.
    // The URL and the timeout stay from the first request.
    req.body = body;
    // Leaves out the NUL that sizeof counts: 15 bytes in the array, 14 sent.
    req.body_len = sizeof body - 1;
    req.content_type = "application/x-www-form-urlencoded";
    req.accept = "application/json";
    req.user_agent = "tester/2";
    ASSERT_EQ(http_request(&req, &resp), 1);
    free(resp.data);

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The two results differ on purpose: Accept was not sent at all, while User-Agent was sent
    // with nothing after the colon.
    EXPECT_EQ(header_value(seen[0].head, "Accept"), "<none>");
    EXPECT_EQ(header_value(seen[0].head, "User-Agent"), "");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, "r=login&u=name");
    EXPECT_EQ(header_value(seen[1].head, "User-Agent"), "tester/2");
    EXPECT_EQ(header_value(seen[1].head, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header_value(seen[1].head, "Accept"), "application/json");
    EXPECT_LT(seen[1].head.find("Content-Type:"), seen[1].head.find("Accept:"));
}

// Both lists grow by one entry per callback, so equal positions belong to the same report.
struct progress_log {
    std::vector<size_t> received;
    std::vector<int64_t> lengths;
};

void record_progress(void *user, size_t received, int64_t length) {
    auto *log = (progress_log *)user;
    log->received.push_back(received);
    log->lengths.push_back(length);
}

TEST_F(HttpTest, ProgressReportsTheLengthOrMinusOne) {
    std::string body(300000, 'b');
    for (bool with_length : {true, false}) {
        test_reply reply;
        reply.body = body;
        // Without a Content-Length the client cannot know the total in advance, and every report
        // has to say -1 instead of a guess.
        reply.content_length = with_length;
        server.route("/p", reply);
        progress_log log;
        http_req req{};
        std::string url = server.origin() + "/p";
        req.url = url.c_str();
        req.timeout_ms = 5000;
        req.progress = record_progress;
        req.progress_user = &log;
        http_resp resp;
        ASSERT_EQ(http_request(&req, &resp), 1) << resp.error;
        EXPECT_EQ(resp.size, body.size());
        free(resp.data);
        ASSERT_FALSE(log.received.empty());
        // The last report has to cover the complete body, so a progress display can reach its end.
        EXPECT_EQ(log.received.back(), body.size());
        for (int64_t l : log.lengths) EXPECT_EQ(l, with_length ? (int64_t)body.size() : -1);
    }
}

// Transport failures: each gives its reason, stage and number, no body.
TEST_F(HttpTest, FailuresNameReasonAndStage) {
    // Serves plain http and is only the target of the redirect row. Its empty request log at the
    // end shows that the client stopped before connecting.
    test_server plain;
    ASSERT_TRUE(plain.start(false));
    struct row {
        const char *name;
        test_reply reply;
        size_t max_bytes;
        const char *error;
        int retryable;
    };
    std::string big(5000, 'z');
    auto reply = [&](test_delivery how, size_t part, bool length = true, std::string body = "") {
        test_reply r;
        r.delivery = how;
        r.part = part;
        // An empty body stands for 4000 bytes of filler. Only the size limit rows bring their own,
        // 5000 bytes against a limit of 4096.
        r.body = body.empty() ? std::string(4000, 'q') : body;
        r.content_length = length;
        return r;
    };
    test_reply to_http;
    to_http.status = 302;
    to_http.headers = "Location: " + plain.origin() + "/x\r\n";
    // The two timeouts share curl error 28, and only the stage in the text tells them apart. Rows
    // with a broken or silent connection may be retried. The size limit and the redirect to http
    // may not, since the same request would meet the same refusal again.
    const row rows[] = {
        {"no answer", reply(TEST_NO_ANSWER, 0), 0,
         "the request timed out while waiting for the response (curl error 28)", 1},
        {"stall in the body", reply(TEST_STALL, 1000), 0,
         "the request timed out while reading the response (curl error 28)", 1},
        {"cut connection", reply(TEST_CUT, 1000), 0,
         "the connection closed before the whole answer arrived while reading the response (curl error 18)", 1},
        {"reset", reply(TEST_RESET, 1000), 0, "the connection was reset while reading the response (curl error 56)",
         1},
        {"over the limit, length given", reply(TEST_WHOLE, 0, true, big), 4096,
         "the answer is larger than the limit of 4096 bytes while reading the response (curl error 23)", 0},
        {"over the limit, no length", reply(TEST_WHOLE, 0, false, big), 4096,
         "the answer is larger than the limit of 4096 bytes while reading the response (curl error 23)", 0},
        {"redirect to http", to_http, 0,
         "the server redirected to an address that is not https while waiting for the response (curl error 1)", 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        server.route("/f", r.reply);
        http_resp resp;
        // Set to a value no row expects, so the check for 0 below shows that a failed call clears
        // the field.
        resp.status = 77;
        // The short timeout of 700 ms keeps the two rows that wait for it quick.
        EXPECT_EQ(get(server.origin() + "/f", &resp, 700, r.max_bytes), 0);
        EXPECT_STREQ(resp.error, r.error);
        EXPECT_EQ(resp.retryable, r.retryable);
        // Only the size limit marks an answer too large.
        EXPECT_EQ(resp.too_large, r.max_bytes != 0 ? 1 : 0);
        EXPECT_EQ(resp.status, 0);
        EXPECT_EQ(resp.data, nullptr);
        EXPECT_EQ(resp.size, 0u);
    }
    EXPECT_TRUE(plain.requests().empty());  // the http address was never asked
}

// The second server has its own port, so the redirect leads to another origin. The caller sees
// only the final answer: its status 200 and its body, nothing of the redirect page.
TEST_F(HttpTest, RedirectToHttpsIsFollowed) {
    test_server other;
    ASSERT_TRUE(other.start(true));
    test_reply target;
    target.body = "moved here";
    other.route("/file", target);
    test_reply redirect;
    redirect.status = 302;
    redirect.headers = "Location: " + other.origin() + "/file\r\n";
    redirect.body = "redirect page";
    server.route("/r", redirect);
    http_resp resp;
    ASSERT_EQ(get(server.origin() + "/r", &resp), 1) << resp.error;
    EXPECT_EQ(resp.status, 200);
    EXPECT_STREQ(resp.data, "moved here");
    free(resp.data);
}

TEST_F(HttpTest, CertificatesAreChecked) {
    struct row {
        test_cert cert;
        bool with_ca;
        int ok;
    };
    const row rows[] = {
        {TEST_CERT_TRUSTED, true, 1},
        {TEST_CERT_TRUSTED, false, 0},      // the test CA is not among the system's
        {TEST_CERT_SELF_SIGNED, true, 0},
        {TEST_CERT_OTHER_HOST, true, 0},    // trusted issuer, wrong host name
    };
    for (const row &r : rows) {
        // The certificate is fixed when a server starts, so each row needs a server of its own.
        test_server s;
        ASSERT_TRUE(s.start(true, r.cert));
        // Replaces the CA from SetUp for this row; null leaves the client with the system's list.
        http_test_set_ca(r.with_ca ? test_ca_file() : nullptr);
        http_resp resp;
        EXPECT_EQ(get(s.origin() + "/", &resp), r.ok) << r.cert;
        if (!r.ok) {
            // All three failures read the same, with curl's number for a certificate that could
            // not be verified.
            EXPECT_STREQ(resp.error, "the TLS connection failed while connecting (curl error 60)");
            EXPECT_EQ(resp.retryable, 1);
        }
        // In the failed rows the data is null, and freeing null does nothing.
        free(resp.data);
    }
}

TEST_F(HttpTest, ClosedPortAndBadUrls) {
    test_server gone;
    ASSERT_TRUE(gone.start(true));
    std::string url = gone.origin() + "/";
    gone.stop();
    http_resp resp;
    EXPECT_EQ(get(url, &resp), 0);
    EXPECT_STREQ(resp.error, "a connection could not be established while connecting (curl error 7)");
    EXPECT_EQ(resp.retryable, 1);

    // These are turned down before any transfer starts, so the text has neither a stage nor a curl
    // number, and a retry is pointless. The long entry has a host name of 256 characters, more
    // than DNS allows.
    const std::string bad[] = {"", "https://", "https://:443/x", "ftp://127.0.0.1/x", "no scheme",
                               "https://" + std::string(256, 'a') + "/x", "file:///etc/passwd"};
    for (const std::string &u : bad) {
        EXPECT_EQ(get(u, &resp), 0) << u;
        EXPECT_STREQ(resp.error, "invalid request URL") << u;
        EXPECT_EQ(resp.retryable, 0);
    }
}

TEST_F(HttpTest, SeveralThreadsAtOnce) {
    test_reply reply;
    reply.body = std::string(100000, 'm');
    server.route("/m", reply);
    // Each thread writes only its own element and the main thread reads them after the joins, so
    // no lock is needed. The index is captured by value because the loop goes on changing it.
    int ok[6] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; i++)
        threads.emplace_back([&, i] {
            http_resp resp;
            // Counts as success only if the call returned 1 and the full 100000 bytes arrived, so
            // an answer cut short by the parallel use would show up too.
            ok[i] = get(server.origin() + "/m", &resp) && resp.size == 100000;
            free(resp.data);
        });
    for (auto &t : threads) t.join();
    for (int v : ok) EXPECT_EQ(v, 1);
}

}  // namespace
