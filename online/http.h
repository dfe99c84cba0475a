// A small blocking HTTP/HTTPS client on libcurl: one call performs one whole
// exchange on the caller's thread and reads the answer into memory. TLS
// certificates and host names are always verified, and redirects are followed
// only to https addresses. Any thread may call it, several at once.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>

// The largest answer a request takes when it names no limit of its own (API
// answers are a few kilobytes), and the largest any request may name.
constexpr size_t HTTP_DEFAULT_MAX = 4u << 20;
constexpr size_t HTTP_ABSOLUTE_MAX = 256u << 20;

struct http_req {
    const char *url;           // absolute URL, scheme http or https
    const void *body;          // non-null: a POST with this body; null: a GET
    size_t body_len;
    const char *content_type;  // media type of a POST body
    const char *accept;        // Accept header; null sends none
    const char *user_agent;    // null sends an empty User-Agent
    uint32_t timeout_ms;       // connect time-out, and the longest silence while sending or receiving
    void (*progress)(void *user, size_t received, int64_t content_length);  // length -1 when unknown
    void *progress_user;
    size_t max_bytes;          // largest body taken: 0 means HTTP_DEFAULT_MAX; capped at HTTP_ABSOLUTE_MAX
    const std::atomic<int> *cancel;  // non-null: once it is set the exchange ends ("the program is closing")
};

struct http_resp {
    int32_t status;     // HTTP status after a completed exchange, 0 after a failure
    int32_t retryable;  // 1 after a transport failure, else 0
    int32_t too_large;  // 1 when the failure was an answer larger than max_bytes
    char *data;         // body (malloc, NUL after it), null after a failure; the caller frees it
    size_t size;        // body bytes without the NUL
    char error[256];    // English reason after a failure, else empty
};

// Prepares the client (once per process; later calls do nothing). Returns 1;
// reason, when non-null, receives an empty text.
int http_init(const char **reason);

// Performs one exchange. Returns 1 when it completed, whatever the status
// (with the body in data); 0 after a failure, with the reason in error.
int http_request(const http_req *req, http_resp *resp);

// The User-Agent of the program's requests, "HalvrethPort/" and this build's
// version, made when first needed. It lives with the updater, which knows the
// version (and the version its self-test pretends).
const char *update_user_agent();

// Tests only: trust the certificates of this PEM file instead of the system's
// (null goes back to the system's). Nothing in the program calls it, so no
// setting or option of the player reaches it.
void http_test_set_ca(const char *pem_path);
