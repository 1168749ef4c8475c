#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pgm::service {

// Which names a request may give for the station (its Host header) and which pages may ask it to
// act (their Origin). A page of another site may send a request to the station but may not act
// through it; a name the station does not serve is how a page of another site reaches it after
// its own name was pointed at the station's address (DNS rebinding).
class HostPolicy {
 public:
  // `listenHost`: the address the station listens on; `names`: further names it serves
  // (--server-name); `port`: its port; `tls`: whether it serves HTTPS.
  HostPolicy(std::string listenHost, std::vector<std::string> names, int port, bool tls);

  // Whether `host` (a Host header: a name or address, with or without its port) is the station.
  // The station answers to its listen address, `localhost`, the loopback addresses, this
  // machine's name and the names given; when it listens on every address, to any address
  // written as one (a page of another site cannot make a browser send one for its own name).
  bool Serves(std::string_view host) const;
  // Whether `origin` (an Origin header) is a page of the station itself: its scheme, a host it
  // serves, its port.
  bool IsOwnOrigin(std::string_view origin) const;

 private:
  std::string listenHost_;
  std::vector<std::string> names_;
  int port_;
  bool tls_;
  bool anyAddress_;
};

// Whether `host` names the loopback interface (127.0.0.0/8, ::1, localhost).
bool IsLoopback(const std::string& host);

// `host` without its port, and without the brackets of an IPv6 address; lower case.
std::string HostName(std::string_view host);
// The port written after `host`'s name, -1 when none is written, -2 when it is not a number.
int HostPort(std::string_view host);

}  // namespace pgm::service
