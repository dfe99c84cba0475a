/*
 * Asks the GitHub release API for the latest release, compares it with this build and publishes
 * the outcome for a menu to show. update_check starts a worker thread, which runs
 * update_run_check: one HTTP request, a few fields scanned out of the answer, then a state and a
 * message. All of it meets in update_state_now, whose lock guards the info record that update_poll
 * copies out. The lock is not recursive, so it must be released before update_set_state is called.
 */
#include "online/update.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "online/http.h"
#include "online/json.h"
#include "online/update_shared.h"
#include "online/version.h"
#include "platform/plat_spawn.h"
#include "platform/plat_thread.h"

// constinit makes the compiler insist on constant initialisation, so the state is ready before any
// constructor runs.
constinit update_shared update_state_now;

// Must start with a one-letter prefix, since update_version skips the first character
// unconditionally.
static const char *BUILD_VERSION = "v1.2.2";

const char *update_version() {
    const char *p = update_state_now.pretend;
    if (!p[0]) return BUILD_VERSION + 1;
    // The prefix goes only when a digit follows: "v1.3.0" becomes "1.3.0", while "vnext" stays
    // whole.
    if ((p[0] == 'v' || p[0] == 'V') && p[1] >= '0' && p[1] <= '9') return p + 1;
    return p;
}

const char *update_edition() { return "Linux"; }

void update_set_touch(int) {}

// State and message change under one lock, so update_poll never pairs a new state with an old
// text.
void update_set_state(int state, const char *format, ...) {
    std::lock_guard<std::mutex> hold(update_state_now.lock);
    update_state_now.info.state = state;
    va_list ap;
    va_start(ap, format);
    vsnprintf(update_state_now.info.message, sizeof update_state_now.info.message, format, ap);
    va_end(ap);
}

void update_find_exe() {
    // Looked up only while empty, so a path given to update_test_reset stays in force.
    if (!update_state_now.exe[0]) plat_self_path(update_state_now.exe, sizeof update_state_now.exe);
}

const char *update_user_agent() {
    // Built once and then kept: a later change of pretend has no effect until ua is emptied, which
    // is why update_test_reset clears both.
    if (!update_state_now.ua[0]) snprintf(update_state_now.ua, sizeof update_state_now.ua, "HalvrethPort/%.63s", update_version());
    return update_state_now.ua;
}

static const char *origin() { return update_state_now.origin[0] ? update_state_now.origin : HALVRETH_RELEASE_API; }

int update_page_ok(const char *url) {
    if (!url) return 0;
    char prefix[256];
    // The closing slash matters: without it a repository whose name merely begins with this one
    // would match too.
    snprintf(prefix, sizeof prefix, "https://%s/%s/", HALVRETH_RELEASE_HOST, HALVRETH_RELEASE_REPO);
    size_t n = strlen(prefix);
    if (strncmp(url, prefix, n) != 0) return 0;
    // Plain printable ASCII only, and no step up out of the repository.
    for (const char *p = url; *p; p++)
        if (*p <= ' ' || *p >= 127 || *p == '\\' || *p == '"' || *p == '\'' || *p == '<' || *p == '>')
            return 0;
    // The search starts at the prefix's own last slash, so a "../" directly after the prefix is
    // found as well.
    if (strstr(url + n - 1, "/../") || strstr(url + n - 1, "/./")) return 0;
    // Browsers read an encoded dot as a dot.
    if (strcasestr(url, "%2e")) return 0;
    // A closing "/.." has no slash after it, so the search above misses it.
    size_t len = strlen(url);
    if (len >= 3 && !strcmp(url + len - 3, "/..")) return 0;
    return 1;
}

// "sha256:" followed by exactly 64 lower-case hexadecimal digits.
static bool digest_ok(const char *d) {
    if (strncmp(d, "sha256:", 7) != 0) return false;
    d += 7;
    // A text that is too short fails at its NUL, which is no hexadecimal digit, so nothing behind
    // it is read.
    for (int i = 0; i < 64; i++)
        if (!((d[i] >= '0' && d[i] <= '9') || (d[i] >= 'a' && d[i] <= 'f'))) return false;
    // A valid digest has 7 + 64 = 71 characters and the record's buffer holds 79, so an overlong
    // one cut to fit is still too long to pass.
    return d[64] == 0;
}

namespace {
// What the check reads out of the release record.
struct release {
    char tag[64];
    char page[256];
    char published[40];
    char url[512];
    char digest[80];
    int64_t size;
};
}

// Picks the package out of the "assets" array: the object whose "name" is
// exactly the package name. Anything unexpected ends the search.
static void scan_assets(const char *a, const char *end, release *rel) {
    // Set before the first return, so a missing array or package leaves empty texts and size -1,
    // which rule out installing.
    rel->url[0] = rel->digest[0] = 0;
    rel->size = -1;
    if (!a) return;
    while (a < end && (*a == ' ' || *a == '\t' || *a == '\n' || *a == '\r')) a++;
    if (a >= end || *a != '[') return;
    a++;
    for (;;) {
        while (a < end && (*a == ' ' || *a == '\t' || *a == '\n' || *a == '\r')) a++;
        if (a >= end || *a != '{') return;
        char name[128];
        // An asset without a name yields an empty text here, matches nothing and is skipped.
        json_string_value(json_member(a, end, "name"), end, name, sizeof name);
        if (!strcmp(name, UPDATE_PACKAGE)) {
            json_string_value(json_member(a, end, "browser_download_url"), end, rel->url, sizeof rel->url);
            json_string_value(json_member(a, end, "digest"), end, rel->digest, sizeof rel->digest);
            if (!json_int64(json_member(a, end, "size"), end, &rel->size)) rel->size = -1;
            return;
        }
        // Steps over the whole object, nested values included, to the comma or closing bracket.
        a = json_skip_value(a, end);
        while (a < end && (*a == ' ' || *a == '\t' || *a == '\n' || *a == '\r')) a++;
        if (a >= end || *a != ',') return;
        a++;
    }
}

// Blocks until the exchange is over, so update_check runs it on a thread of its own. A failed
// check returns before the release fields are touched, and those of an earlier check stay in
// place.
void update_run_check() {
    char url[320];
    snprintf(url, sizeof url, "%s/repos/%s/releases/latest", origin(), HALVRETH_RELEASE_REPO);
    http_req req{};
    req.url = url;
    req.accept = "application/vnd.github+json";
    req.user_agent = update_user_agent();
    req.timeout_ms = UPDATE_TIMEOUT_MS;
    // Setting closing ends a running request early, so shutdown need not wait for the time-out.
    req.cancel = &update_state_now.closing;
    http_resp resp;
    // A failed request leaves no body behind, so there is nothing to free on this path.
    if (!http_request(&req, &resp)) {
        update_set_state(UPDATE_ERROR, "Could not reach GitHub: %s.", resp.error);
        return;
    }
    if (resp.status != 200) {
        free(resp.data);
        if (resp.status == 404)
            update_set_state(UPDATE_CURRENT, "No release has been published yet.");
        else if (resp.status == 403 || resp.status == 429)
            update_set_state(UPDATE_ERROR,
                             "GitHub is turning away requests from this network for now; try again later.");
        else
            update_set_state(UPDATE_ERROR, "GitHub answered with status %d.", resp.status);
        return;
    }

    // A completed request has non-null data even for an empty body. The scanners then find
    // nothing, and the empty tag below reports the unreadable answer.
    const char *end = resp.data + resp.size;
    release rel;
    json_string_value(json_member(resp.data, end, "tag_name"), end, rel.tag, sizeof rel.tag);
    json_string_value(json_member(resp.data, end, "html_url"), end, rel.page, sizeof rel.page);
    json_string_value(json_member(resp.data, end, "published_at"), end, rel.published, sizeof rel.published);
    // Keeps the first ten characters, the date part of an ISO 8601 time. A shorter text already
    // ends before this.
    rel.published[10] = 0;
    scan_assets(json_member(resp.data, end, "assets"), end, &rel);
    // The scanners copied everything into rel, so the answer can go now.
    free(resp.data);
    if (!rel.tag[0]) {
        update_set_state(UPDATE_ERROR, "GitHub's answer could not be read.");
        return;
    }

    // Negative means that the release is older than this build, positive that it is newer.
    int cmp = version_compare(rel.tag, update_version());
    const char *version = rel.tag + ((rel.tag[0] == 'v' || rel.tag[0] == 'V') ? 1 : 0);
    int can_install;
    char page[256];
    {
        // The version, page, package address, digest and size are replaced under one lock, so a
        // reader holding it never sees two releases mixed.
        std::lock_guard<std::mutex> hold(update_state_now.lock);
        snprintf(update_state_now.info.version, sizeof update_state_now.info.version, "%s", version);
        // A page outside the release host and repository is replaced by the
        // repository's list of releases, so the menu only ever opens that site.
        if (update_page_ok(rel.page))
            snprintf(update_state_now.info.page_url, sizeof update_state_now.info.page_url, "%s", rel.page);
        else
            snprintf(update_state_now.info.page_url, sizeof update_state_now.info.page_url, "https://%s/%s/releases",
                     HALVRETH_RELEASE_HOST, HALVRETH_RELEASE_REPO);
        // A local copy, because the message below is formatted after the lock is released.
        snprintf(page, sizeof page, "%s", update_state_now.info.page_url);
        snprintf(update_state_now.url, sizeof update_state_now.url, "%s", rel.url);
        snprintf(update_state_now.digest, sizeof update_state_now.digest, "%s", rel.digest);
        update_state_now.size = rel.size;
        // The package is fetched only over https and installed only with its digest.
        can_install = !strncmp(rel.url, "https://", 8) && digest_ok(rel.digest) && update_state_now.exe[0];
        // Stored whatever the comparison says, so it can be 1 for a release that is not newer;
        // only UPDATE_AVAILABLE tells that there is something to install.
        update_state_now.info.can_install = can_install;
    }
    // An unknown size of -1 is shown as 0.0 MB; 12582912 bytes are shown as 12.0 MB.
    if (cmp < 0)
        update_set_state(UPDATE_CURRENT, "This build (%s) is newer than the latest release (%s).",
                         update_version(), version);
    else if (cmp == 0)
        update_set_state(UPDATE_CURRENT, "You have the newest version (%s).", version);
    else if (can_install)
        update_set_state(UPDATE_AVAILABLE,
                         "Version %s is out (published %s). Installing downloads %.1f MB from GitHub and "
                         "replaces this program; settings, saves, the ROM and texture packs stay as they are.",
                         version, rel.published, rel.size > 0 ? (double)rel.size / 1048576.0 : 0.0);
    else
        update_set_state(UPDATE_AVAILABLE,
                         "Version %s is out (published %s), but without a package this program can install "
                         "for itself: see %s",
                         version, rel.published, page);
}

static void check_thread(void *) {
    update_run_check();
    // Comes last, after the worker's final use of the shared state.
    update_state_now.workers--;
}

void update_check() {
    {
        std::lock_guard<std::mutex> hold(update_state_now.lock);
        int s = update_state_now.info.state;
        // A running check or installation keeps its state, and the call does nothing.
        if (s == UPDATE_CHECKING || s == UPDATE_INSTALLING) return;
    }
    // The result is not needed here: if the library did not start, http_request fails and the
    // worker reports why.
    http_init(nullptr);
    update_find_exe();
    // Made here so that the text exists before the worker asks for it.
    update_user_agent();
    update_set_state(UPDATE_CHECKING, "Asking GitHub for the newest version...");
    // Counted before the start: a quick worker could otherwise take itself off first and bring the
    // count to -1.
    update_state_now.workers++;
    if (!plat_thread_start(check_thread, nullptr)) {
        update_state_now.workers--;
        update_set_state(UPDATE_ERROR, "Could not start a background thread.");
    }
}

// Progress is written into the caller's copy only; the shared message stays as update_set_state
// left it.
void update_poll(update_info *out) {
    {
        std::lock_guard<std::mutex> hold(update_state_now.lock);
        *out = update_state_now.info;
    }
    if (out->state != UPDATE_INSTALLING) return;
    int got = update_state_now.got, total = update_state_now.total;
    // A negative got marks the step after the download. With total still 0 the stored message is
    // kept; 3145728 of 12582912 bytes reads "3.0 of 12.0 MB".
    if (got < 0)
        snprintf(out->message, sizeof out->message, "Installing version %s...", out->version);
    else if (total > 0)
        snprintf(out->message, sizeof out->message, "Downloading version %s: %.1f of %.1f MB...", out->version,
                 got / 1048576.0, total / 1048576.0);
}

// Empty texts bring back the defaults: origin() falls back to the real API and update_find_exe
// looks the path up again. workers is left alone, since a running thread still takes itself off
// it.
void update_test_reset(const char *api_origin, const char *exe_path) {
    std::lock_guard<std::mutex> hold(update_state_now.lock);
    update_state_now.info = update_info{};
    update_state_now.url[0] = update_state_now.digest[0] = 0;
    update_state_now.size = -1;
    update_state_now.got = 0;
    update_state_now.total = 0;
    // Left set, this would end the next check's request at once with "the program is closing".
    update_state_now.closing = 0;
    update_state_now.pretend[0] = update_state_now.ua[0] = 0;
    snprintf(update_state_now.origin, sizeof update_state_now.origin, "%s", api_origin ? api_origin : "");
    snprintf(update_state_now.exe, sizeof update_state_now.exe, "%s", exe_path ? exe_path : "");
}
