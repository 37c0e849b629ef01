// The desk: the register served read-only over HTTP, pages and their JSON
// twins, until asked to stop. Loopback only unless a token is asked of
// every request; only GET and HEAD; every request one line in the log;
// bounded threads, time-outs and request sizes, so no client can hold it.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "desk/desk_call.h"
#include "register/register.h"

namespace t726 {

inline constexpr char kDefaultListen[] = "127.0.0.1:8726";

struct DeskOptions {
  RegisterOptions reg;              // read_only is set by RunDesk
  std::string listen = kDefaultListen;  // ADDR:PORT or [ADDR]:PORT; port 0: any free one
  std::string token;                // empty: none asked (loopback only)
  std::vector<NumberRange> ranges;  // whose free capcodes the metrics count
  int threads = 16;                 // requests answered at once
  int read_timeout_ms = 5000;       // a client that sends nothing for this long is dropped
  int write_timeout_ms = 5000;
  int keep_alive_s = 2;             // an idle kept-alive connection is closed after this
  // One line each, without its line feed: the requests and the desk's notes.
  std::function<void(const std::string& line)> log;
  // Told once, when it listens: the address to open (with ?token= when one
  // is asked).
  std::function<void(const std::string& url)> ready;
  // Asked ten times a second; true ends the desk (Ctrl-C, SIGTERM).
  std::function<bool()> stop;
  std::function<std::time_t()> wall_time;  // empty: the system's time
};

enum class DeskResult {
  kStopped,       // served until asked to stop
  kRefused,       // the options: an address that needs a token, a bad ADDR:PORT
  kCannotListen,  // the address is taken or cannot be had
  kNoRegister,    // the register could not be opened at the start
};
struct DeskOutcome {
  DeskResult result = DeskResult::kStopped;
  std::string text;  // what went wrong, for the face to word
};

DeskOutcome RunDesk(const DeskOptions& options);

// "ADDR:PORT" or "[ADDR]:PORT". False with *why.
bool ParseListen(const std::string& text, std::string& host, int& port, std::string* why);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(const std::string& host);

}  // namespace t726
