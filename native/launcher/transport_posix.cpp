// The backend connection on POSIX: a Unix-domain stream socket.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/settings.h"
#include "launcher/transport.h"
#include "launcher/transport_os.h"
#include "launcher/transport_posix.h"
#include "launcher/unique_fd.h"

namespace velmor {

bool unix_address(std::string_view path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

namespace {

// Room for the events a page produces while the backend is busy: the kernel
// charges each queued line a few hundred bytes of bookkeeping on top of its
// text, so the default buffer fills after a few hundred page calls, and
// from then on lines wait in the writer's own queue. The kernel caps the
// request at net.core.wmem_max.
constexpr int kSendBuffer = 4 << 20;

void widen_send_buffer(int fd) {
  int size = kSendBuffer;
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) return;
  socklen_t len = sizeof size;
  // The kernel reports twice what it granted.
  if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0 && size / 2 < kSendBuffer)
    debug_log("launcher: send buffer limited to %d bytes (net.core.wmem_max)\n", size / 2);
}

}  // namespace

int connect_backend(const char* path, int attempts, int delay_ms) {
  sockaddr_un addr;
  if (!unix_address(path, addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int err = 0;
  for (int i = 0; i < attempts; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // The path may lead (through a link, say) to a socket that another
      // user serves: it gets no greeting and no token, and it will not go
      // away by trying again.
      if (!same_user_peer(fd.get())) {
        errno = EACCES;
        return -1;
      }
      widen_send_buffer(fd.get());
      return fd.release();
    }
    err = errno;  // why this attempt failed, for the caller's message
    if (i + 1 < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  }
  errno = err;
  return -1;
}

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool same_user_peer(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.pid != 0 && cred.uid == ::getuid();
}

void pipelock(std::string_view path_view) {
  std::string path(path_view);
  auto fail = [&](int err) { std::fprintf(stderr, "launcher: PIPELOCK %s failed (%lu)\n", path.c_str(), static_cast<unsigned long>(err)); };
  // Check and change the same inode: open the path itself (not a symlink's
  // target) and chmod through the descriptor's /proc entry.
  UniqueFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return fail(errno);
  if (!S_ISSOCK(st.st_mode)) return fail(ENOTSOCK);
  if (st.st_uid != ::getuid()) return fail(EACCES);
  std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
  if (::chmod(proc.c_str(), 0600) != 0) fail(errno);
}

namespace os {

std::ptrdiff_t send_now(int fd, const Chunk* chunks, std::size_t count) {
  // The chunks' layout is not iovec's: copy the few a line has.
  constexpr std::size_t kGather = 64;
  iovec v[kGather];
  const std::size_t n = count < kGather ? count : kGather;
  for (std::size_t i = 0; i < n; ++i) v[i] = {const_cast<char*>(chunks[i].data), chunks[i].size};
  for (;;) {
    ssize_t w;
    if (n == 1) {
      w = ::send(fd, v[0].iov_base, v[0].iov_len, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      msghdr msg{};
      msg.msg_iov = v;
      msg.msg_iovlen = n;
      w = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (w >= 0) return w;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kGone;
  }
}

void wait_writable(int fd, int timeout_ms) {
  pollfd p{fd, POLLOUT, 0};
  ::poll(&p, 1, timeout_ms);
}

std::ptrdiff_t read_now(int fd, char* buf, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(fd, buf, size, MSG_DONTWAIT);
    if (n < 0 && errno == ENOTSOCK) n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kWouldBlock;
  return n < 0 ? 0 : n;
}

}  // namespace os

}  // namespace velmor
