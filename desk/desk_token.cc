#include "desk/desk_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace t726 {

bool ReadTokenFile(const std::string& path, std::string& token, std::string* why) {
  token.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *why = "not a regular file";
    return false;
  }
  if (st.st_mode & 077) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    *why = std::string("its mode is ") + mode + ", readable by others than its owner (chmod 600 it)";
    return false;
  }
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n < 0) {
    *why = std::strerror(errno);
    return false;
  }
  std::string text(buffer, size_t(n));
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
      *why = "a token is one word of printable characters";
      return false;
    }
  }
  if (text.size() < 16) {
    *why = "its token is shorter than 16 characters";
    return false;
  }
  token = text;
  return true;
}

bool SameToken(const std::string& given, const std::string& token) {
  unsigned char differ = given.size() == token.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ token[i % (token.empty() ? 1 : token.size())]);
  return differ == 0 && !token.empty();
}

}  // namespace t726
