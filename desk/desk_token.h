// The token a desk on another machine asks of every request: read from a
// file only its owner may read, compared in constant time.
#pragma once

#include <string>

namespace t726 {

// The file's first line. False with *why when the file cannot be read, is
// readable or writable by others than its owner (mode 0600 or stricter),
// or holds a token shorter than 16 characters.
bool ReadTokenFile(const std::string& path, std::string& token, std::string* why);

// True when `given` is `token`, taking as long whatever the first
// difference.
bool SameToken(const std::string& given, const std::string& token);

}  // namespace t726
