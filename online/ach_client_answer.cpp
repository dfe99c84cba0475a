// The checks every answer of the achievement service goes through before its
// own parser: the transport's failures, the HTTP status, and the service's
// "Success", "Error" and "Code" members (rc_api's parsers do not read "Code").
#include <cstdio>
#include <cstring>

#include "online/ach_client_shared.h"
#include "online/json.h"

void ach_printable(char *out, size_t size, const char *text, size_t len) {
    if (!size) return;
    size_t n = 0;
    for (size_t i = 0; i < len && text[i] && n + 1 < size; i++) {
        unsigned char ch = (unsigned char)text[i];
        out[n++] = ch == '\t' || ch == '\r' || ch == '\n' ? ' ' : ch < 0x20 || ch >= 0x7F ? '?' : (char)ch;
    }
    out[n] = 0;
}

// Statuses that say "try again later": too many requests, and the gateway
// and proxy failures in front of the service.
static bool retry_status(int status) {
    // 500 is left out, so ach_answer_check treats it as a final failure.
    return status == 429 || status == 502 || status == 503 || status == 504 || (status >= 521 && status <= 524);
}

// Returns end when only blanks are left, so the caller must compare with end before reading.
static const char *skip_space(const char *p, const char *end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
    return p;
}

static bool starts(const char *p, const char *end, const char *word) {
    size_t n = strlen(word);
    // A null p counts as no match, which covers a missing member; the length test keeps memcmp
    // within the body.
    return p && (size_t)(end - p) >= n && memcmp(p, word, n) == 0;
}

// The result a failure "Code" names.
static int code_result(const char *code, int status) {
    if (!strcmp(code, "invalid_credentials")) return ACH_INVALID_CREDENTIALS;
    if (!strcmp(code, "expired_token")) return ACH_EXPIRED_TOKEN;
    if (!strcmp(code, "access_denied")) return ACH_ACCESS_DENIED;
    // The status decides only when no code was given: 401 with an unknown code is still
    // ACH_API_FAILURE.
    if (!code[0] && status == 401) return ACH_INVALID_CREDENTIALS;
    if (!code[0] && status == 403) return ACH_ACCESS_DENIED;
    return ACH_API_FAILURE;
}

void ach_answer_check(const ach_client_response *r, const char *body, ach_answer *out) {
    *out = ach_answer{};
    int status = r->http_status_code;
    size_t len = strlen(body);
    const char *end = body + len;
    if (status < 0) {
        // The transport's own text ("Could not reach the ... server: ...").
        out->result = ACH_NO_RESPONSE;
        // Only this one transport status allows another try; other negative ones are final.
        out->retryable = status == ACH_STATUS_RETRYABLE_CLIENT_ERROR;
        ach_printable(out->message, sizeof out->message, body, len);
        if (!out->message[0]) snprintf(out->message, sizeof out->message, "no answer from the server");
        return;
    }
    const char *p = skip_space(body, end);
    bool json = p < end && *p == '{';
    // Both stay empty when the body is not a JSON object, so an HTML page sent with 401 still
    // becomes ACH_INVALID_CREDENTIALS through the status.
    char error[256] = "", code[64] = "";
    bool failed = false;
    if (json) {
        json_string_value(json_member(p, end, "Error"), end, error, sizeof error);
        json_string_value(json_member(p, end, "Code"), end, code, sizeof code);
        failed = starts(json_member(p, end, "Success"), end, "false");
    }
    // Tested before "Code" and "Success", so a 503 is retryable whatever its body says.
    if (retry_status(status)) {
        out->result = ACH_NO_RESPONSE;
        out->retryable = 1;
    } else if (status >= 400 || failed) {
        out->result = code_result(code, status);
    } else if (!json) {
        out->result = RC_INVALID_JSON;
        snprintf(out->message, sizeof out->message, "the server's answer could not be read");
        return;
    } else {
        return;  // for the parser
    }
    if (error[0])
        ach_printable(out->message, sizeof out->message, error, strlen(error));
    else if (status >= 400)
        snprintf(out->message, sizeof out->message, "the server answered with HTTP status %d", status);
    else
        snprintf(out->message, sizeof out->message, "the server reported a failure");
}

void ach_answer_parsed(int rc, const rc_api_response_t *response, ach_answer *out) {
    // On success out is left as it was, so the caller's zero result stands.
    if (rc == RC_OK && response->succeeded) return;
    out->result = rc != RC_OK ? rc : ACH_API_FAILURE;
    const char *why = response->error_message;
    if (rc == RC_OK && why && *why)
        ach_printable(out->message, sizeof out->message, why, strlen(why));
    else if (rc == RC_INVALID_JSON)
        snprintf(out->message, sizeof out->message, "the server's answer could not be read");
    else
        snprintf(out->message, sizeof out->message, "%s", ach_client_error_str(out->result));
}
