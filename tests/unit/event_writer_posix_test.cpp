// The event writer against a backend that stops reading: the writing thread
// never waits, and every line arrives whole and in order once it reads.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "launcher/transport.h"

namespace velmor {
namespace {

TEST(EventWriter, QueuesForABackendThatIsNotReadingAndKeepsLinesWholeAndInOrder) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int small = 4096;  // the kernel's floor; full after a few lines
  ASSERT_EQ(::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  set_backend_fd(sv[0]);

  constexpr int kLines = 20000;
  std::string payload(100, 'x');
  // Nothing is read until every line has been handed over: a writer that
  // waited for the reader would never get past this loop.
  for (int i = 0; i < kLines; ++i) send_event({"CALL ", std::to_string(i), " ", payload});

  std::string got;
  char buf[65536];
  std::size_t lines = 0;
  while (lines < kLines) {
    ssize_t n = ::read(sv[1], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
    lines = static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n'));
  }
  EXPECT_TRUE(drain_events(1000));
  std::size_t pos = 0;
  for (int i = 0; i < kLines; ++i) {
    std::size_t lf = got.find('\n', pos);
    ASSERT_NE(lf, std::string::npos);
    ASSERT_EQ(got.substr(pos, lf - pos), "CALL " + std::to_string(i) + " " + payload) << "line " << i;
    pos = lf + 1;
  }
  EXPECT_EQ(pos, got.size());

  set_backend_fd(-1);
  ::close(sv[0]);
  ::close(sv[1]);
}

// What the socket holds right now.
std::string available(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

TEST(EventWriter, BatchedLinesWaitForTheFlushAndGoBeforeAnotherThreadsLine) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  set_backend_fd(sv[0]);
  batch_events_of_this_thread();
  send_event("CALL a1 []");
  send_event({"CALL ", "a2", " []"});
  EXPECT_EQ(available(sv[1]), "");
  std::thread([] { send_event("GOT b {}"); }).join();
  EXPECT_EQ(available(sv[1]), "CALL a1 []\nCALL a2 []\nGOT b {}\n");
  send_event("CALL a3 []");
  flush_batched_events();
  EXPECT_EQ(available(sv[1]), "CALL a3 []\n");
  batch_events_of_this_thread(false);
  set_backend_fd(-1);
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace velmor
