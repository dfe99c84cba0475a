#include "online/ach_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "online/http.h"
#include "platform/plat_thread.h"
#include "platform/plat_wipe.h"

namespace {
// One server call: owned by its thread during the exchange, then by the
// completion list, then by the code that delivers or frees it.
struct ra_http_job {
    char *url;
    char *post_data;        // null for a GET
    size_t post_len;
    char *content_type;
    char user_agent[128];
    ach_client_server_callback callback;
    void *callback_data;
    int generation;
    char *body;             // the answer, or the failure's text
    size_t body_len;
    int status;             // HTTP status, or -1 / -2 when the server was not reached
    ra_http_job *next;
};
}  // namespace

static std::mutex g_queue_mutex;
static ra_http_job *g_done_head, *g_done_tail;  // oldest first
// Set while the client is shut down: answers are dropped and exchanges in
// progress end at once. Workers still running are counted, so that the stop
// can wait for them: none may outlive the program's end.
static std::atomic<int> g_shutting_down{0};
static std::atomic<int> g_running{0};

// The job's texts may hold a password or a token: each is wiped before it is freed.
static void free_text(char *text, size_t len) {
    if (!text) return;
    plat_wipe(text, len);
    free(text);
}

static void job_free(ra_http_job *job) {
    free_text(job->url, job->url ? strlen(job->url) : 0);
    free_text(job->post_data, job->post_len);
    free_text(job->content_type, job->content_type ? strlen(job->content_type) : 0);
    free_text(job->body, job->body_len);
    free(job);
}

static char *copy_of(const char *text) {
    size_t n = strlen(text);
    char *p = (char *)malloc(n + 1);
    if (p) memcpy(p, text, n + 1);
    return p;
}

static void set_body(ra_http_job *job, const char *text, int status) {
    free_text(job->body, job->body_len);
    job->body = copy_of(text);
    job->body_len = job->body ? strlen(text) : 0;
    job->status = status;
}

static void http_job_complete(ra_http_job *job) {
    std::unique_lock<std::mutex> hold(g_queue_mutex);
    if (g_shutting_down) {
        hold.unlock();
        job_free(job);
        return;
    }
    job->next = nullptr;
    if (g_done_tail)
        g_done_tail->next = job;
    else
        g_done_head = job;
    g_done_tail = job;
}

static void http_perform(ra_http_job *job) {
    http_req req{};
    req.url = job->url;
    req.body = job->post_data;
    req.body_len = job->post_len;
    req.content_type = job->content_type;
    req.user_agent = job->user_agent;
    req.timeout_ms = 30000;
    req.cancel = &g_shutting_down;
    http_resp resp{};
    free_text(job->body, job->body_len);
    job->body = nullptr;
    job->body_len = 0;
    if (http_request(&req, &resp)) {
        job->body = resp.data;
        job->body_len = resp.size;
        job->status = resp.status;
        return;
    }
    char text[320];
    snprintf(text, sizeof text, "Could not reach the RetroAchievements server: %s", resp.error);
    set_body(job, text, resp.retryable ? ACH_STATUS_RETRYABLE_CLIENT_ERROR : ACH_STATUS_CLIENT_ERROR);
}

static void http_worker(void *arg) {
    ra_http_job *job = (ra_http_job *)arg;
    http_perform(job);
    http_job_complete(job);
    g_running--;
}

void ach_server_start() {
    std::lock_guard<std::mutex> hold(g_queue_mutex);
    g_shutting_down = 0;
}

void ach_server_call(const ach_client_request *request, ach_client_server_callback callback, void *callback_data,
                     int generation, const char *user_agent) {
    ra_http_job *job = (ra_http_job *)calloc(1, sizeof(ra_http_job));
    if (!job) {
        // The client still waits for its answer; with no record to queue,
        // it gets the failure at once (it takes answers at any time).
        static const char oom[] = "out of memory";
        ach_client_response r{oom, sizeof oom - 1, ACH_STATUS_CLIENT_ERROR};
        callback(&r, callback_data);
        return;
    }
    job->callback = callback;
    job->callback_data = callback_data;
    job->generation = generation;
    snprintf(job->user_agent, sizeof job->user_agent, "%s", user_agent ? user_agent : "");
    const char *type = request->content_type && *request->content_type ? request->content_type
                                                                        : "application/x-www-form-urlencoded";
    job->url = copy_of(request->url ? request->url : "");
    job->content_type = copy_of(type);
    bool ok = job->url && job->content_type;
    if (request->post_data) {
        job->post_data = copy_of(request->post_data);
        job->post_len = job->post_data ? strlen(request->post_data) : 0;
        ok = ok && job->post_data;
    }
    if (!ok) {
        set_body(job, "out of memory", ACH_STATUS_CLIENT_ERROR);
        http_job_complete(job);
        return;
    }
    g_running++;
    if (!plat_thread_start(http_worker, job)) {
        g_running--;
        set_body(job, "could not start a network thread", ACH_STATUS_RETRYABLE_CLIENT_ERROR);
        http_job_complete(job);
    }
}

static ra_http_job *take_all() {
    std::lock_guard<std::mutex> hold(g_queue_mutex);
    ra_http_job *list = g_done_head;
    g_done_head = g_done_tail = nullptr;
    return list;
}

void ach_server_deliver(int generation) {
    ra_http_job *list = take_all();
    while (ra_http_job *job = list) {
        list = job->next;
        if (generation >= 0 && job->generation == generation) {
            ach_client_response r{job->body ? job->body : "", job->body_len, job->status};
            job->callback(&r, job->callback_data);
        }
        job_free(job);
    }
}

void ach_server_stop() {
    ra_http_job *list;
    {
        std::lock_guard<std::mutex> hold(g_queue_mutex);
        g_shutting_down = 1;
        list = g_done_head;
        g_done_head = g_done_tail = nullptr;
    }
    while (ra_http_job *job = list) {
        list = job->next;
        job_free(job);
    }
    // The cancelled exchanges end within a few milliseconds; the bound only
    // guards against a stuck system call.
    for (int i = 0; i < 500 && g_running > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
