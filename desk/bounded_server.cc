#include "desk/bounded_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace t726 {
namespace {

thread_local HeadRefusal refusal = HeadRefusal::kNone;

using Clock = std::chrono::steady_clock;

int Milliseconds(Clock::duration d) {
  return int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

// Waits up to `ms` for `events` on `fd`: true when they came (or the peer
// hung up, which a read then sees).
bool Await(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

void Address(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  if (got != 0) return;
  char host[NI_MAXHOST], service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host;
  port = std::atoi(service);
}

// One connection, read through a buffer of its own (so a request sent
// right behind another is kept), counting what each request's head takes.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(int fd, const HeadBounds& bounds, Clock::duration read_wait, Clock::duration write_wait)
      : fd_(fd), bounds_(bounds), read_wait_(read_wait), write_wait_(write_wait) {}

  // Waits up to `wait` for the next request, looking every 100 ms whether
  // the server is stopping; false when none came.
  bool AwaitRequest(Clock::duration wait, const std::atomic<socket_t>& listening) {
    if (start_ < end_) return true;
    const Clock::time_point until = Clock::now() + wait;
    while (listening != INVALID_SOCKET) {
      const Clock::duration left = until - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      if (Await(fd_, POLLIN, std::min(100, Milliseconds(left)))) return true;
    }
    return false;
  }

  void BeginRequest() {
    refusal = HeadRefusal::kNone;
    line_ended_ = false;
    line_bytes_ = header_bytes_ = header_lines_ = 0;
    deadline_ = Clock::now() + bounds_.time;
  }

  bool is_readable() const override { return start_ < end_ || Await(fd_, POLLIN, Left()); }
  bool is_writable() const override { return Await(fd_, POLLOUT, Milliseconds(write_wait_)); }

  ssize_t read(char* ptr, size_t size) override {
    if (refusal != HeadRefusal::kNone) return -1;
    if (start_ == end_) {
      if (Clock::now() >= deadline_ || !Await(fd_, POLLIN, Left())) {
        refusal = HeadRefusal::kTooSlow;
        return -1;
      }
      ssize_t n;
      do n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      start_ = 0;
      end_ = size_t(n);
    }
    size = std::min(size, end_ - start_);
    for (size_t i = 0; i < size; ++i) {
      const char c = buffer_[start_ + i];
      if (!line_ended_) {
        line_ended_ = c == '\n';
        if (++line_bytes_ > bounds_.line_bytes) return Refuse();
      } else {
        // The line end of the blank line that ends the head is allowed
        // beyond the header bounds.
        if (++header_bytes_ > bounds_.header_bytes + 2) return Refuse();
        if (c == '\n' && ++header_lines_ > bounds_.header_lines + 1) return Refuse();
      }
    }
    std::memcpy(ptr, buffer_ + start_, size);
    start_ += size;
    return ssize_t(size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  // The wait for more of the head: the read time-out, but never past the
  // head's own deadline.
  int Left() const { return std::min(Milliseconds(read_wait_), Milliseconds(deadline_ - Clock::now())); }
  ssize_t Refuse() {
    refusal = HeadRefusal::kTooLarge;
    return -1;
  }

  int fd_;
  const HeadBounds& bounds_;
  Clock::duration read_wait_, write_wait_;
  char buffer_[4096];
  size_t start_ = 0, end_ = 0;
  bool line_ended_ = false;
  size_t line_bytes_ = 0, header_bytes_ = 0, header_lines_ = 0;
  Clock::time_point deadline_ = Clock::now();
};

}  // namespace

HeadRefusal BoundedServer::Refusal() { return refusal; }

bool BoundedServer::process_and_close_socket(socket_t sock) {
  using std::chrono::microseconds;
  using std::chrono::seconds;
  BoundedStream stream(sock, bounds_, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                       seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
  bool ok = false;
  for (size_t left = keep_alive_max_count_;
       left > 0 && svr_sock_ != INVALID_SOCKET && stream.AwaitRequest(seconds(keep_alive_timeout_sec_), svr_sock_);
       --left) {
    stream.BeginRequest();
    if (on_request_start) on_request_start();
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    // A head cut short leaves the rest of it unread: nothing after it on
    // this connection can be read as a request.
    if (!ok || closed || refusal != HeadRefusal::kNone) break;
  }
  refusal = HeadRefusal::kNone;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace t726
