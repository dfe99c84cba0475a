#include "online/http.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <curl/curl.h>

static std::atomic<int> g_ready{0};

// The test-only trust file; empty means the system's certificates.
static std::mutex g_ca_lock;
static std::string g_ca;

int http_init(const char **reason) {
    static std::once_flag once;
    static int ok = 0;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (reason) *reason = ok ? "" : "the network library could not be started";
    g_ready = ok;
    return ok;
}

void http_test_set_ca(const char *pem_path) {
    std::lock_guard<std::mutex> hold(g_ca_lock);
    g_ca = pem_path ? pem_path : "";
}

// What one exchange has seen so far; the callbacks fill it.
struct exchange {
    const http_req *req;
    http_resp *resp;
    CURL *curl;
    size_t cap;                 // largest body taken
    int64_t length = -1;        // Content-Length of the final answer, -1 unknown
    bool sending = false;       // a connection stands and the request is on its way
    bool answered = false;      // the final answer's header has arrived
    bool too_big = false;
    bool no_memory = false;
    bool timed_out = false;
    bool cancelled = false;
    curl_off_t seen_down = 0, seen_up = 0;
    std::chrono::steady_clock::time_point last_activity;
};

static void touch(exchange *x) { x->last_activity = std::chrono::steady_clock::now(); }

static int on_prereq(void *user, char *, char *, int, int) {
    exchange *x = (exchange *)user;
    x->sending = true;
    touch(x);
    return CURL_PREREQFUNC_OK;
}

// Header lines. The blank line ends one answer's header: an interim answer
// (1xx) or a redirect that libcurl follows starts the wait over.
static size_t on_header(char *p, size_t size, size_t n, void *user) {
    exchange *x = (exchange *)user;
    size_t len = size * n;
    touch(x);
    if (len > 2 || (len == 2 && p[0] != '\r') || (len == 1 && p[0] != '\n')) return len;
    long code = 0;
    curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &code);
    char *location = nullptr;
    curl_easy_getinfo(x->curl, CURLINFO_REDIRECT_URL, &location);
    if (code < 200 || (code >= 300 && code < 400 && location)) {
        x->sending = false;
        return len;
    }
    x->answered = true;
    curl_off_t cl = -1;
    if (curl_easy_getinfo(x->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0) {
        x->length = cl;
        // An answer that says it is too large is refused before its body comes.
        if ((uint64_t)cl > x->cap) {
            x->too_big = true;
            return 0;
        }
    }
    return len;
}

static size_t on_body(char *p, size_t size, size_t n, void *user) {
    exchange *x = (exchange *)user;
    http_resp *r = x->resp;
    size_t len = size * n;
    touch(x);
    if (len > x->cap - r->size) {
        x->too_big = true;
        return 0;
    }
    char *grown = (char *)realloc(r->data, r->size + len + 1);
    if (!grown) {
        x->no_memory = true;
        return 0;
    }
    r->data = grown;
    memcpy(r->data + r->size, p, len);
    r->size += len;
    r->data[r->size] = 0;
    if (x->req->progress) x->req->progress(x->req->progress_user, r->size, x->length);
    return len;
}

// Ends the exchange when nothing moved for the time-out: libcurl's own
// time-outs are either for the connection alone or for the whole exchange,
// while a slow answer that keeps coming may take as long as it needs.
static int on_transfer(void *user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    exchange *x = (exchange *)user;
    if (x->req->cancel && x->req->cancel->load()) {
        x->cancelled = true;
        return 1;
    }
    if (down != x->seen_down || up != x->seen_up) {
        x->seen_down = down;
        x->seen_up = up;
        touch(x);
        return 0;
    }
    auto idle = std::chrono::steady_clock::now() - x->last_activity;
    if (idle >= std::chrono::milliseconds(x->req->timeout_ms)) {
        x->timed_out = true;
        return 1;
    }
    return 0;
}

// Writes "reason while stage (curl error N)" as the failure text.
static int fail(http_resp *r, const char *reason, const char *stage, int code, int retryable) {
    char text[200];
    if (stage)
        snprintf(text, sizeof text, "%s while %s (curl error %d)", reason, stage, code);
    else
        snprintf(text, sizeof text, "%s", reason);
    snprintf(r->error, sizeof r->error, "%s", text);
    free(r->data);
    r->data = nullptr;
    r->size = 0;
    r->status = 0;
    r->retryable = retryable;
    return 0;
}

static const char *stage_of(const exchange &x) {
    if (x.answered) return "reading the response";
    if (!x.sending) return "connecting";
    if (x.req->body && x.seen_up < (curl_off_t)x.req->body_len) return "sending the request";
    return "waiting for the response";
}

// The failure text for a libcurl result, in the words of the reason table.
static int fail_transport(const exchange &x, CURLcode code) {
    http_resp *r = x.resp;
    const char *stage = stage_of(x);
    if (x.no_memory || code == CURLE_OUT_OF_MEMORY) return fail(r, "out of memory", nullptr, 0, 0);
    if (x.too_big) {
        char reason[96];
        snprintf(reason, sizeof reason, "the answer is larger than the limit of %zu bytes", x.cap);
        fail(r, reason, "reading the response", code, 0);
        r->too_large = 1;
        return 0;
    }
    if (x.cancelled) return fail(r, "the program is closing", nullptr, 0, 0);
    // The idle time-out aborts through the progress callback; it is a time-out all the same.
    if (x.timed_out) return fail(r, "the request timed out", stage, CURLE_OPERATION_TIMEDOUT, 1);
    long os_error = 0;
    curl_easy_getinfo(x.curl, CURLINFO_OS_ERRNO, &os_error);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return fail(r, "the server name could not be resolved", stage, code, 1);
    case CURLE_COULDNT_CONNECT:
        return fail(r, "a connection could not be established", stage, code, 1);
    case CURLE_OPERATION_TIMEDOUT:
        return fail(r, "the request timed out", stage, code, 1);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return fail(r, "the TLS connection failed", stage, code, 1);
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The request's own scheme was checked before: this is a redirect.
        return fail(r, "the server redirected to an address that is not https",
                    "waiting for the response", code, 0);
    case CURLE_TOO_MANY_REDIRECTS:
        return fail(r, "the server redirected too many times", "waiting for the response", code, 0);
    case CURLE_GOT_NOTHING:
        return fail(r, "the server closed the connection without answering", stage, code, 1);
    case CURLE_PARTIAL_FILE:
        return fail(r, "the connection closed before the whole answer arrived", stage, code, 1);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        if (os_error == ECONNRESET || os_error == EPIPE || code == CURLE_SEND_ERROR)
            return fail(r, "the connection was reset", stage, code, 1);
        return fail(r, "the connection closed before the whole answer arrived", stage, code, 1);
    default:
        return fail(r, "the request failed", stage, code, 1);
    }
}

// 1 when the URL is absolute, http or https, with a host of 1 to 255 characters.
static bool url_ok(const char *url) {
    if (!url) return false;
    CURLU *u = curl_url();
    if (!u) return false;
    bool ok = false;
    char *scheme = nullptr, *host = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        size_t n = strlen(host);
        ok = (!strcmp(scheme, "http") || !strcmp(scheme, "https")) && n >= 1 && n <= 255;
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}

// Adds one header line; false when out of memory.
static bool add_header(curl_slist **list, const char *line) {
    curl_slist *grown = curl_slist_append(*list, line);
    if (!grown) return false;
    *list = grown;
    return true;
}

static int perform(const http_req *req, http_resp *r) {
    if (!url_ok(req->url)) return fail(r, "invalid request URL", nullptr, 0, 0);

    exchange x;
    x.req = req;
    x.resp = r;
    x.cap = req->max_bytes == 0 ? HTTP_DEFAULT_MAX : req->max_bytes;
    if (x.cap > HTTP_ABSOLUTE_MAX) x.cap = HTTP_ABSOLUTE_MAX;
    touch(&x);

    x.curl = curl_easy_init();
    if (!x.curl) return fail(r, "out of memory", nullptr, 0, 0);
    CURL *c = x.curl;

    // Extra headers. Without an agent an empty User-Agent goes out ("Name;"
    // is libcurl's form of an empty header); a GET without accept sends no
    // Accept, a POST its Content-Type and then its Accept.
    curl_slist *headers = nullptr;
    char line[512];
    bool ok = true;
    if (!req->user_agent || !req->user_agent[0]) ok = ok && add_header(&headers, "User-Agent;");
    if (req->body) {
        if (req->content_type)
            snprintf(line, sizeof line, "Content-Type: %s", req->content_type);
        else
            snprintf(line, sizeof line, "Content-Type:");
        ok = ok && add_header(&headers, line);
        ok = ok && add_header(&headers, "Expect:");
    }
    if (req->accept)
        snprintf(line, sizeof line, "Accept: %s", req->accept);
    else
        snprintf(line, sizeof line, "Accept:");
    ok = ok && add_header(&headers, line);
    if (!ok) {
        curl_slist_free_all(headers);
        curl_easy_cleanup(c);
        return fail(r, "out of memory", nullptr, 0, 0);
    }

    std::string ca;
    {
        std::lock_guard<std::mutex> hold(g_ca_lock);
        ca = g_ca;
    }

    curl_easy_setopt(c, CURLOPT_URL, req->url);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, (long)CURL_SSLVERSION_TLSv1_2);
    if (!ca.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // A proxy has no business with this machine's own addresses.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, (long)req->timeout_ms);
    if (req->user_agent && req->user_agent[0]) curl_easy_setopt(c, CURLOPT_USERAGENT, req->user_agent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (req->body) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)req->body_len);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req->body);
    }
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_prereq);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = curl_easy_perform(c);
    int result;
    if (code != CURLE_OK) {
        result = fail_transport(x, code);
    } else {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        result = 1;
        if (!r->data) {
            r->data = (char *)malloc(1);
            if (r->data)
                r->data[0] = 0;
            else
                result = fail(r, "out of memory", nullptr, 0, 0);
        }
        if (result) r->status = (int32_t)status;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return result;
}

int http_request(const http_req *req, http_resp *resp) {
    if (!resp) return 0;
    memset(resp, 0, sizeof *resp);
    if (!req) return fail(resp, "invalid request URL", nullptr, 0, 0);
    if (!g_ready) return fail(resp, "the network library was not started", nullptr, 0, 0);
    if (req->cancel && req->cancel->load()) return fail(resp, "the program is closing", nullptr, 0, 0);
    return perform(req, resp);
}
