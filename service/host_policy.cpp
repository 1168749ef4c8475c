/*
 * Decides from the text of a Host or Origin header whether a request is meant for this station; no
 * name is looked up. The constructor brings the served names into the form HostName gives, and
 * Serves does the same to each incoming host, so a plain comparison is enough. IsOwnOrigin takes
 * off the scheme, compares the port and leaves the host to Serves.
 */
#include "service/host_policy.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace pgm::service {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool IsAddress(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

bool IsAnyAddress(const std::string& host) {
  return host.empty() || host == "0.0.0.0" || host == "::" || host == "*";
}

std::string MachineName() {
  // The array starts as zeros and its last byte is kept out of the call, so the name stays
  // terminated even when it is cut short.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  return Lower(name);
}

}  // namespace

bool IsLoopback(const std::string& host) {
  if (Lower(host) == "localhost") {
    return true;
  }
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string HostName(std::string_view host) {
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    return Lower(host.substr(1, close == std::string_view::npos ? host.size() - 1 : close - 1));
  }
  const std::size_t colon = host.find(':');
  // More than one colon without brackets: an IPv6 address written bare.
  if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::string name = Lower(host);
  // A fully qualified name may end with the root's dot.
  if (name.size() > 1 && name.back() == '.') {
    name.pop_back();
  }
  return name;
}

// "rig:8080" gives 8080, "rig" and a bare "::1" give -1, and "rig:", "rig:80x" and "rig:70000"
// give -2. Text after a closing bracket that does not begin with a colon counts as no port.
int HostPort(std::string_view host) {
  std::size_t colon = std::string_view::npos;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close != std::string_view::npos && close + 1 < host.size() && host[close + 1] == ':') {
      colon = close + 1;
    }
  } else if (std::count(host.begin(), host.end(), ':') == 1) {
    colon = host.find(':');
  }
  if (colon == std::string_view::npos) {
    return -1;
  }
  const std::string_view digits = host.substr(colon + 1);
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port < 0 ||
      port > 65535) {
    return -2;
  }
  return port;
}

HostPolicy::HostPolicy(std::string listenHost, std::vector<std::string> names, int port, bool tls)
    : listenHost_(HostName(listenHost)),
      port_(port),
      tls_(tls),
      anyAddress_(IsAnyAddress(listenHost)) {
  for (const std::string& name : names) {
    names_.push_back(HostName(name));
  }
  if (const std::string machine = MachineName(); !machine.empty()) {
    names_.push_back(machine);
  }
}

bool HostPolicy::Serves(std::string_view host) const {
  if (HostPort(host) == -2) {
    return false;
  }
  const std::string name = HostName(host);
  // HostName turns ":8080" into an empty name, which would otherwise equal listenHost_ when the
  // station was given an empty listen host.
  if (name.empty()) {
    return false;
  }
  if (name == listenHost_ || IsLoopback(name) ||
      std::find(names_.begin(), names_.end(), name) != names_.end()) {
    return true;
  }
  return anyAddress_ && IsAddress(name);
}

bool HostPolicy::IsOwnOrigin(std::string_view origin) const {
  const std::string_view scheme = tls_ ? "https://" : "http://";
  if (!origin.starts_with(scheme)) {
    return false;
  }
  const std::string_view host = origin.substr(scheme.size());
  if (host.find('/') != std::string_view::npos) {
    return false;
  }
  const int port = HostPort(host);
  const int expected = port == -1 ? (tls_ ? 443 : 80) : port;
  return expected == port_ && Serves(host);
}

}  // namespace pgm::service
