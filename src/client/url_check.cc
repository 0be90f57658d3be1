/*
 * Checks a URL the way a strict parser would before any request goes out, then encodes it for
 * libcurl. prepareURL runs the checks in a fixed order: control characters, scheme, authority
 * (host and port), percent escapes, and finally whether the scheme is http or https with a host. A
 * failed parse becomes a kInvalidURL failure reading "parse \"url\": why". A URL that parses but
 * names no HTTP server becomes kNoReply, worded through requestError. hostPortOf and joinHostPort
 * only split and join host and port, without validating anything.
 */
#include "client/url_check.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/text.h"

namespace stashwick {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes a URL may carry as they are; everything else is percent-encoded.
bool keepInURL(unsigned char c) {
  // Control bytes, space, DEL and every byte at or above 0x80 are encoded, so a space becomes
  // "%20". "%" is kept, so escapes already in the text pass through unchanged.
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return true;
  }
}

std::string percentEncodeUnsafe(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keepInURL(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high nibble comes first and then the low one, so the byte 0xE9 becomes "%E9".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::unexpected<RequestFailure> invalidURL(std::string_view url, std::string_view why) {
  return std::unexpected(RequestFailure{RequestFailureKind::kInvalidURL, parseFailure(url, why)});
}

std::unexpected<RequestFailure> noReply(std::string_view method, std::string_view url,
                                        std::string cause) {
  return std::unexpected(RequestFailure{RequestFailureKind::kNoReply,
                                        requestError(method, url, Error(std::move(cause)))});
}

bool hasControlCharacter(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

struct SchemeSplit {
  std::string scheme;  // lower case; empty when the URL has none
  std::string_view rest;
};

// Scheme: a letter, then letters, digits, "+", "-" or "." up to ":". Without one, the first
// path segment may hold no colon. On failure, why.
std::expected<SchemeSplit, std::string> splitScheme(std::string_view url) {
  // rest starts as the whole text, so a URL with no scheme is treated as all path.
  SchemeSplit split{{}, url};
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (isAlpha(c)) continue;
    // Digits, "+", "-" and "." are allowed only after the first character, so "1a:b" stops at "1"
    // and ends up with no scheme.
    if ((isDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      // ":foo" is rejected here rather than being read as a scheme-less path.
      if (i == 0) return std::unexpected("missing protocol scheme");
      split.scheme = toLower(url.substr(0, i));
      split.rest = url.substr(i + 1);
    }
    break;
  }
  if (split.scheme.empty()) {
    // With no scheme, a colon before the first "/" is refused: "1a:b" fails, while "./a:b" passes
    // because its first segment is ".".
    const std::string_view first = split.rest.substr(0, split.rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return std::unexpected("first path segment in URL cannot contain colon");
    }
  }
  return split;
}

// The host an authority ("user@host:port") names, its port and characters checked (an IPv6
// literal keeps its brackets). On failure, why.
std::expected<std::string_view, std::string> hostOf(std::string_view authority) {
  // The last "@" ends the userinfo, so an "@" inside a password stays out of the host.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // For a bracketed IPv6 literal, anything after "]" must be ":" followed by digits only. An empty
  // port, as in "[::1]:", is accepted.
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return std::unexpected("missing ']' in host");
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after[0] != ':') {
      return std::unexpected("invalid port " + quote(after) + " after host");
    }
    for (char c : after.substr(after.empty() ? 0 : 1)) {
      if (!isDigit(c)) return std::unexpected("invalid port " + quote(after) + " after host");
    }
  } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon);
    for (char c : port.substr(1)) {
      if (!isDigit(c)) return std::unexpected("invalid port " + quote(port) + " after host");
    }
    host = host.substr(0, colon);
  }
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes at 0x80 and above are not checked here. "[", "]" and ":" are allowed so that an IPv6
    // literal keeps its brackets.
    if (u < 0x80 && !(isAlpha(c) || isDigit(c) || std::strchr("-._~!$&'()*+,;=[]:%", c))) {
      return std::unexpected("invalid character " + quote(std::string(1, c)) + " in host name");
    }
  }
  return host;
}

// The first "%" in the path not followed by two hex digits, with what follows it.
std::optional<std::string_view> badEscape(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    // Up to three bytes are reported, so "%zz" reports "%zz" and a trailing "%4" reports "%4".
    if (i + 2 >= path.size() || !isHex(path[i + 1]) || !isHex(path[i + 2])) {
      return path.substr(i, std::min<size_t>(3, path.size() - i));
    }
  }
  return std::nullopt;
}

}  // namespace

Error parseFailure(std::string_view url, std::string_view why) {
  return Error("parse " + quote(url) + ": " + std::string(why));
}

HostPort hostPortOf(std::string_view url) {
  HostPort out;
  // This does no validation. Without "://" the whole text is read as the authority.
  const size_t schemeEnd = url.find("://");
  const std::string scheme =
      schemeEnd == std::string_view::npos ? std::string() : toLower(url.substr(0, schemeEnd));
  std::string_view rest = schemeEnd == std::string_view::npos ? url : url.substr(schemeEnd + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // "[::1]:8080" gives host "::1" and port "8080". When "]" is missing, the host runs to the end
  // of the text.
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    out.host =
        std::string(rest.substr(1, close == std::string_view::npos ? rest.size() : close - 1));
    if (close != std::string_view::npos && close + 1 < rest.size() && rest[close + 1] == ':') {
      out.port = std::string(rest.substr(close + 2));
    }
  } else if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    out.host = std::string(rest.substr(0, colon));
    out.port = std::string(rest.substr(colon + 1));
  } else {
    out.host = std::string(rest);
  }
  // Both a missing port and an empty one ("host:") fall back to 443 for https and to 80 for every
  // other scheme.
  if (out.port.empty()) out.port = scheme == "https" ? "443" : "80";
  return out;
}

std::string joinHostPort(const std::string& host, const std::string& port) {
  // Any colon is taken as an IPv6 literal and bracketed, which mirrors the bracket stripping in
  // hostPortOf.
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

std::expected<PreparedURL, RequestFailure> prepareURL(std::string_view method,
                                                      std::string_view url) {
  if (hasControlCharacter(url)) return invalidURL(url, "net/url: invalid control character in URL");
  auto split = splitScheme(url);
  if (!split) return invalidURL(url, split.error());
  const std::string& scheme = split->scheme;
  const bool http = scheme == "http" || scheme == "https";

  std::string_view path = split->rest;
  // An authority exists only after "//". The path then starts at the first "/", "?" or "#", and it
  // is empty when none follows.
  if (split->rest.starts_with("//")) {
    const std::string_view authority = split->rest.substr(2);
    const size_t end = authority.find_first_of("/?#");
    path = end == std::string_view::npos ? std::string_view() : authority.substr(end);
    auto host = hostOf(authority.substr(0, end));
    if (!host) return invalidURL(url, host.error());
    if (http && host->empty()) return noReply(method, url, "http: no Host in request URL");
  } else if (http) {
    // "http:foo" has no authority at all.
    return noReply(method, url, "http: no Host in request URL");
  }

  if (auto bad = badEscape(path)) return invalidURL(url, "invalid URL escape " + quote(*bad));
  if (!http) return noReply(method, url, "unsupported protocol scheme " + quote(scheme));
  // The whole original text is encoded, not just the path.
  return PreparedURL{percentEncodeUnsafe(url)};
}

Error requestError(std::string_view method, std::string_view url, Error cause) {
  std::string op = toLower(method);
  // The method is lower-cased and its first letter raised, so "GET" becomes "Get".
  if (!op.empty()) op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return Error::wrap(op + " " + quote(url), std::move(cause));
}

}  // namespace stashwick
