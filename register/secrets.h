// The passwords a PostgreSQL connection may carry, kept out of every
// message: the URI's user:password@ and its ?password=, PGPASSWORD, and
// what libpq found in a service or password file.
#pragma once

#include <string>
#include <vector>

namespace t726 {

// The URI as messages show it: user:password@ without the password,
// ?password=... as ?password=***.
std::string MaskedUri(const std::string& uri);

// The passwords the URI and the environment give, each as written and
// percent-decoded: what a message must never show.
std::vector<std::string> ConnectionSecrets(const std::string& uri);

// `text` with every occurrence of a secret as ***.
std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace t726
