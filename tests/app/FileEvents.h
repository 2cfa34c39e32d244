#pragma once
// FileEvents: what the kernel saw happen to the files of one folder (inotify), counted
// per file name: opens, files created, and files renamed into place. Each open is
// followed by its close before the next open of the same file, so the kernel never
// merges two opens into one event.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

class FileEvents {
 public:
  struct Counts {
    int opens = 0;
    int created = 0;
    int renamedInto = 0;
  };

  explicit FileEvents(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0)
      ok_ = ::inotify_add_watch(fd_, folder.c_str(),
                                IN_OPEN | IN_CLOSE | IN_CREATE | IN_MOVED_TO) >= 0;
  }
  ~FileEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  bool Ok() const { return ok_; }

  // Every event since the last Take, counted per file name; the counts start over.
  std::map<std::string, Counts> Take() {
    std::map<std::string, Counts> out;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0) {
          Counts& c = out[e->name];
          if (e->mask & IN_OPEN) ++c.opens;
          if (e->mask & IN_CREATE) ++c.created;
          if (e->mask & IN_MOVED_TO) ++c.renamedInto;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return out;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};
