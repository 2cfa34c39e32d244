/*
 * Wraps POSIX calls so each helper returns a HostStatus whose location names the failing step and
 * whose description and code come from errno. Reading goes through OpenRegularFile, which checks
 * the opened descriptor itself, and ReadWholeFile then reads it in 16 KiB chunks. Writing goes
 * through WriteAll. WriteFileAtomic builds on it with a temporary file, fsync and rename, while
 * AppendToExistingFile writes in place. Every descriptor opened here is closed before its helper
 * returns, except the one OpenRegularFile hands to its caller on success.
 */
#include "host/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// errno is copied first, because the calls that build the status may overwrite it.
HostStatus Errno(int location) {
  const int code = errno;
  return HostStatus::Fail(location, std::strerror(code), code);
}

// write may take fewer bytes than asked, so the loop drops what was written and retries the rest,
// repeating a call interrupted by EINTR; on false errno is left set for the caller's Errno.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

HostStatus OpenRegularFile(const std::string& path, std::uintmax_t limit, int& fd) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer; it is cleared again once the file
  // is known to be regular.
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Errno(1);
  struct stat st {};
  HostStatus refused;
  // The checks run on the open descriptor, not the path, so the file checked is the file that is
  // read.
  if (::fstat(fd, &st) != 0)
    refused = Errno(1);
  else if (S_ISDIR(st.st_mode))
    refused = HostStatus::Fail(1, std::strerror(EISDIR), EISDIR);
  else if (!S_ISREG(st.st_mode))
    refused = HostStatus::Fail(1, path + " is not a regular file", EINVAL);
  else if (static_cast<std::uintmax_t>(st.st_size) > limit)
    refused =
        HostStatus::Fail(1, path + " is larger than " + std::to_string(limit) + " bytes", EFBIG);
  // On any refusal the descriptor is closed and fd is set back to -1, so the caller owns a
  // descriptor only on success.
  if (!refused) {
    ::close(fd);
    fd = -1;
    return refused;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {};
}

HostStatus ReadWholeFile(const std::string& path, std::string& out, std::uintmax_t limit) {
  out.clear();
  int fd = -1;
  if (HostStatus opened = OpenRegularFile(path, limit, fd); !opened) return opened;
  struct stat st {};
  // The size is only a reservation hint; the loop reads until end of file whatever it says.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      HostStatus status = Errno(2);
      ::close(fd);
      return status;
    }
    out.append(buf, static_cast<std::size_t>(n));
    // A file that grows while it is read is cut where the limit says.
    if (out.size() > limit) {
      ::close(fd);
      // out is emptied so that a refused file never leaves partial bytes for the caller.
      out.clear();
      return HostStatus::Fail(2, path + " is larger than " + std::to_string(limit) + " bytes",
                              EFBIG);
    }
  }
  ::close(fd);
  return {};
}

HostStatus WriteFileAtomic(const std::string& givenPath, std::string_view bytes) {
  // A symbolic link stays a link: the file it points to is the one replaced.
  std::string path = givenPath;
  struct stat st {};
  // lstat sees the link itself and realpath resolves it; if realpath fails, the given path is used
  // as it is.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      ::free(real);
    }
  }
  // The temporary file sits beside the resolved target, so the rename stays in the same folder.
  const std::string temp = path + ".tmp";
  // O_TRUNC discards a leftover temporary file from an earlier failed write, and O_NOFOLLOW makes
  // open fail if the temporary name is itself a link.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Errno(kWriteCreateTemp);

  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);

  HostStatus status;
  if (!WriteAll(fd, bytes)) {
    status = Errno(kWriteBytes);
  } else if (::fsync(fd) != 0) {
    status = Errno(kWriteSync);
  }
  // A close failure counts only when nothing failed before, so the first error is the one
  // returned.
  if (::close(fd) != 0 && status.ok) status = Errno(kWriteBytes);
  // Without a directory sync a power cut may undo the rename, which brings back
  // the complete old file: never a half one.
  if (status.ok && ::rename(temp.c_str(), path.c_str()) != 0) status = Errno(kWriteRename);
  // The temporary file is removed on every failure after its creation, including a failed rename.
  if (!status.ok) ::unlink(temp.c_str());
  return status;
}

// There is no O_CREAT, so a missing file fails at location 1 with ENOENT.
HostStatus AppendToExistingFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return Errno(1);
  HostStatus status;
  if (!WriteAll(fd, bytes)) status = Errno(2);
  if (::close(fd) != 0 && status.ok) status = Errno(2);
  return status;
}

HostStatus FileModifiedTime(const std::string& path, std::chrono::system_clock::time_point& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Errno(1);
  // Seconds and nanoseconds are summed and cast to the clock's duration, which truncates anything
  // finer than one tick.
  out = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return {};
}
