#include "service/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <type_traits>
#include <utility>

#include "service/request_reader.h"

namespace pgm::service {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using beast::error_code;

// What the system holds for a stream client that does not read: beyond it, its events wait in
// the station's own queue for it, which lets the client go when that is full.
constexpr int kSendBuffer = 64 * 1024;
// A failed accept (no descriptors left) is tried again after this, not at once.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

}  // namespace

// The connections open, in all and from each client address.
class ConnectionCounts {
 public:
  ConnectionCounts(std::size_t total, std::size_t perAddress)
      : total_(total), perAddress_(perAddress) {}

  // A place for a connection from `address`, given back as the ticket goes; none when full.
  std::shared_ptr<void> Take(const std::string& address) {
    std::lock_guard lock(mutex_);
    std::size_t& fromThere = byAddress_[address];
    if (open_ >= total_ || fromThere >= perAddress_) {
      if (fromThere == 0) {
        byAddress_.erase(address);
      }
      return nullptr;
    }
    ++open_;
    ++fromThere;
    return std::shared_ptr<void>(static_cast<void*>(this),
                                 [this, address](void*) { Give(address); });
  }

 private:
  void Give(const std::string& address) {
    std::lock_guard lock(mutex_);
    --open_;
    if (--byAddress_[address] == 0) {
      byAddress_.erase(address);
    }
  }

  const std::size_t total_;
  const std::size_t perAddress_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  std::map<std::string, std::size_t> byAddress_;
};

namespace {

HttpResponse Refusal(int status, std::string_view why) {
  HttpResponse response;
  response.status = status;
  response.body = "{\"error\":\"" + std::string(why) + "\"}";
  return response;
}

}  // namespace

struct HttpServer::State {
  State(Admit admit, Serve serve, HttpLimits limits, std::size_t requestThreads)
      : admit(std::move(admit)),
        serve(std::move(serve)),
        limits(limits),
        counts(limits.connections, limits.connectionsPerAddress),
        workers(requestThreads) {}

  void Accept();
  void Opened(tcp::socket socket);

  const Admit admit;
  const Serve serve;
  const HttpLimits limits;
  // Declared before the connections' context: a connection gives its place back as it ends,
  // which may be when the context is taken down.
  ConnectionCounts counts;
  net::io_context io{1};
  std::optional<net::ssl::context> tls;
  tcp::acceptor acceptor{io};
  net::steady_timer acceptPause{io};
  // Taken down first: a request being served ends before the connections go.
  net::thread_pool workers;
  int port = 0;
};

namespace {

// One client's connection: its requests one after another, each within the limits.
template <class Transport>
class Session : public std::enable_shared_from_this<Session<Transport>> {
 public:
  Session(HttpServer::State& state, Transport stream, std::shared_ptr<void> place, std::string peer)
      : state_(state),
        stream_(std::move(stream)),
        place_(std::move(place)),
        peer_(std::move(peer)),
        timer_(stream_.get_executor()) {}

  void Start() {
    if constexpr (std::is_same_v<Transport, TlsStream>) {
      Lowest().expires_after(state_.limits.headerTime);
      stream_.async_handshake(net::ssl::stream_base::server,
                              [self = this->shared_from_this()](error_code ec) {
                                if (!ec) {
                                  self->ReadHead();
                                }
                              });
    } else {
      ReadHead();
    }
  }

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  void ReadHead() {
    reader_.emplace(state_.limits.headerBytes, state_.limits.headerLines);
    Lowest().expires_after(state_.limits.headerTime);
    http::async_read_header(
        stream_, buffer_, *reader_,
        [self = this->shared_from_this()](error_code ec, std::size_t) { self->HeadRead(ec); });
  }

  void HeadRead(error_code ec) {
    if (ec) {
      // A client that leaves between requests, or never began one, is let go without a word.
      if (ec == http::error::end_of_stream || ec == net::error::eof ||
          ec == net::error::operation_aborted || ec == net::error::connection_reset ||
          (ec == beast::error::timeout && !reader_->got_some())) {
        return;
      }
      if (ec == beast::error::timeout) {
        Answer(Refusal(408, "the request took too long"), true);
      } else if (ec == http::error::header_limit) {
        Answer(Refusal(431, "the request's headers are too large"), true);
      } else {
        Answer(Refusal(400, "bad request"), true);
      }
      return;
    }
    HttpRequest& request = reader_->request();
    request.peer = peer_;
    HttpAdmission admission = state_.admit(request);
    if (admission.refusal) {
      // The body, if any, is never read: the connection ends with the answer.
      Answer(std::move(*admission.refusal), !reader_->is_done());
      return;
    }
    const boost::optional<std::uint64_t> length = reader_->content_length();
    if (length && *length > admission.bodyLimit) {
      Answer(Refusal(413, "the request is too large"), true);
      return;
    }
    reader_->BodyLimit(admission.bodyLimit);
    if (reader_->is_done()) {
      Dispatch();
      return;
    }
    // A client that waits to be told before sending its body is told now that it may.
    if (beast::iequals(request.Header("Expect"), "100-continue")) {
      Write("HTTP/1.1 100 Continue\r\n\r\n", [](Session& self, error_code written) {
        if (!written) {
          self.ReadBody();
        }
      });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    Lowest().expires_after(state_.limits.bodyTime);
    http::async_read(
        stream_, buffer_, *reader_,
        [self = this->shared_from_this()](error_code ec, std::size_t) { self->BodyRead(ec); });
  }

  void BodyRead(error_code ec) {
    if (!ec) {
      Dispatch();
    } else if (ec == http::error::body_limit) {
      Answer(Refusal(413, "the request is too large"), true);
    } else if (ec == beast::error::timeout) {
      Answer(Refusal(408, "the request took too long"), true);
    } else if (ec != net::error::eof && ec != net::error::operation_aborted &&
               ec != net::error::connection_reset) {
      Answer(Refusal(400, "bad request"), true);
    }
  }

  // The request is served on a thread of the server's own; its answer comes back here.
  void Dispatch() {
    Lowest().expires_never();
    keepAlive_ = reader_->keep_alive();
    net::post(state_.workers,
              [self = this->shared_from_this(), request = std::move(reader_->request())]() mutable {
                HttpReply reply;
                try {
                  reply = self->state_.serve(request);
                } catch (...) {
                  reply = Refusal(500, "the station could not serve the request");
                }
                net::post(self->stream_.get_executor(), [self, reply = std::move(reply)]() mutable {
                  if (auto* response = std::get_if<HttpResponse>(&reply)) {
                    self->Answer(std::move(*response), !self->keepAlive_);
                  } else {
                    self->StartStream(std::get<std::shared_ptr<HttpStream>>(std::move(reply)));
                  }
                });
              });
  }

  void Answer(HttpResponse answer, bool close) {
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(answer.status));
    response_.set(http::field::content_type, answer.contentType);
    for (const auto& [name, value] : answer.headers) {
      response_.set(name, value);
    }
    response_.body() = std::move(answer.body);
    response_.keep_alive(!close);
    response_.prepare_payload();
    std::ostringstream text;
    text << response_;
    const Then then = close ? Then([](Session& self, error_code) { self.Shut(); })
                            : Then([](Session& self, error_code ec) {
                                if (ec) {
                                  self.Shut();
                                } else {
                                  self.ReadHead();
                                }
                              });
    Write(std::move(text).str(), then);
  }

  // A stream's events follow its head until the stream or the client ends; the end of the
  // connection ends the body.
  void StartStream(std::shared_ptr<HttpStream> stream) {
    events_ = std::move(stream);
    chunk_ =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\n\r\n";
    Send();
  }

  void Send() {
    if (chunk_.empty()) {
      Wait();
      return;
    }
    // A client that takes nothing of its events for the write limit is let go.
    Write(std::exchange(chunk_, {}), [](Session& self, error_code ec) {
      if (!ec) {
        self.Wait();
      }
    });
  }

  // Writes `text` whole, then `then`. The write limit bounds each wait for the client to take
  // more, not the whole: a slow reader of a long stream is let go only when it stops reading.
  using Then = void (*)(Session& self, error_code ec);
  void Write(std::string text, Then then) {
    out_ = std::move(text);
    written_ = 0;
    then_ = then;
    WriteMore();
  }

  void WriteMore() {
    if (written_ == out_.size()) {
      then_(*this, {});
      return;
    }
    Lowest().expires_after(state_.limits.writeTime);
    stream_.async_write_some(net::buffer(out_.data() + written_, out_.size() - written_),
                             [self = this->shared_from_this()](error_code ec, std::size_t n) {
                               if (ec) {
                                 self->then_(*self, ec);
                                 return;
                               }
                               self->written_ += n;
                               self->WriteMore();
                             });
  }

  void Wait() {
    Lowest().expires_never();
    timer_.expires_after(state_.limits.streamBatch);
    timer_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (ec) {
        return;
      }
      if (self->events_->Poll(self->chunk_) == HttpStream::Step::End) {
        self->Shut();
        return;
      }
      self->Send();
    });
  }

  void Shut() {
    error_code ignored;
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  HttpServer::State& state_;
  Transport stream_;
  std::shared_ptr<void> place_;
  const std::string peer_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<RequestReader> reader_;
  bool keepAlive_ = false;
  http::response<http::string_body> response_;
  std::shared_ptr<HttpStream> events_;
  std::string chunk_;
  std::string out_;
  std::size_t written_ = 0;
  Then then_ = nullptr;
};

}  // namespace

void HttpServer::State::Accept() {
  acceptor.async_accept(io, [this](error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) {
      return;
    }
    if (ec) {
      acceptPause.expires_after(kAcceptPause);
      acceptPause.async_wait([this](error_code waited) {
        if (!waited) {
          Accept();
        }
      });
      return;
    }
    Opened(std::move(socket));
    Accept();
  });
}

void HttpServer::State::Opened(tcp::socket socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) {
    return;
  }
  const std::string address = peer.address().to_string();
  std::shared_ptr<void> place = counts.Take(address);
  if (!place) {
    // Told in one write that cannot wait, then let go: a full server spends nothing more on it.
    if (!tls) {
      const std::string body = Refusal(503, "too many connections are open").body;
      const std::string full =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      socket.non_blocking(true, ec);
      socket.send(net::buffer(full), 0, ec);
    }
    socket.close(ec);
    return;
  }
  socket.set_option(net::socket_base::send_buffer_size(kSendBuffer), ec);
  if (tls) {
    std::make_shared<Session<TlsStream>>(
        *this, TlsStream(beast::tcp_stream(std::move(socket)), *tls), std::move(place), address)
        ->Start();
  } else {
    std::make_shared<Session<PlainStream>>(*this, PlainStream(std::move(socket)), std::move(place),
                                           address)
        ->Start();
  }
}

HttpServer::HttpServer(Admit admit, Serve serve, HttpLimits limits, std::size_t requestThreads)
    : state_(std::make_unique<State>(std::move(admit), std::move(serve), limits, requestThreads)) {}

HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::UseTls(const std::string& certificate, const std::string& key,
                        std::string& error) {
  net::ssl::context context(net::ssl::context::tls_server);
  error_code ec;
  context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                          net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                          net::ssl::context::no_tlsv1_1,
                      ec);
  if (!ec) {
    context.use_certificate_chain_file(certificate, ec);
  }
  if (!ec) {
    context.use_private_key_file(key, net::ssl::context::pem, ec);
  }
  if (ec) {
    error = "the certificate " + certificate + " or the key " + key + " cannot be used";
    return false;
  }
  state_->tls.emplace(std::move(context));
  return true;
}

bool HttpServer::Listen(const std::string& host, int port, std::string& error) {
  error_code ec;
  tcp::resolver resolver(state_->io);
  const auto found = resolver.resolve(host, std::to_string(port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (!ec && found.empty()) {
    ec = net::error::host_not_found;
  }
  tcp::acceptor& acceptor = state_->acceptor;
  if (!ec) {
    const tcp::endpoint endpoint = found.begin()->endpoint();
    acceptor.open(endpoint.protocol(), ec);
    // A port in use is refused; one left by a station just ended is not.
    if (!ec) {
      acceptor.set_option(net::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
      acceptor.bind(endpoint, ec);
    }
    if (!ec) {
      acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
  }
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    error = "cannot listen on " + host + ":" + std::to_string(port);
    return false;
  }
  state_->port = acceptor.local_endpoint(ec).port();
  return true;
}

int HttpServer::port() const {
  return state_->port;
}

bool HttpServer::tls() const {
  return state_->tls.has_value();
}

void HttpServer::Run() {
  if (!state_->acceptor.is_open()) {
    return;
  }
  state_->Accept();
  state_->io.run();
}

void HttpServer::Stop() {
  state_->io.stop();
}

}  // namespace pgm::service
