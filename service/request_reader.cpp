/*
 * Builds an HttpRequest from the callbacks of Beast's parser. The request line comes first and is
 * split into method, decoded path and query parameters; the header fields follow, then the body,
 * plain or in chunks. A callback ends the parse by setting its error code. BodyLimit belongs
 * between head and body, since the body callbacks hold what arrives against the limit it stores.
 */
#include "service/request_reader.h"

#include <boost/beast/http/error.hpp>

#include <limits>
#include <optional>

#include "common/hex_format.h"

namespace pgm::service {
namespace {

namespace http = boost::beast::http;

// The query's name=value pairs, decoded; false when one is not.
bool ReadQuery(std::string_view query, std::map<std::string, std::string>& params) {
  while (!query.empty()) {
    // For "a=1&b=2", end is 3 and four characters go, leaving "b=2"; the last pair has no '&', so
    // both cuts are clamped to the size.
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    if (pair.empty()) {
      continue;
    }
    const std::size_t equals = std::min(pair.find('='), pair.size());
    const std::optional<std::string> name = PercentDecoded(pair.substr(0, equals), true);
    // A pair without '=' gets an empty value, and "a=b=c" gives a the value "b=c".
    const std::optional<std::string> value =
        PercentDecoded(pair.substr(std::min(equals + 1, pair.size())), true);
    if (!name || !value) {
      return false;
    }
    params.emplace(*name, *value);
  }
  return true;
}

}  // namespace

std::optional<std::string> PercentDecoded(std::string_view text, bool plusIsBlank) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Two digits must follow: "%2" has size 2, so 0 + 2 >= 2 refuses it, while "%2F" becomes 2 *
      // 16 + 15 = 47, a slash.
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(plusIsBlank && c == '+' ? ' ' : c);
    }
  }
  return decoded;
}

RequestReader::RequestReader(std::size_t headerBytes, std::size_t headerLines)
    : headerLines_(headerLines) {
  header_limit(static_cast<std::uint32_t>(headerBytes));
  // The length a request declares is judged with its head; the limit of its body is set then.
  // (No limit is written as the largest one: the parser takes "none" as below every length.)
  body_limit(std::numeric_limits<std::uint64_t>::max());
}

void RequestReader::BodyLimit(std::size_t bytes) {
  bodyLimit_ = bytes;
  body_limit(static_cast<std::uint64_t>(bytes));
}

void RequestReader::on_request_impl(http::verb, string_view methodText, string_view target, int,
                                    error_code& ec) {
  request_.method = std::string(methodText);
  const std::string_view whole(target.data(), target.size());
  // Splitting comes before decoding, so an encoded "%3F" stays part of the path.
  const std::size_t question = std::min(whole.find('?'), whole.size());
  const std::optional<std::string> path = PercentDecoded(whole.substr(0, question), false);
  if (!path || !path->starts_with('/') ||
      !ReadQuery(whole.substr(std::min(question + 1, whole.size())), request_.params)) {
    ec = http::error::bad_target;
    return;
  }
  request_.path = *path;
}

void RequestReader::on_response_impl(int, string_view, int, error_code& ec) {
  ec = http::error::bad_method;
}

void RequestReader::on_field_impl(http::field, string_view nameText, string_view value,
                                  error_code& ec) {
  // With a limit of 100, the 101st line ends the parse.
  if (request_.headers.size() >= headerLines_) {
    tooManyLines_ = true;
    ec = http::error::header_limit;
    return;
  }
  request_.headers.emplace_back(std::string(nameText), std::string(value));
}

void RequestReader::on_header_impl(error_code&) {}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                      error_code& ec) {
  if (length && *length > bodyLimit_) {
    ec = http::error::body_limit;
    return;
  }
  if (length) {
    // Reserved only after the check above, so a declared length cannot claim more memory than the
    // limit.
    request_.body.reserve(static_cast<std::size_t>(*length));
  }
}

std::size_t RequestReader::on_body_impl(string_view body, error_code&) {
  request_.body.append(body.data(), body.size());
  return body.size();
}

void RequestReader::on_chunk_header_impl(std::uint64_t, string_view, error_code&) {}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
  // Chunks declare no total, so the sum is checked at each piece: with a limit of 100 and 90 held,
  // 10 more bytes fit and 11 do not.
  if (request_.body.size() + body.size() > bodyLimit_) {
    ec = http::error::body_limit;
    return 0;
  }
  request_.body.append(body.data(), body.size());
  return body.size();
}

void RequestReader::on_finish_impl(error_code&) {}

}  // namespace pgm::service
