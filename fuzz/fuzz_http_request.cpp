// Fuzz target: the web server's request reader. The first two bytes of the input set the head
// limit (16 and up); the rest are the bytes received. Checked besides "no crash":
//  - a complete head fits the limit and the bytes, its path starts with "/" and holds no NUL
//    and no "..", its method is a token; an error is one of the statuses the reader answers
//    with; an incomplete head is shorter than the limit and has no blank line;
//  - the bytes are read the same however they arrived: a prefix (cut after each of the first
//    line ends, and at the limit) that already gives a complete head or an error gives the
//    same as the whole input, and a complete head reads the same without what follows it;
//  - a complete request, written out again with every byte of its path and query escaped,
//    reads back to the same path and query;
//  - the Basic authorization made from two pieces of the input matches those pieces and no
//    others.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "web/HttpRequest.h"

namespace {

using web::HeadResult;
using web::HeadState;

bool Same(const HeadResult& a, const HeadResult& b) {
  return a.state == b.state && a.status == b.status && a.headLength == b.headLength &&
         a.request.method == b.request.method && a.request.path == b.request.path &&
         a.request.query == b.request.query && a.request.authorization == b.request.authorization;
}

bool HasBlankLine(std::string_view bytes) {
  return bytes.find("\n\n") != std::string_view::npos ||
         bytes.find("\n\r\n") != std::string_view::npos;
}

// Every byte that is not a letter or digit as %XX (and "/" kept in a path).
std::string Escape(std::string_view text, bool path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
        (path && c == '/')) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string Base64(std::string_view text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(text[i]) << 16 |
                       static_cast<unsigned char>(text[i + 1]) << 8 |
                       static_cast<unsigned char>(text[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i + 1 == text.size()) {
    const unsigned v = static_cast<unsigned char>(text[i]) << 16;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    const unsigned v =
        static_cast<unsigned char>(text[i]) << 16 | static_cast<unsigned char>(text[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

void CheckResult(const HeadResult& r, std::string_view bytes, std::size_t maxHead) {
  switch (r.state) {
    case HeadState::Complete: {
      FUZZ_CHECK(r.status == 0);
      FUZZ_CHECK(r.headLength > 0 && r.headLength <= maxHead && r.headLength <= bytes.size());
      const std::string& path = r.request.path;
      FUZZ_CHECK(!path.empty() && path.front() == '/');
      FUZZ_CHECK(path.find('\0') == std::string::npos && path.find("..") == std::string::npos);
      FUZZ_CHECK(!r.request.method.empty());
      FUZZ_CHECK(r.request.method.find_first_of(" \t\r\n:/") == std::string::npos);
      break;
    }
    case HeadState::Error:
      FUZZ_CHECK(r.status == 400 || r.status == 413 || r.status == 431 || r.status == 505);
      FUZZ_CHECK(web::StatusText(r.status) != "Error");
      break;
    case HeadState::Incomplete:
      FUZZ_CHECK(bytes.size() < maxHead && !HasBlankLine(bytes));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  std::size_t maxHead = fuzz::TakeByte(input) << 8;
  maxHead = 16 + (maxHead | fuzz::TakeByte(input));
  const std::string_view bytes = input;

  const HeadResult whole = web::ParseRequestHead(bytes, maxHead);
  CheckResult(whole, bytes, maxHead);

  // Cut points: after each of the first line ends, and at the limit.
  int cuts = 0;
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos && cuts < 32;
       at = bytes.find('\n', at + 1), ++cuts) {
    const std::string_view prefix = bytes.substr(0, at + 1);
    const HeadResult part = web::ParseRequestHead(prefix, maxHead);
    CheckResult(part, prefix, maxHead);
    if (part.state != HeadState::Incomplete) FUZZ_CHECK(Same(part, whole));
  }
  if (bytes.size() >= maxHead) {
    const HeadResult part = web::ParseRequestHead(bytes.substr(0, maxHead), maxHead);
    if (part.state != HeadState::Incomplete) FUZZ_CHECK(Same(part, whole));
  }

  if (whole.state == HeadState::Complete) {
    FUZZ_CHECK(Same(web::ParseRequestHead(bytes.substr(0, whole.headLength), maxHead), whole));
    const web::HttpRequest& request = whole.request;
    std::string target = Escape(request.path, true);
    for (std::size_t i = 0; i < request.query.size(); ++i) {
      target += i == 0 ? '?' : '&';
      target +=
          Escape(request.query[i].first, false) + "=" + Escape(request.query[i].second, false);
    }
    const std::string again = "GET " + target + " HTTP/1.1\r\n\r\n";
    const HeadResult back = web::ParseRequestHead(again, again.size());
    FUZZ_CHECK(back.state == HeadState::Complete);
    FUZZ_CHECK(back.request.path == request.path && back.request.query == request.query);
  }

  // Basic authorization: user up to the first ':' of the rest, the password after it.
  const std::size_t colon = bytes.find(':');
  const std::string_view user = bytes.substr(0, colon == std::string_view::npos ? 0 : colon);
  const std::string_view password =
      colon == std::string_view::npos ? bytes : bytes.substr(colon + 1);
  std::string pair(user);
  pair.append(1, ':').append(password);
  const std::string header = "Basic " + Base64(pair);
  FUZZ_CHECK(web::BasicAuthMatches(header, user, password));
  FUZZ_CHECK(!web::BasicAuthMatches(header, user, std::string(password) + "x"));
  if (!password.empty()) FUZZ_CHECK(!web::BasicAuthMatches(header, user, password.substr(1)));
  return 0;
}
