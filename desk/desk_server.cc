#include "desk/desk_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "commands/backup.h"
#include "platform/local_time.h"
#include "desk/bounded_server.h"
#include "desk/desk_api.h"
#include "desk/desk_metrics.h"
#include "desk/desk_routes.h"
#include "desk/desk_token.h"
#include "desk/html.h"
#include "desk/page_frame.h"
#include "desk/register_pool.h"

namespace t726 {
namespace {

constexpr char kTokenCookie[] = "t726_desk_token";
// Bounds on what a request may carry; the library's own are higher. The
// headers' are kept while they are read (desk/bounded_server.h).
constexpr size_t kMaxTarget = 2048;
constexpr size_t kMaxHeaders = 64;
constexpr size_t kMaxHeaderBytes = 16384;
constexpr size_t kMaxParams = 16;

// The request's target for the log: the token's value left out, anything
// but printable ASCII as %XX, at most kMaxTarget characters.
std::string LoggedTarget(const std::string& target) {
  std::string t = target.substr(0, kMaxTarget);
  for (size_t at = t.find("token="); at != std::string::npos; at = t.find("token=", at + 1)) {
    if (at > 0 && t[at - 1] != '?' && t[at - 1] != '&') continue;
    const size_t end = std::min(t.find('&', at), t.size());
    t.replace(at + 6, end - at - 6, "...");
  }
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : t) {
    if (c > ' ' && c < 0x7F) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string CookieValue(const std::string& header, const std::string& name) {
  for (size_t at = 0; at < header.size();) {
    while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
    const size_t end = std::min(header.find(';', at), header.size());
    const std::string pair = header.substr(at, end - at);
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    at = end;
  }
  return {};
}

// Each request's start, for the log line (the library calls the logger on
// the thread that answered).
thread_local std::chrono::steady_clock::time_point request_start;
thread_local const char* request_route = "none";

void Send(httplib::Response& res, Answer a) {
  res.status = a.status;
  if (!a.download_name.empty())
    res.set_header("Content-Disposition", "attachment; filename=\"" + a.download_name + "\"");
  res.set_content(std::move(a.body), a.type.c_str());
}

// The library listens with a backlog of 5, so a page's requests from a
// dozen clients at once would wait a second for the SYN to be sent again.
// listen() on the listening socket sets a longer one; the socket is found
// by the port it was bound to.
void LengthenBacklog(int port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) continue;
    const int bound = a.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                      : a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                                : -1;
    if (bound == port) ::listen(fd, 128);
  }
}

}  // namespace

bool ParseListen(const std::string& text, std::string& host, int& port, std::string* why) {
  std::string port_text;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *why = "--listen takes ADDR:PORT or [ADDR]:PORT, not " + text;
      return false;
    }
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || text.find(':') != colon) {
      *why = "--listen takes ADDR:PORT or [ADDR]:PORT, not " + text;
      return false;
    }
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  if (port_text.empty() || port_text.size() > 5 || port_text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port_text) > 65535) {
    *why = "--listen needs a port from 0 to 65535, not " + (port_text.empty() ? std::string("none") : port_text);
    return false;
  }
  port = std::stoi(port_text);
  return !host.empty();
}

bool IsLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
  in6_addr b{};
  return inet_pton(AF_INET6, host.c_str(), &b) == 1 && IN6_IS_ADDR_LOOPBACK(&b);
}

DeskOutcome RunDesk(const DeskOptions& options) {
  DeskOutcome out;
  std::string host, why;
  int port = 0;
  if (!ParseListen(options.listen, host, port, &why)) return {DeskResult::kRefused, why};
  if (!IsLoopback(host) && options.token.empty())
    return {DeskResult::kRefused, "serving on " + options.listen +
                                      ", beyond this machine, needs --token-file: a token every request must carry"};
  auto log = [&options](const std::string& line) {
    if (options.log) options.log(line);
  };
  RegisterPool pool(options.reg);
  std::string shown;  // the register as pages name it
  {
    RegisterOutcome opened;
    std::unique_ptr<Register> first = pool.take(opened);
    if (!first) return {DeskResult::kNoRegister, RegisterOutcomeText(opened)};
    shown = first->location;
    pool.give_back(std::move(first), false);
  }
  DeskStats stats;

  HeadBounds bounds;
  bounds.header_bytes = kMaxHeaderBytes;
  bounds.header_lines = kMaxHeaders;
  bounds.time = std::chrono::milliseconds(options.read_timeout_ms);
  BoundedServer server(bounds);
  server.on_request_start = [] {
    request_start = std::chrono::steady_clock::now();
    request_route = "none";
  };
  const size_t threads = size_t(std::max(1, options.threads));
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server.set_read_timeout(options.read_timeout_ms / 1000, (options.read_timeout_ms % 1000) * 1000);
  server.set_write_timeout(options.write_timeout_ms / 1000, (options.write_timeout_ms % 1000) * 1000);
  server.set_keep_alive_timeout(options.keep_alive_s);
  server.set_keep_alive_max_count(100);
  server.set_payload_max_length(0);
  // Only the page's own stylesheet: no script, no frame, no other origin.
  server.set_default_headers({
      {"Content-Security-Policy",
       "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; base-uri 'none'; "
       "frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      {"Cache-Control", "no-store"},
  });

  auto plain = [](httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
  };
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      plain(res, 405, "The desk only reads: GET and HEAD.");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.target.size() > kMaxTarget || req.params.size() > kMaxParams) {
      plain(res, 414, "The request's address is too long.");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (options.token.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const std::string auth = req.get_header_value("Authorization");
    const bool bearer = auth.rfind("Bearer ", 0) == 0 && SameToken(auth.substr(7), options.token);
    const bool query = req.has_param("token") && SameToken(req.get_param_value("token"), options.token);
    const bool cookie = SameToken(CookieValue(req.get_header_value("Cookie"), kTokenCookie), options.token);
    if (!bearer && !query && !cookie) {
      res.set_header("WWW-Authenticate", "Bearer realm=\"t726prog desk\"");
      plain(res, 401, "This desk asks for its token: the ?token= link it printed when it started, or "
                      "\"Authorization: Bearer TOKEN\".");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A browser that came by the printed link keeps the token for the
    // pages it links to.
    if (query && !cookie)
      res.set_header("Set-Cookie",
                     std::string(kTokenCookie) + "=" + options.token + "; Path=/; HttpOnly; SameSite=Strict");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  for (const DeskRoute& route : DeskRoutes()) {
    server.Get(route.pattern, [&, route](const httplib::Request& req, httplib::Response& res) {
      request_route = route.name;
      std::vector<std::string> parts;
      for (size_t i = 1; i < req.matches.size(); ++i) parts.push_back(req.matches[i].str());
      std::map<std::string, std::string> params;
      for (const auto& [name, value] : req.params)
        if (name != "token") params.emplace(name, value);
      std::string twin_path;
      if (route.has_twin) {
        Url twin("");
        twin.path(TwinPath(req.path));
        for (const auto& [name, value] : params) twin.param(name, value);
        twin_path = twin.text();
      }
      const bool api = std::string(route.name).rfind("api", 0) == 0;
      const std::time_t now = options.wall_time ? options.wall_time() : std::time(nullptr);
      Register none;
      none.location = shown;
      RegisterOutcome opened;
      std::unique_ptr<Register> reg = pool.take(opened);
      // A connection the register dropped (a server restarted) is asked
      // once more on a new one, which also says whether it is back.
      for (int attempt = 0;; ++attempt) {
        DeskCall call(reg ? *reg : none);
        call.now = now;
        call.ranges = &options.ranges;
        call.stats = &stats;
        call.parts = parts;
        call.params = params;
        call.twin = twin_path;
        if (!reg) {
          Send(res, api ? ApiTrouble(call, opened) : RegisterTroublePage(call, opened));
          return;
        }
        Answer a = route.answer(call);
        pool.give_back(std::move(reg), call.register_lost);
        if (!call.register_lost || attempt > 0) {
          Send(res, std::move(a));
          return;
        }
        reg = pool.take(opened, true);
      }
    });
  }
  server.set_error_handler([&](const httplib::Request& req, httplib::Response& res) {
    // A head cut short while it was read: said at once, and the
    // connection closed after it (the post-routing handler).
    switch (BoundedServer::Refusal()) {
      case HeadRefusal::kTooLarge:
        plain(res, 431, "Too many or too long request headers.");
        return;
      case HeadRefusal::kTooSlow:
        plain(res, 408, "The request's headers came too slowly.");
        return;
      case HeadRefusal::kNone:
        break;
    }
    if (!res.body.empty()) return;
    if (req.path.rfind("/api/", 0) == 0) {
      Send(res, ApiError(res.status, res.status == 404 ? "the desk has no such endpoint (see /api/)"
                                                       : "cannot answer that"));
      return;
    }
    Register none;
    none.location = shown;
    DeskCall call(none);
    call.now = options.wall_time ? options.wall_time() : std::time(nullptr);
    Send(res, res.status == 404 ? NotFoundPage(call, "The desk has no such page.")
                                : PageAnswer(call, "Cannot answer that", Html(), res.status));
  });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (BoundedServer::Refusal() == HeadRefusal::kNone) return;
    res.headers.erase("Keep-Alive");
    if (!res.has_header("Connection")) res.set_header("Connection", "close");
  });
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request_start).count();
    stats.count(request_route, res.status, ms / 1000);
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f ms", ms);
    log(LocalTime(std::time(nullptr)) + " " + req.remote_addr + " " + LoggedTarget(req.method) + " " +
        LoggedTarget(req.target) + " " + std::to_string(res.status) + " " + figure);
  });

  errno = 0;
  const bool bound = port == 0 ? (port = server.bind_to_any_port(host)) > 0 : server.bind_to_port(host, port);
  if (!bound) {
    const int e = errno;
    return {DeskResult::kCannotListen, "cannot listen on " + options.listen + (e ? std::string(" (") + std::strerror(e) + ")" : "")};
  }
  LengthenBacklog(port);
  std::string url = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                    std::to_string(port) + "/";
  if (!options.token.empty()) url += "?token=" + EscapeUrlComponent(options.token);
  if (options.ready) options.ready(url);

  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      if (options.stop && options.stop()) {
        server.stop();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  server.listen_after_bind();
  done = true;
  watcher.join();
  return out;
}

}  // namespace t726
