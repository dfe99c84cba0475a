// Helpers of the updater tests: zip packages made with libarchive's writer,
// release records, folder snapshots and waiting for the updater's thread.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "online/update.h"
#include "update_wait.h"

struct zip_item {
    std::string name;
    std::string data;
    int type;                // AE_IFREG, AE_IFDIR or AE_IFLNK
    int perm;
    std::string link;        // target of a link
    zip_item(std::string n, std::string d = "", int t = AE_IFREG, int p = 0644, std::string l = "")
        : name(std::move(n)), data(std::move(d)), type(t), perm(p), link(std::move(l)) {}
};

// A zip archive holding the items in order.
inline std::string make_zip(const std::vector<zip_item> &items) {
    size_t total = 1 << 20;
    for (const auto &i : items) total += i.data.size() + i.name.size() + 256;
    std::vector<char> buf(total);
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    for (const auto &i : items) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, i.name.c_str());
        archive_entry_set_filetype(e, (unsigned)i.type);
        archive_entry_set_perm(e, (unsigned)i.perm);
        if (!i.link.empty()) archive_entry_set_symlink(e, i.link.c_str());
        archive_entry_set_size(e, (la_int64_t)i.data.size());
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        if (!i.data.empty()) archive_write_data(a, i.data.data(), i.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

// Gives the central-directory entry `name` the Unix file mode `mode` (zip's
// writer refuses devices, so the test writes the mode itself).
inline void set_zip_mode(std::string &zip, const std::string &name, unsigned mode) {
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        unsigned name_len = (unsigned char)zip[at + 28] | (unsigned char)zip[at + 29] << 8;
        if (zip.compare(at + 46, name_len, name) != 0) continue;
        zip[at + 5] = 3;  // made on Unix
        zip[at + 40] = (char)(mode & 0xFF);
        zip[at + 41] = (char)(mode >> 8 & 0xFF);
        return;
    }
    ADD_FAILURE() << "no entry " << name;
}

// Makes every central-directory entry look written without Unix modes (made
// on MS-DOS, no attributes), as some zip tools write them.
inline void set_zip_dos(std::string &zip) {
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        zip[at + 5] = 0;
        for (int i = 38; i < 42; i++) zip[at + i] = 0;
    }
}

// Makes `levels` nested folders "d" below base, the deepest holding a file
// and a link, through folder handles (the whole path is longer than the
// system's path limit when levels is large).
inline void make_deep_tree(const std::string &base, int levels) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; i++) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int sub = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(sub, 0);
        fd = sub;
    }
    int f = openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    EXPECT_GE(f, 0);
    close(f);
    EXPECT_EQ(symlinkat("/etc", fd, "link"), 0);
    close(fd);
}

inline std::string sha256_text(const std::string &data) {
    unsigned char md[32];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    std::string out = "sha256:";
    char hex[3];
    for (unsigned i = 0; i < len; i++) {
        snprintf(hex, sizeof hex, "%02x", md[i]);
        out += hex;
    }
    return out;
}

struct asset {
    std::string name, url, digest;
    long long size = -1;      // -1: no size member
};

// A latest-release record as the release service gives it.
inline std::string release_json(const std::string &tag, const std::vector<asset> &assets,
                                const std::string &page = "https://github.com/pelmark/brenn-recomp/releases/tag/v1.3.0") {
    std::string j = "{\n  \"url\": \"https://api.example/x\",\n  \"html_url\": \"" + page + "\",\n";
    j += "  \"author\": {\"login\": \"someone\", \"tag_name\": \"v99\"},\n";
    j += "  \"tag_name\": \"" + tag + "\",\n  \"published_at\": \"2024-05-01T10:20:30Z\",\n  \"assets\": [";
    for (size_t i = 0; i < assets.size(); i++) {
        const asset &a = assets[i];
        j += i ? ", " : "";
        j += "{\"url\": \"https://api.example/a\", \"name\": \"" + a.name + "\", \"label\": null, ";
        if (a.size >= 0) j += "\"size\": " + std::to_string(a.size) + ", ";
        if (!a.digest.empty()) j += "\"digest\": \"" + a.digest + "\", ";
        j += "\"browser_download_url\": \"" + a.url + "\"}";
    }
    j += "],\n  \"body\": \"notes with \\\"quotes\\\" and [brackets]\"\n}\n";
    return j;
}

// A regular file larger than this (a sparse program of gigabytes) is taken by
// its size, inode and time of change instead of its bytes: any write or
// replacement changes one of them.
constexpr off_t SNAPSHOT_BYTES_MAX = 64 << 20;

// Every file and folder below root with its mode and bytes (links as their
// target; a pipe, a device or a socket by its mode alone, never opened), for
// checking that a failed operation changed nothing.
inline void snapshot_into(const std::string &root, const std::string &rel, std::map<std::string, std::string> &out) {
    DIR *d = opendir((root + rel).c_str());
    if (!d) return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = root + rel + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        std::string key = rel + "/" + name;
        char mode[16];
        snprintf(mode, sizeof mode, "%o:", (unsigned)st.st_mode);
        if (S_ISDIR(st.st_mode)) {
            out[key] = std::string(mode) + "dir";
            snapshot_into(root, key, out);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            out[key] = std::string(mode) + std::string(target, n > 0 ? (size_t)n : 0);
        } else if (!S_ISREG(st.st_mode)) {
            out[key] = mode;
        } else if (st.st_size > SNAPSHOT_BYTES_MAX) {
            out[key] = std::string(mode) + "large file: " + std::to_string(st.st_size) + " bytes, inode " +
                       std::to_string(st.st_ino) + ", changed " + std::to_string(st.st_ctim.tv_sec) + "." +
                       std::to_string(st.st_ctim.tv_nsec);
        } else {
            std::string data;
            if (FILE *f = fopen(path.c_str(), "rb")) {
                char buf[65536];
                size_t n;
                while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
                fclose(f);
            }
            out[key] = std::string(mode) + data;
        }
    }
    closedir(d);
}

inline std::map<std::string, std::string> snapshot(const std::string &root) {
    std::map<std::string, std::string> out;
    snapshot_into(root, "", out);
    return out;
}

// The entries in which two snapshots differ, one per line ("" when they are
// the same), for short failure messages.
inline std::string differences(const std::map<std::string, std::string> &got,
                               const std::map<std::string, std::string> &want) {
    std::string out;
    for (const auto &kv : got) {
        auto it = want.find(kv.first);
        if (it == want.end()) out += "unexpected " + kv.first + "\n";
        else if (it->second != kv.second) out += "changed " + kv.first + "\n";
    }
    for (const auto &kv : want)
        if (!got.count(kv.first)) out += "missing " + kv.first + "\n";
    return out;
}

