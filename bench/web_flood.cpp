// The web page under a hostile client (a plain program: it prints its own figures).
//  1. Page loads from other clients (127.0.0.2 ...) while one address (127.0.0.1) holds
//     200 live-update streams that it never reads and 200 requests it never finishes:
//     success rate and median / 99th percentile load time. Once with the hostile client
//     opening its connections one time, once with it opening every refused or closed one
//     again every 100 ms. Goal: 100 %, median under 100 ms on loopback.
//  2. Wrong passwords from one address on 8 connections at once for 5 s: answers per second.
// A page load is what the browser fetches: /, /app.js, /app.css, /api/calls?limit=50,
// /api/status and the first event of /api/events, one after another; it succeeds when each
// answers 200 within 5 s.
// Usage: web_flood [page loads per run, default 100]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "web/WebServer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A non-blocking connection from the loopback address `from`; -1 on failure.
int Open(const char* from, quint16 port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
       errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits for fd to be ready for events until deadline; false on timeout.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) == 1;
}

// One request; true when it was answered 200 (for a stream: its first event arrived).
bool Fetch(const char* from, quint16 port, const std::string& target, const std::string& extra,
           std::string* status = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  const int fd = Open(from, port);
  if (fd < 0) return false;
  const std::string req =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "Connection: close\r\n\r\n";
  bool ok = WaitReady(fd, POLLOUT, deadline) &&
            write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size());
  std::string in;
  char buf[65536];
  while (ok && WaitReady(fd, POLLIN, deadline)) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    if (target == "/api/events" && in.find("event: status") != std::string::npos) break;
  }
  close(fd);
  if (status) *status = in.substr(0, 12);
  return ok && in.rfind("HTTP/1.1 200", 0) == 0 &&
         (target != "/api/events" || in.find("event: status") != std::string::npos);
}

// The hostile client on 127.0.0.1: 200 streams it never reads, 200 requests never finished.
class Hostile {
 public:
  Hostile(quint16 port, bool reopen) : port_(port), reopen_(reopen) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Hostile() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  int Open() const { return open_; }
  long Opened() const { return opened_; }

 private:
  void Run() {
    fds_.assign(400, -1);
    std::vector<bool> sent(400, false);
    bool first = true;
    while (!stop_) {
      int open = 0;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        int& fd = fds_[i];
        if (fd >= 0) {
          // Closed by the server? (A refused stream gets its 503 first.)
          char buf[4096];
          const ssize_t n = recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
          const bool answered = n > 0 && (i >= 200 || std::strncmp(buf, "HTTP/1.1 503", 12) == 0);
          if (n == 0 || answered ||
              (n < 0 && errno != EAGAIN && errno != EINPROGRESS && errno != ENOTCONN)) {
            close(fd);
            fd = -1;
          }
        }
        if (fd < 0 && (first || reopen_)) {
          fd = ::Open("127.0.0.1", port_);
          sent[i] = false;
          ++opened_;
        }
        if (fd >= 0 && !sent[i]) {
          const char* req = i < 200 ? "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                    : "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
          sent[i] = send(fd, req, std::strlen(req), MSG_NOSIGNAL) > 0;
        }
        open += fd >= 0;
      }
      first = false;
      open_ = open;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  quint16 port_;
  bool reopen_;
  std::atomic<bool> stop_{false};
  std::atomic<int> open_{0};
  std::atomic<long> opened_{0};
  std::vector<int> fds_;
  std::thread thread_;
};

void RunLoop(const std::atomic<bool>& done) {
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void PageLoads(const char* title, quint16 port, int loads, const WebServer& server) {
  std::vector<double> ms;
  int ok = 0;
  std::atomic<bool> done{false};
  std::thread client([&] {
    const char* from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < loads; ++i) {
      const char* address = from[i % 4];
      const auto start = Clock::now();
      bool all = true;
      for (const char* target :
           {"/", "/app.js", "/app.css", "/api/calls?limit=50", "/api/status", "/api/events"})
        all = Fetch(address, port, target, {}) && all;
      if (all) {
        ++ok;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
    done = true;
  });
  RunLoop(done);
  client.join();
  std::printf(
      "%s: %d of %d page loads (%.0f %%), median %.1f ms, p99 %.1f ms; server holds %d "
      "connections, %d streams\n",
      title, ok, loads, 100.0 * ok / loads, Percentile(ms, 0.5), Percentile(ms, 0.99),
      server.ConnectionCount(), server.StreamCount());
}

void Settle(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::vector<StoredCall> SampleCalls(int limit) {
  std::vector<StoredCall> calls;
  for (int i = 0; i < limit; ++i) {
    StoredCall c;
    c.id = 1000 - i;
    c.time = std::chrono::system_clock::now() - std::chrono::minutes(i);
    c.number = "212555" + std::to_string(1000 + i);
    c.displayNumber = c.number;
    c.name = "John Smith " + std::to_string(i);
    c.namedBy = NamedBy::Phonebook;
    calls.push_back(c);
  }
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int loads = argc > 1 ? std::atoi(argv[1]) : 100;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  const auto calls = [](const CallQuery& query, QObject*, WebServer::CallsDone done) {
    done(SampleCalls(query.limit), true);
  };
  std::vector<std::string> log;
  WebServer server(
      {"127.0.0.1:0", "", ""}, calls, [] { return web::WebStatus{}; },
      [&](const std::string& line) { log.push_back(line); });
  if (!server.Start()) return 1;
  const quint16 port = server.Port();

  PageLoads("no hostile client", port, loads, server);
  {
    Hostile hostile(port, false);
    Settle(1500);
    PageLoads("200 idle streams + 200 half-sent requests from 127.0.0.1, opened once", port, loads,
              server);
  }
  Settle(500);
  {
    Hostile hostile(port, true);
    Settle(1500);
    PageLoads("the same, each refused or closed one opened again every 100 ms", port, loads,
              server);
    std::printf("  (the hostile client opened %ld connections)\n", hostile.Opened());
  }
  Settle(500);
  server.Stop();

  // 2. Password guessing.
  QTemporaryDir dir;
  const QString file = dir.filePath("pw");
  if (FILE* f = std::fopen(file.toLocal8Bit().constData(), "w")) {
    std::fputs("s3cret\n", f);
    std::fclose(f);
  }
  WebServer guarded(
      {"127.0.0.1:0", "ann", file.toStdString()}, calls, [] { return web::WebStatus{}; },
      [&](const std::string& line) { log.push_back(line); });
  if (!guarded.Start()) return 1;
  std::atomic<long> answered{0};
  std::atomic<bool> stop{false}, done{false};
  std::vector<std::thread> guessers;
  for (int t = 0; t < 8; ++t)
    guessers.emplace_back([&] {
      while (!stop) {
        std::string status;
        Fetch("127.0.0.1", guarded.Port(), "/api/calls", "Authorization: Basic YW5uOndyb25n\r\n",
              &status);
        if (status == "HTTP/1.1 401") ++answered;
      }
    });
  std::thread timer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(5));
    stop = true;
    for (auto& g : guessers) g.join();
    done = true;
  });
  RunLoop(done);
  timer.join();
  std::printf("wrong passwords from one address on 8 connections for 5 s: %ld answered (%.1f/s)\n",
              answered.load(), static_cast<double>(answered.load()) / 5.0);
  guarded.Stop();
  for (const std::string& line : log) std::printf("  log: %s\n", line.c_str());
  return 0;
}
