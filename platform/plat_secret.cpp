/*
 * Keeps one login token per user through libsecret's blocking calls. Storing, lookup and clearing
 * share one schema and the attribute user, so they meet on the same item. Error details are freed
 * here and the caller sees only 0 or 1.
 */
#include "platform/plat_secret.h"

#include <cstdio>
#include <cstring>

#include <libsecret/secret.h>


// One item per user name; the label is what a keyring manager shows.
static const SecretSchema token_schema = {
    "net.halvrethport.RetroAchievements",
    SECRET_SCHEMA_NONE,
    {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

static bool usable(const char *user) { return user && *user; }

int plat_secret_store(const char *user, const char *token) {
    if (!usable(user) || !token || !*token) return 0;
    // A long user name is cut in the label only; the attribute below carries it whole.
    char label[200];
    snprintf(label, sizeof label, "RetroAchievements login token for %s", user);
    GError *error = nullptr;
    gboolean ok = secret_password_store_sync(&token_schema, SECRET_COLLECTION_DEFAULT, label, token, nullptr,
                                             &error, "user", user, nullptr);
    if (error) g_error_free(error);
    return ok ? 1 : 0;
}

int plat_secret_lookup(const char *user, char *out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    if (!usable(user)) return 0;
    GError *error = nullptr;
    gchar *found = secret_password_lookup_sync(&token_schema, nullptr, &error, "user", user, nullptr);
    if (error) g_error_free(error);
    if (!found) return 0;
    size_t n = strlen(found);
    // A token of 32 characters needs out_size 33; one that does not fit is not copied in part.
    int ok = n > 0 && n < out_size;
    if (ok) memcpy(out, found, n + 1);
    // libsecret clears its copy before freeing it.
    secret_password_free(found);
    return ok;
}

int plat_secret_clear(const char *user) {
    if (!usable(user)) return 0;
    GError *error = nullptr;
    secret_password_clear_sync(&token_schema, nullptr, &error, "user", user, nullptr);
    // The call also returns false when nothing matched, so only the error tells a failure from an
    // empty answer.
    int answered = error == nullptr;
    if (error) g_error_free(error);
    return answered;
}
