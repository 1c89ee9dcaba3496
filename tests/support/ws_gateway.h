#pragma once

// Real WebSocket peers for tests, all on 127.0.0.1:
//  - WsGateway: websockify (the WebSocket-to-TCP gateway) in front of a local TCP port, plain or
//    with a test certificate for wss://;
//  - WsPeer: an independent RFC 6455 server (tests/support/ws_peer.py, python3-websockets) whose
//    behaviour is picked by the request path;
//  - test certificates made at run time with the openssl command.
// Child processes are watched by a small shell loop that ends them when the object goes away or
// the test program dies.

#include "support/temp_dir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

// A CA and a server certificate signed by it (PEM files).
struct TestCertificate {
    std::string ca_file;   // trust this (WebSocket::set_ca_file)
    std::string cert_file; // the server's certificate
    std::string key_file;  // its private key
};

// Makes a CA and a server certificate whose subjectAltName is san (e.g.
// "DNS:localhost,IP:127.0.0.1") in dir. false with *error when openssl fails.
bool make_test_certificate(const std::string& dir, const std::string& san, TestCertificate* out, std::string* error);

// The process-wide certificate for "localhost" and 127.0.0.1, made on first use. Empty file
// names (and a test failure) when it cannot be made.
const TestCertificate& test_certificate();

// A child process run under a watcher: stopped (with its whole process group) by stop(), by the
// destructor, or when the test program is gone. Its standard output and error go to a file.
class SupervisedProcess {
  public:
    SupervisedProcess();
    ~SupervisedProcess();
    SupervisedProcess(const SupervisedProcess&) = delete;
    SupervisedProcess& operator=(const SupervisedProcess&) = delete;

    // argv[0] is the program's path. false with *error when it cannot be started.
    bool start(const std::vector<std::string>& argv, std::string* error);
    bool running() const;
    void stop();
    std::string output() const;                                       // what the child printed so far
    const std::filesystem::path& dir() const { return dir_->path(); } // a folder for its files

  private:
    std::unique_ptr<TempDir> dir_; // stop flag, output file and the child's own files
    int watcher_pid_ = 0;          // the watching shell; 0 when not started
};

class WsGateway {
  public:
    WsGateway() = default;
    ~WsGateway(); // stops the gateway
    WsGateway(const WsGateway&) = delete;
    WsGateway& operator=(const WsGateway&) = delete;

    // Starts websockify on a free 127.0.0.1 port, forwarding each connection to
    // 127.0.0.1:target_port, and waits until it accepts connections. With use_tls it serves
    // wss:// only, with test_certificate() (trust ca_file()). Returns "ws://127.0.0.1:P" or
    // "wss://127.0.0.1:P"; an empty string on failure, with error() saying why.
    std::string start(uint16_t target_port, bool use_tls);
    // The same with a certificate of the caller's (wss://).
    std::string start_with_certificate(uint16_t target_port, const TestCertificate& cert);
    void stop();

    uint16_t port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; } // empty for ws://
    const std::string& error() const { return error_; }
    std::string log() const { return process_.output(); }

  private:
    std::string launch(uint16_t target_port, const TestCertificate* cert);

    SupervisedProcess process_;
    uint16_t port_ = 0;   // where the gateway listens; 0 when not running
    std::string ca_file_; // CA of the served certificate (wss:// only)
    std::string error_;   // why start failed
};

class WsPeer {
  public:
    WsPeer() = default;
    ~WsPeer() = default;
    WsPeer(const WsPeer&) = delete;
    WsPeer& operator=(const WsPeer&) = delete;

    // Starts the peer and waits until it listens. false with error() on failure.
    bool start();
    // "ws://127.0.0.1:P" + path, e.g. url("/echo"); the scenarios are listed in ws_peer.py.
    std::string url(const std::string& path) const;
    // The lines the peer noted so far.
    std::vector<std::string> events() const;
    // Waits (bounded) until the peer noted this exact line.
    bool wait_for_event(const std::string& line, int timeout_ms = 10000) const;
    const std::string& error() const { return error_; }
    std::string log() const { return process_.output(); }

  private:
    SupervisedProcess process_;
    uint16_t port_ = 0; // where the peer listens
    std::string error_; // why start failed
};

} // namespace test_support
