/*
 * Answers one HTTP request per connection, over plain sockets or TLS, and can stall, cut or reset
 * an answer on purpose. start() opens the listener and an acceptor thread, which gives each
 * connection a worker thread that reads the request, logs it, picks a reply and sends it as its
 * delivery says. Routes, handler, request log and worker list are shared between these threads
 * under one lock. A byte written to the stop pipe wakes the waiting threads, and stop() joins the
 * acceptor before the workers and only then closes what they use. Certificates are built once per
 * process and shared by its servers.
 */
#include "test_server.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

// Keys and certificates, made once per test process.
struct cert_set {
    EVP_PKEY *ca_key = nullptr;
    X509 *ca = nullptr;
    EVP_PKEY *key = nullptr;        // one key serves all server certificates
    X509 *trusted = nullptr;
    X509 *other_host = nullptr;
    X509 *self_signed = nullptr;
    std::string folder, ca_file;
};

// The issuer matters for "keyid", which is read from the issuer's own key identifier. X509_add_ext
// stores a copy, so the extension made here is freed again.
void add_ext(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// A null issuer and issuer_key give a self-signed certificate: its own subject becomes the issuer
// name and its own key signs it.
X509 *make_cert(const char *cn, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuer_key, const char *san, bool ca,
                long serial) {
    X509 *c = X509_new();
    // X.509 versions count from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from an hour ago until 30 days ahead (86400 * 30 = 2592000 seconds).
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400L * 30);
    X509_set_pubkey(c, key);
    X509_NAME *name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)cn, -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509 *iss = issuer ? issuer : c;
    if (ca) {
        add_ext(c, iss, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(c, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(c, iss, NID_basic_constraints, "CA:FALSE");
        add_ext(c, iss, NID_ext_key_usage, "serverAuth");
    }
    // "hash" is computed from the public key, so the key has to be set before this.
    add_ext(c, iss, NID_subject_key_identifier, "hash");
    if (issuer) add_ext(c, iss, NID_authority_key_identifier, "keyid");
    if (san) add_ext(c, iss, NID_subject_alt_name, san);
    // The signature covers the fields and extensions, so signing comes last.
    X509_sign(c, issuer_key ? issuer_key : key, EVP_sha256());
    return c;
}

void remove_certs();

cert_set &certs() {
    static cert_set s;
    static std::once_flag once;
    // Servers may start on several threads; call_once makes the others wait until the whole set is
    // ready.
    std::call_once(once, [] {
        s.ca_key = EVP_EC_gen("P-256");
        s.key = EVP_EC_gen("P-256");
        s.ca = make_cert("Halvreth test CA", s.ca_key, nullptr, nullptr, nullptr, true, 1);
        s.trusted = make_cert("127.0.0.1", s.key, s.ca, s.ca_key, "IP:127.0.0.1,DNS:localhost", false, 2);
        s.other_host = make_cert("other.invalid", s.key, s.ca, s.ca_key, "DNS:other.invalid", false, 3);
        s.self_signed = make_cert("127.0.0.1", s.key, nullptr, nullptr, "IP:127.0.0.1,DNS:localhost", false, 4);
        char tmpl[] = "/tmp/halvreth-ca-XXXXXX";
        if (mkdtemp(tmpl)) {
            s.folder = tmpl;
            s.ca_file = s.folder + "/ca.pem";
            FILE *f = fopen(s.ca_file.c_str(), "w");
            if (f) {
                PEM_write_X509(f, s.ca);
                fclose(f);
            }
            // Registered after s was constructed, so at exit it runs before the destructor of s
            // and can still read the paths.
            atexit(remove_certs);
        }
    });
    return s;
}

void remove_certs() {
    cert_set &s = certs();
    // rmdir removes only an empty folder, so the file goes first.
    unlink(s.ca_file.c_str());
    rmdir(s.folder.c_str());
}

// One accepted connection, plain or TLS.
struct conn {
    int fd;
    SSL *ssl;

    // Repeats until all bytes are out, since one send may take only part of them. Empty data
    // succeeds without a write.
    bool send_all(const std::string &data) {
        size_t off = 0;
        while (off < data.size()) {
            int n;
            if (ssl)
                n = SSL_write(ssl, data.data() + off, (int)(data.size() - off));
            else
                n = (int)send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += (size_t)n;
        }
        return true;
    }

    // For both kinds of connection a result of 0 or less means that nothing more can be read;
    // callers test just that.
    int recv_some(char *buf, int cap) {
        if (ssl) return SSL_read(ssl, buf, cap);
        return (int)recv(fd, buf, (size_t)cap, 0);
    }
};

}  // namespace

// The pointer stays valid because the string is static and is set only once. It is empty when the
// temporary folder could not be made.
const char *test_ca_file() { return certs().ca_file.c_str(); }

struct test_server::impl {
    int listen_fd = -1;
    // The byte that stop() writes is never read, so the read end stays readable and wakes every
    // thread that polls it, now or later.
    int stop_pipe[2] = {-1, -1};
    SSL_CTX *ctx = nullptr;
    std::thread acceptor;
    std::mutex lock;
    std::map<std::string, test_reply> routes;
    std::function<test_reply(const test_request &)> handler;
    std::vector<test_request> seen;
    std::vector<std::thread> workers;

    // Waits until the peer hangs up or the server stops.
    void wait_for_end(int fd) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        char sink[4096];
        for (;;) {
            if (poll(p, 2, -1) < 0 && errno != EINTR) return;
            if (p[1].revents) return;
            if (p[0].revents) {
                // Input is read and dropped, as unread bytes would make poll return at once each
                // time. Under TLS these are raw records, which need no decoding here.
                ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
            }
        }
    }

    // False when the peer ends early, the head grows past the limit or the request line lacks two
    // separate spaces; serve() then closes without logging or answering.
    bool read_request(conn &c, test_request &req) {
        std::string data;
        char buf[4096];
        size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            int n = c.recv_some(buf, sizeof buf);
            // The limit is 1048576 bytes, tested before appending, so data can pass it by one
            // buffer at most.
            if (n <= 0 || data.size() > (1u << 20)) return false;
            data.append(buf, (size_t)n);
        }
        size_t line_end = data.find("\r\n");
        std::string line = data.substr(0, line_end);
        // The target lies between the first and the last space: "GET /a?b=1 HTTP/1.1" has them at
        // 3 and 10, which gives the 6 characters "/a?b=1".
        size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
        if (sp1 == std::string::npos || sp2 <= sp1) return false;
        req.method = line.substr(0, sp1);
        req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        // The + 2 keeps the line end of the last header, so the find in the loop below succeeds
        // for each line. Without headers the length comes to 0.
        req.head = data.substr(line_end + 2, head_end + 2 - (line_end + 2));
        req.body = data.substr(head_end + 4);
        size_t length = 0;
        size_t at = 0;
        while (at < req.head.size()) {
            size_t e = req.head.find("\r\n", at);
            std::string h = req.head.substr(at, e - at);
            // 15 is the length of "Content-Length:", and strtoul skips the blank after it. Without
            // this header the length stays 0 and no more body is awaited.
            if (strncasecmp(h.c_str(), "Content-Length:", 15) == 0) length = strtoul(h.c_str() + 15, nullptr, 10);
            at = e + 2;
        }
        while (req.body.size() < length) {
            int n = c.recv_some(buf, sizeof buf);
            if (n <= 0) return false;
            req.body.append(buf, (size_t)n);
        }
        return true;
    }

    void serve(int fd) {
        conn c{fd, nullptr};
        if (ctx) {
            c.ssl = SSL_new(ctx);
            SSL_set_fd(c.ssl, fd);
            // A client that refuses the certificate ends here, so its connection leaves no entry
            // in the request log.
            if (SSL_accept(c.ssl) != 1) {
                SSL_free(c.ssl);
                close(fd);
                return;
            }
        }
        test_request req;
        if (read_request(c, req)) {
            test_reply reply;
            std::function<test_reply(const test_request &)> fn;
            {
                // Handler and route are copied under the lock and used after it is released, so a
                // slow handler holds up no other worker, and a handler may itself call route() or
                // requests().
                std::lock_guard<std::mutex> hold(lock);
                seen.push_back(req);
                fn = handler;
                auto it = routes.find(req.target);
                if (it != routes.end()) {
                    reply = it->second;
                } else {
                    reply.status = 404;
                    reply.body = "{\"message\":\"Not Found\"}";
                }
            }
            // A handler wins over the routes, and over the 404 as well.
            if (fn) reply = fn(req);
            answer(c, reply);
        }
        // SSL_free leaves a descriptor given by SSL_set_fd open, so it is closed separately.
        if (c.ssl) SSL_free(c.ssl);
        close(fd);
    }

    void answer(conn &c, const test_reply &r) {
        // Polling the stop pipe instead of sleeping lets stop() end the delay early.
        if (r.delay_ms > 0) {
            pollfd p{stop_pipe[0], POLLIN, 0};
            poll(&p, 1, r.delay_ms);
        }
        if (r.delivery == TEST_NO_ANSWER) {
            wait_for_end(c.fd);
            return;
        }
        char status[64];
        snprintf(status, sizeof status, "HTTP/1.1 %d Test\r\n", r.status);
        std::string head = status;
        head += r.headers;
        // States the full body size even when only a part is sent: with a body of 10 bytes and
        // part 4 the client is told 10 and can see that 6 are lacking.
        if (r.content_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (r.delivery == TEST_WHOLE) {
            if (c.send_all(head + r.body) && c.ssl) SSL_shutdown(c.ssl);
            return;
        }
        // substr stops at the end of the body, so a larger part sends all of it; part 0 sends the
        // header alone.
        c.send_all(head + r.body.substr(0, r.part));
        if (r.delivery == TEST_STALL) {
            wait_for_end(c.fd);
        } else if (r.delivery == TEST_CUT) {
            if (c.ssl) SSL_shutdown(c.ssl);
            // Ends only the sending side. The wait then drains what the client still sends, since
            // closing with unread input can turn the clean end into a reset.
            shutdown(c.fd, SHUT_WR);
            wait_for_end(c.fd);
        } else {
            // Give the client time to read what was sent: a reset drops data
            // still unread at its end.
            pollfd p{stop_pipe[0], POLLIN, 0};
            poll(&p, 1, 300);
            // A zero linger time makes close() send a reset.
            linger lg{1, 0};
            // Takes effect at the close() in serve().
            setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
    }

    void accept_loop() {
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        for (;;) {
            if (poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (p[1].revents) return;
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            // A client may be gone between poll and accept; the loop just polls again.
            if (fd < 0) continue;
            std::lock_guard<std::mutex> hold(lock);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }
};

bool test_server::start(bool use_tls, test_cert cert) {
    // A second start() begins afresh: the old routes, handler and log go with the old impl, and
    // new ones can be set only after this call.
    stop();
    // SSL_write has no counterpart to MSG_NOSIGNAL, so without this a client that hangs up could
    // end the test process. It holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    p = new impl;
    tls = use_tls;
    if (tls) {
        cert_set &s = certs();
        p->ctx = SSL_CTX_new(TLS_server_method());
        X509 *x = cert == TEST_CERT_TRUSTED ? s.trusted : cert == TEST_CERT_OTHER_HOST ? s.other_host : s.self_signed;
        SSL_CTX_use_certificate(p->ctx, x);
        SSL_CTX_use_PrivateKey(p->ctx, s.key);
        // add1 takes a reference of its own, so freeing the context leaves the shared CA alive.
        if (cert != TEST_CERT_SELF_SIGNED) SSL_CTX_add1_chain_cert(p->ctx, s.ca);
    }
    p->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // Port 0 lets the system choose; getsockname then puts the chosen port into a. On a failure
    // stop() closes just what was opened, as the rest is still -1.
    if (p->listen_fd < 0 || bind(p->listen_fd, (sockaddr *)&a, sizeof a) != 0 || listen(p->listen_fd, 64) != 0 ||
        getsockname(p->listen_fd, (sockaddr *)&a, &len) != 0 || pipe2(p->stop_pipe, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    port = ntohs(a.sin_port);
    // Started last, once the descriptors and the context it uses are set.
    p->acceptor = std::thread([this] { p->accept_loop(); });
    return true;
}

void test_server::stop() {
    if (!p) return;
    if (p->stop_pipe[1] >= 0) {
        char b = 1;
        ssize_t n = write(p->stop_pipe[1], &b, 1);
        (void)n;
    }
    // Once the acceptor has ended, no worker can be added to the list.
    if (p->acceptor.joinable()) p->acceptor.join();
    std::vector<std::thread> workers;
    {
        // The list is swapped out so that the joins run without the lock, which a worker may still
        // need to log its request.
        std::lock_guard<std::mutex> hold(p->lock);
        workers.swap(p->workers);
    }
    for (auto &t : workers) t.join();
    if (p->listen_fd >= 0) close(p->listen_fd);
    for (int fd : p->stop_pipe)
        if (fd >= 0) close(fd);
    if (p->ctx) SSL_CTX_free(p->ctx);
    delete p;
    p = nullptr;
}

void test_server::route(const std::string &target, const test_reply &reply) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->routes[target] = reply;
}

void test_server::handle(std::function<test_reply(const test_request &)> fn) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->handler = std::move(fn);
}

std::string test_server::origin() const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
}

std::vector<test_request> test_server::requests() {
    std::lock_guard<std::mutex> hold(p->lock);
    return p->seen;
}
