// A scripted HTTP/HTTPS server on the loopback address for the online tests.
// Its certificates are made when first needed, in a temporary folder: a test
// CA that tests trust through http_test_set_ca, a server certificate from that
// CA for 127.0.0.1 and localhost, one from that CA for another host name, and
// a self-signed one that nothing trusts. No test traffic leaves this machine.
#pragma once
#include <functional>
#include <string>
#include <vector>

// How an answer goes out.
enum test_delivery {
    TEST_WHOLE,          // the whole answer, then a clean close
    TEST_NO_ANSWER,      // read the request, then wait without answering
    TEST_STALL,          // the header and `part` body bytes, then wait
    TEST_CUT,            // the header and `part` body bytes, then a clean close
    TEST_RESET,          // the header and `part` body bytes, then a reset (RST)
};

struct test_reply {
    int status = 200;
    std::string headers;             // extra header lines, each ending in "\r\n"
    std::string body;
    bool content_length = true;      // send Content-Length (else the close ends the body)
    test_delivery delivery = TEST_WHOLE;
    size_t part = 0;                 // body bytes sent before a stall, cut or reset
    int delay_ms = 0;                // wait before answering
};

struct test_request {
    std::string method;
    std::string target;              // path and query as sent
    std::string head;                // the header lines as sent, without the request line
    std::string body;
};

enum test_cert {
    TEST_CERT_TRUSTED,      // from the test CA, for 127.0.0.1 and localhost
    TEST_CERT_OTHER_HOST,   // from the test CA, for another host name only
    TEST_CERT_SELF_SIGNED,  // for 127.0.0.1, signed by itself
};

// The PEM file of the test CA (made on first use).
const char *test_ca_file();

struct test_server {
    // Listens on 127.0.0.1 at a free port: with TLS and the given certificate,
    // or plain HTTP when tls is false. Returns false when it cannot.
    bool start(bool tls, test_cert cert = TEST_CERT_TRUSTED);
    void stop();
    ~test_server() { stop(); }

    // The answer for one target (path and query); others get a 404.
    void route(const std::string &target, const test_reply &reply);
    // Answers every request through fn instead of the routes (fn runs on the
    // server's threads).
    void handle(std::function<test_reply(const test_request &)> fn);
    // "https://127.0.0.1:PORT" (or http).
    std::string origin() const;
    // The requests received so far.
    std::vector<test_request> requests();

    int port = 0;
    bool tls = false;

    // Inner state of the server.
    struct impl;
    impl *p = nullptr;
};
