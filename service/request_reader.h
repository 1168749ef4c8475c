#pragma once

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "service/http_message.h"

namespace pgm::service {

// Reads one request into an HttpRequest: its head first, its body only once the caller allows
// one (BodyLimit). The head is bounded in bytes (the parser's header limit) and in lines, so a
// request of endless headers costs a bounded amount of memory before it is refused.
class RequestReader : public boost::beast::http::basic_parser<true> {
 public:
  RequestReader(std::size_t headerBytes, std::size_t headerLines);

  // Until the head is judged, no body is read: the limit is set before reading on.
  void BodyLimit(std::size_t bytes);
  HttpRequest& request() { return request_; }
  // Whether the head had more lines than allowed (the read then ended with header_limit).
  bool tooManyLines() const { return tooManyLines_; }

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view methodText, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int code, string_view reason, int version, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view nameText, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, string_view body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  const std::size_t headerLines_;
  std::size_t bodyLimit_ = 0;
  bool tooManyLines_ = false;
  HttpRequest request_;
};

// `text` with each %XX turned into its byte (and '+' into a blank when `plusIsBlank`); nullopt
// when an escape is not two hex digits.
std::optional<std::string> PercentDecoded(std::string_view text, bool plusIsBlank);

}  // namespace pgm::service
