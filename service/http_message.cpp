/*
 * Looks up headers and query parameters in a request already read, giving an empty string for what
 * is absent.
 */
#include "service/http_message.h"

#include <algorithm>
#include <cctype>

namespace pgm::service {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  // Given both ends, std::equal also compares lengths, so "Host" does not match "Hostname".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) {
      return value;
    }
  }
  return {};
}

bool HttpRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& header) { return SameName(header.first, name); });
}

std::string HttpRequest::Param(const std::string& name) const {
  const auto found = params.find(name);
  // An absent parameter and an empty one look alike here; HasParam tells them apart.
  return found == params.end() ? std::string() : found->second;
}

}  // namespace pgm::service
