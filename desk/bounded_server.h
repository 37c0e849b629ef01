// The HTTP server with a bound on each request's head as it is read. The
// library's own reading keeps every header line it is sent until the blank
// line comes, however many there are and however slowly they trickle in, so
// a count checked after it is checked too late. Here each connection is
// read through a stream that counts the bytes and line ends the library
// takes and the time since the request's first byte: past a bound the
// stream gives no more, the library stops reading and the answer (431 or
// 408) is sent at once, and the connection is closed. The HTTP itself
// stays the library's; the stream only counts.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>

namespace t726 {

struct HeadBounds {
  size_t line_bytes = 8194;    // the request line with its line end
  size_t header_bytes = 16384;  // the header lines after it, their line ends included
  size_t header_lines = 64;     // header lines, the blank one that ends them not counted
  std::chrono::milliseconds time{5000};  // the whole head, from its first byte
};

// Why the head of the request being answered on this thread was cut short.
enum class HeadRefusal { kNone, kTooLarge, kTooSlow };

class BoundedServer : public httplib::Server {
 public:
  explicit BoundedServer(HeadBounds bounds) : bounds_(bounds) {}

  // Called on the answering thread when a request's first byte is there,
  // before the library reads it (also for one refused while being read).
  std::function<void()> on_request_start;

  // For the request being answered on the calling thread.
  static HeadRefusal Refusal();

 private:
  bool process_and_close_socket(socket_t sock) override;

  HeadBounds bounds_;
};

}  // namespace t726
