// A small HTTP/1.1 server on loopback for the web-content tests: routes by
// path, redirects, bodies with and without a length, and slow bodies sent
// in pieces. One thread per connection; every response closes it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

// Serves canned or computed responses to browser requests from inside the test process. The
// constructor takes a free loopback port and starts an acceptor thread, which hands each
// connection to a worker that reads the request head, looks the path up, calls the handler and
// writes the answer. Routes, the log of paths and the worker list are shared between threads and
// guarded by one mutex; a stop flag ends the acceptor and cuts slow bodies short. Handlers are
// looked up per request, so routes can be added while the server runs, and a path without one gets
// a 404.
struct HttpRequest {
  std::string method, path, query;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool send_length = true;     // false: the end of the body is the end of the connection
  std::size_t piece = 0;       // non-zero: the body goes in pieces of this size...
  int piece_delay_ms = 0;      // ...this far apart

  static HttpResponse html(std::string body) {
    HttpResponse r;
    r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    r.body = std::move(body);
    return r;
  }
  static HttpResponse redirect(std::string to) {
    HttpResponse r;
    r.status = 302;
    r.reason = "Found";
    r.headers.emplace_back("Location", std::move(to));
    return r;
  }
};

class HttpServer {
 public:
  using Route = std::function<HttpResponse(const HttpRequest&)>;

  HttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the kernel picks a free one; getsockname below reads back which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Started last: url() and the accept loop need the socket listening and the port known.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~HttpServer() {
    stop_ = true;
    // Joined first: after this no thread adds to workers_, so the loop below can walk it without
    // the lock. Taking the lock there would deadlock with a worker waiting for it in serve().
    acceptor_.join();
    ::close(fd_);
    for (auto& t : workers_) t.join();
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void route(std::string path, Route r) {
    std::lock_guard lock(mu_);
    routes_[std::move(path)] = std::move(r);
  }
  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // The paths asked for so far, in order.
  std::vector<std::string> requested() const {
    std::lock_guard lock(mu_);
    return requested_;
  }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms timeout is what lets the loop notice stop_ when no client connects.
      if (::poll(&p, 1, 100) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lock(mu_);
      // The worker owns the descriptor from here and closes it at the end of serve().
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  // Parses the head only; a request body is ignored. False when the peer closes or fails before
  // the blank line, or when the request line lacks two separate spaces.
  static bool read_request(int c, HttpRequest& req) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t eol = in.find("\r\n");
    std::string first = in.substr(0, eol);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is "/a?b=1", the path
    // "/a" and the query "b=1".
    std::size_t s1 = first.find(' '), s2 = first.rfind(' ');
    if (s1 == std::string::npos || s2 <= s1) return false;
    req.method = first.substr(0, s1);
    std::string target = first.substr(s1 + 1, s2 - s1 - 1);
    std::size_t q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    std::size_t pos = eol + 2;
    while (true) {
      std::size_t e = in.find("\r\n", pos);
      // An empty line, where the next CRLF starts right at pos, ends the headers.
      if (e == std::string::npos || e == pos) break;
      std::string line = in.substr(pos, e - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::size_t v = line.find_first_not_of(' ', colon + 1);
        req.headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      pos = e + 2;
    }
    return true;
  }

  static bool send_all(int c, std::string_view s) {
    while (!s.empty()) {
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
      // error return instead of a SIGPIPE that would kill the test process.
      ssize_t n = ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void serve(int c) {
    HttpRequest req;
    if (read_request(c, req)) {
      Route route;
      {
        // The handler is copied out and called after the lock is released, so a slow one does not
        // hold up other connections and one may call route() itself. Handlers can run on several
        // threads at once.
        std::lock_guard lock(mu_);
        requested_.push_back(req.path);
        auto it = routes_.find(req.path);
        if (it != routes_.end()) route = it->second;
      }
      HttpResponse r;
      if (route) {
        r = route(req);
      } else {
        r.status = 404;
        r.reason = "Not Found";
        r.body = "not found";
      }
      std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\nConnection: close\r\n";
      for (auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
      if (r.send_length) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      head += "\r\n";
      if (send_all(c, head) && req.method != "HEAD") {
        std::string_view body = r.body;
        // A 10-byte body with piece 4 goes out as 4, 4 and 2 bytes with two pauses; piece 0 sends
        // it in one go.
        std::size_t piece = r.piece ? r.piece : body.size();
        while (!body.empty() && !stop_) {
          std::size_t n = std::min(piece, body.size());
          if (!send_all(c, body.substr(0, n))) break;
          body.remove_prefix(n);
          if (!body.empty() && r.piece_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(r.piece_delay_ms));
        }
      }
    }
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requested_;
};

}  // namespace e2e
