#pragma once

#include <sys/types.h>

#include <string>

namespace pgm::bench {

// A boxsim process serving one box in `folder` that answers after `latencyUs`; stopped when this
// ends.
class BoxProcess {
 public:
  BoxProcess(const std::string& folder, int latencyUs);
  ~BoxProcess();
  BoxProcess(const BoxProcess&) = delete;
  BoxProcess& operator=(const BoxProcess&) = delete;

  // Whether the box takes a connection on its socket.
  bool Accepts() const;
  const std::string& socket() const { return socket_; }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

// The box's own round trip in seconds: a bare client, one request at a time, `trips` of them; 0
// when the box could not be reached.
double BareRoundTripSeconds(const std::string& socket, int trips);

}  // namespace pgm::bench
