/*
 * Keeps one program instance per folder with an fcntl write lock on a lock file. When the folder
 * cannot be written to, the lock file moves to a runtime folder. The descriptor stays open in fd_
 * for the object's lifetime, since closing it releases the lock. Holder lets another process find
 * the pid that holds the lock in either location.
 */
#include "service/InstanceLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

InstanceLock::~InstanceLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLock::FallbackLockFile(const std::string& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR is used only when it is an absolute path; otherwise /tmp.
  const std::string dir = runtime && *runtime == '/' ? runtime : "/tmp";
  char name[64];
  // The folder's hash is written as 16 zero-padded hex digits.
  std::snprintf(name, sizeof name, "/xapvynCID-%016zx.lock", std::hash<std::string>{}(folder));
  return dir + name;
}

InstanceLock::Result InstanceLock::Take(const std::string& folder) {
  Result r;
  // A second Take on a holding object reports success without reopening.
  if (fd_ >= 0) {
    r.taken = true;
    return r;
  }
  std::error_code ec;
  // Errors here are ignored; the open below reports any real failure.
  std::filesystem::create_directories(folder, ec);
  std::string path = LockFile(folder);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    // A folder the program may read but not write still gets one instance: the
    // lock then lives in the runtime folder, named after the program folder.
    path = FallbackLockFile(folder);
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd < 0) {
    r.error = "cannot open " + path + ": " + std::strerror(errno);
    return r;
  }
  // Zero start and length cover the whole file, however long it grows.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    const int err = errno;
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    if ((err == EACCES || err == EAGAIN) && ::fcntl(fd, F_GETLK, &held) == 0 &&
        held.l_type != F_UNLCK) {
      // F_GETLK names the process whose lock conflicts.
      r.holder = held.l_pid;
      r.error = "held by process " + std::to_string(held.l_pid);
    } else {
      r.error = "cannot lock " + path + ": " + std::strerror(err);
    }
    ::close(fd);
    return r;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // The id in the file is for people; the lock itself names the holder.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) r.error.clear();
  fd_ = fd;
  r.taken = true;
  return r;
}

pid_t InstanceLock::Holder(const std::string& folder) {
  // Take may have used either path, so both are checked; the result is 0 when neither is locked.
  // F_GETLK never reports the calling process's own lock.
  for (const std::string& path : {LockFile(folder), FallbackLockFile(folder)}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_GETLK, &held) == 0 && held.l_type != F_UNLCK;
    ::close(fd);
    if (locked) return held.l_pid;
  }
  return 0;
}
