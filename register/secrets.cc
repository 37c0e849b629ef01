#include "register/secrets.h"

#include <algorithm>
#include <cstdlib>

namespace t726 {
namespace {

constexpr char kMask[] = "***";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Span {
  size_t at = std::string::npos, size = 0;
};

// Where the password of user:password@ stands, if there is one.
Span UserinfoPassword(const std::string& uri) {
  const size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return {};
  const size_t start = scheme + 3;
  const size_t end = std::min(uri.find_first_of("/?", start), uri.size());
  const size_t at = uri.rfind('@', end);
  if (at == std::string::npos || at < start) return {};
  const size_t colon = uri.find(':', start);
  if (colon == std::string::npos || colon > at) return {};
  return {colon + 1, at - colon - 1};
}

// Where each password=VALUE of the query stands (its value).
std::vector<Span> QueryPasswords(const std::string& uri) {
  std::vector<Span> out;
  const size_t query = uri.find('?');
  if (query == std::string::npos) return out;
  for (size_t at = query + 1; at < uri.size();) {
    const size_t end = std::min(uri.find('&', at), uri.size());
    const std::string pair = uri.substr(at, end - at);
    if (pair.rfind("password=", 0) == 0) out.push_back({at + 9, end - at - 9});
    at = end + 1;
  }
  return out;
}

}  // namespace

std::string MaskedUri(const std::string& uri) {
  std::string out = uri;
  std::vector<Span> spans = QueryPasswords(uri);
  // From the end, so the earlier spans keep their places.
  for (auto s = spans.rbegin(); s != spans.rend(); ++s) out.replace(s->at, s->size, kMask);
  if (const Span user = UserinfoPassword(out); user.at != std::string::npos)
    out.erase(user.at - 1, user.size + 1);  // user:password@ as user@
  return out;
}

std::vector<std::string> ConnectionSecrets(const std::string& uri) {
  std::vector<std::string> raw;
  if (const Span user = UserinfoPassword(uri); user.at != std::string::npos) raw.push_back(uri.substr(user.at, user.size));
  for (const Span& s : QueryPasswords(uri)) raw.push_back(uri.substr(s.at, s.size));
  if (const char* env = std::getenv("PGPASSWORD")) raw.emplace_back(env);
  std::vector<std::string> out;
  for (const std::string& r : raw) {
    out.push_back(r);
    out.push_back(PercentDecoded(r));
  }
  return out;
}

std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets) {
  std::vector<std::string> longest_first = secrets;
  std::sort(longest_first.begin(), longest_first.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : longest_first) {
    if (secret.empty()) continue;
    for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += sizeof kMask - 1)
      text.replace(at, secret.size(), kMask);
  }
  return text;
}

}  // namespace t726
