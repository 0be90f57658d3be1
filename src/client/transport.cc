#include "client/transport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "base/text.h"

namespace stashwick {

// Signatures come from <curl/curl.h>; the functions themselves from dlsym.
struct CurlFunctions {
  decltype(&::curl_global_init) globalInit;
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&::curl_easy_reset) easyReset;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_perform) easyPerform;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;

  // The variadic setters lose the checks <curl/curl.h> makes on direct calls;
  // these keep the one that matters: libcurl reads integer options as long.
  template <typename T>
  CURLcode setopt(CURL* handle, CURLoption option, T value) const {
    static_assert(std::is_same_v<T, long> || std::is_same_v<T, curl_off_t> ||
                      std::is_pointer_v<T> || std::is_same_v<T, std::nullptr_t>,
                  "libcurl options take long, curl_off_t or a pointer");
    return easySetopt(handle, option, value);
  }
  template <typename T>
  CURLcode getinfo(CURL* handle, CURLINFO info, T* out) const {
    return easyGetinfo(handle, info, out);
  }
};

namespace {

using Clock = std::chrono::steady_clock;

Result<std::unique_ptr<CurlFunctions>> resolveCurl(const std::string& library) {
  auto cannotLoad = [&](const char* why) {
    return fail("cannot load " + library + ": " + (why != nullptr ? why : "unknown error"));
  };
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return cannotLoad(::dlerror());

  auto curl = std::make_unique<CurlFunctions>();
  bool missing = false;
  auto resolve = [&](auto& slot, const char* name) {
    if (missing) return;
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
      missing = true;
      return;
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  resolve(curl->globalInit, "curl_global_init");
  resolve(curl->easyInit, "curl_easy_init");
  resolve(curl->easyCleanup, "curl_easy_cleanup");
  resolve(curl->easyReset, "curl_easy_reset");
  resolve(curl->easySetopt, "curl_easy_setopt");
  resolve(curl->easyPerform, "curl_easy_perform");
  resolve(curl->easyGetinfo, "curl_easy_getinfo");
  resolve(curl->easyStrerror, "curl_easy_strerror");
  resolve(curl->slistAppend, "curl_slist_append");
  resolve(curl->slistFreeAll, "curl_slist_free_all");
  if (missing) {
    const std::string why = ::dlerror();
    ::dlclose(handle);
    return cannotLoad(why.c_str());
  }
  if (const CURLcode code = curl->globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    const std::string why = "initialisation failed: " + std::string(curl->easyStrerror(code));
    ::dlclose(handle);
    return cannotLoad(why.c_str());
  }
  return curl;
}

// Each library is opened and initialised once per process and never closed:
// libcurl's global state outlives every transport, including ones destroyed
// during exit.
Result<const CurlFunctions*> openCurl(const std::string& library) {
  static std::mutex mutex;
  static auto* opened = new std::map<std::string, Result<const CurlFunctions*>, std::less<>>();
  std::lock_guard lock(mutex);
  if (auto found = opened->find(library); found != opened->end()) return found->second;
  auto resolved = resolveCurl(library);
  Result<const CurlFunctions*> result =
      resolved ? Result<const CurlFunctions*>(resolved->release()) : fail(resolved.error());
  opened->emplace(library, result);
  return result;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Error parseFailure(std::string_view url, std::string_view why) {
  return Error::wrap("failed to create request",
                     Error("parse " + quote(url) + ": " + std::string(why)));
}

// Bytes a URL may carry as they are; everything else is percent-encoded.
bool keepInURL(unsigned char c) {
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
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Text of an errno as network libraries word it: "connection refused".
std::string errnoText(long code) {
  std::string text = std::strerror(static_cast<int>(code));
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

struct HostPort {
  std::string host;
  std::string port;
};

// Host and port of an http(s) URL, the port defaulting from the scheme.
HostPort hostPortOf(std::string_view url) {
  HostPort out;
  const size_t schemeEnd = url.find("://");
  const std::string scheme =
      schemeEnd == std::string_view::npos ? std::string() : toLower(url.substr(0, schemeEnd));
  std::string_view rest = schemeEnd == std::string_view::npos ? url : url.substr(schemeEnd + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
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
  if (out.port.empty()) out.port = scheme == "https" ? "443" : "80";
  return out;
}

std::string joinHostPort(const std::string& host, const std::string& port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

// Everything the callbacks of one transfer share.
struct Transfer {
  const Context* ctx = nullptr;
  const TransferOptions* options = nullptr;

  // Request body.
  std::string_view upload;
  size_t uploaded = 0;

  // Reply head, collected block by block (1xx blocks are discarded).
  int blockStatus = 0;
  std::vector<std::pair<std::string, std::string>> blockHeaders;
  bool headersDone = false;
  HttpResponse response;

  // Reply body.
  size_t bodyLimit = Client::kMaxReplyBytes;
  bool bodyLimitReached = false;
  std::optional<Error> sinkError;

  // Why a transfer was stopped from the progress callback.
  std::optional<Clock::time_point> headerDeadline;
  bool canceled = false;
  bool contextExpired = false;
  bool headerTimedOut = false;

  // The address of the last connection attempt, "127.0.0.1:62774" or "[::1]:62774".
  std::string dialedAddress;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    t->blockHeaders.clear();
    t->blockStatus = 0;
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      for (size_t i = space + 1; i < line.size() && isDigit(line[i]); ++i) {
        t->blockStatus = t->blockStatus * 10 + (line[i] - '0');
      }
    }
  } else if (line.empty()) {
    if (t->blockStatus >= 200 && !t->headersDone) {
      t->headersDone = true;
      t->response.statusCode = t->blockStatus;
      t->response.headers = std::move(t->blockHeaders);
      if (t->options->bodyLimit) t->bodyLimit = t->options->bodyLimit(t->response);
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    t->blockHeaders.emplace_back(std::string(trimSpace(line.substr(0, colon))),
                                 std::string(trimSpace(line.substr(colon + 1))));
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view chunk(data, length);
  if (t->options->sink && t->response.statusCode == 200) {
    if (auto s = t->options->sink(chunk); !s) {
      t->sinkError = s.error();
      return CURL_WRITEFUNC_ERROR;
    }
    return length;
  }
  if (t->response.body.size() + length > t->bodyLimit) {
    t->response.body.append(chunk.substr(0, t->bodyLimit - t->response.body.size()));
    t->bodyLimitReached = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->response.body.append(chunk);
  return length;
}

size_t onUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = std::min(size * count, t->upload.size() - t->uploaded);
  std::memcpy(buffer, t->upload.data() + t->uploaded, n);
  t->uploaded += n;
  return n;  // 0 once everything is sent: end of data
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->cancelled()) {
    t->canceled = true;
    return 1;
  }
  const auto deadline = t->ctx->deadline();
  const auto now = Clock::now();
  if (deadline && now >= *deadline) {
    t->contextExpired = true;
    return 1;
  }
  if (!t->headersDone && t->headerDeadline && now >= *t->headerDeadline) {
    t->headerTimedOut = true;
    return 1;
  }
  return 0;
}

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  char ip[INET6_ADDRSTRLEN] = {0};
  if (address->family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
    inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip);
    t->dialedAddress = std::string(ip) + ":" + std::to_string(ntohs(in->sin_port));
  } else if (address->family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, ip, sizeof ip);
    t->dialedAddress = "[" + std::string(ip) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

long toMillisCeil(Nanos d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return ms < 1 ? 1 : static_cast<long>(ms);
}

class HeaderList {
 public:
  explicit HeaderList(const CurlFunctions& curl) : curl_(curl) {}
  ~HeaderList() { curl_.slistFreeAll(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  void add(const std::string& header) { list_ = curl_.slistAppend(list_, header.c_str()); }
  curl_slist* get() const { return list_; }

 private:
  const CurlFunctions& curl_;
  curl_slist* list_ = nullptr;
};

}  // namespace

std::expected<PreparedURL, URLProblem> prepareURL(std::string_view method, std::string_view url) {
  auto createFailure = [&](std::string_view why) {
    return std::unexpected(URLProblem{true, parseFailure(url, why)});
  };
  auto unsupported = [&](std::string cause) {
    return std::unexpected(URLProblem{false, requestError(method, url, Error(std::move(cause)))});
  };

  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return createFailure("net/url: invalid control character in URL");
  }

  // Scheme: a letter, then letters, digits, "+", "-" or "." up to ":".
  std::string scheme;
  std::string_view rest = url;
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (isAlpha(c)) continue;
    if ((isDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      if (i == 0) return createFailure("missing protocol scheme");
      scheme = toLower(url.substr(0, i));
      rest = url.substr(i + 1);
    }
    break;
  }

  if (scheme.empty()) {
    const std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return createFailure("first path segment in URL cannot contain colon");
    }
  }

  std::string_view path = rest;
  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    const size_t end = authority.find_first_of("/?#");
    path = end == std::string_view::npos ? std::string_view() : authority.substr(end);
    authority = authority.substr(0, end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    if (!host.empty() && host[0] == '[') {
      const size_t close = host.find(']');
      if (close == std::string_view::npos) return createFailure("missing ']' in host");
      std::string_view after = host.substr(close + 1);
      if (!after.empty() && after[0] != ':') {
        return createFailure("invalid port " + quote(after) + " after host");
      }
      for (char c : after.substr(after.empty() ? 0 : 1)) {
        if (!isDigit(c)) return createFailure("invalid port " + quote(after) + " after host");
      }
    } else if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
      const std::string_view port = host.substr(colon);
      for (char c : port.substr(1)) {
        if (!isDigit(c)) return createFailure("invalid port " + quote(port) + " after host");
      }
      host = host.substr(0, colon);
    }
    for (char c : host) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x80 && !(isAlpha(c) || isDigit(c) || std::strchr("-._~!$&'()*+,;=[]:%", c))) {
        return createFailure("invalid character " + quote(std::string(1, c)) + " in host name");
      }
    }
    if (scheme == "http" || scheme == "https") {
      if (host.empty()) return unsupported("http: no Host in request URL");
    }
  } else if (scheme == "http" || scheme == "https") {
    return unsupported("http: no Host in request URL");
  }

  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (i + 2 >= path.size() || !isHex(path[i + 1]) || !isHex(path[i + 2])) {
      const std::string_view bad = path.substr(i, std::min<size_t>(3, path.size() - i));
      return createFailure("invalid URL escape " + quote(bad));
    }
  }

  if (scheme != "http" && scheme != "https") {
    return unsupported("unsupported protocol scheme " + quote(scheme));
  }
  return PreparedURL{percentEncodeUnsafe(url)};
}

Error requestError(std::string_view method, std::string_view url, Error cause) {
  std::string op = toLower(method);
  if (!op.empty()) op[0] = static_cast<char>(op[0] - 'a' + 'A');
  return Error::wrap(op + " " + quote(url), std::move(cause));
}

HttpTransport::~HttpTransport() {
  // A handle exists only once the library was opened.
  if (idle_ != nullptr) (*functions_)->easyCleanup(idle_);
}

Result<const CurlFunctions*> HttpTransport::functions() {
  std::call_once(opened_, [this] { functions_ = openCurl(library_); });
  return functions_;
}

CURL* HttpTransport::acquire(const CurlFunctions& curl) {
  {
    std::lock_guard lock(mutex_);
    if (idle_ != nullptr) return std::exchange(idle_, nullptr);
  }
  // Busy (another thread, or a request made from inside a stream's callback):
  // a second handle serves it.
  return curl.easyInit();
}

void HttpTransport::release(const CurlFunctions& curl, CURL* handle) {
  // Drop the options that point into the finished request's stack frame; the
  // open connection stays.
  curl.easyReset(handle);
  std::lock_guard lock(mutex_);
  if (idle_ == nullptr) {
    idle_ = handle;
  } else {
    curl.easyCleanup(handle);
  }
}

Result<HttpResponse> HttpTransport::perform(const Context& ctx, const TransferOptions& options,
                                            bool* bodyLimitReached) {
  if (auto s = ctx.check(); !s) return fail(requestError(options.method, options.url, s.error()));

  auto opened = functions();
  if (!opened) return fail(requestError(options.method, options.url, opened.error()));
  const CurlFunctions& lib = **opened;

  CURL* curl = acquire(lib);
  if (curl == nullptr) {
    return fail(requestError(options.method, options.url, Error("cannot start an HTTP client")));
  }
  struct Releaser {
    HttpTransport* self;
    const CurlFunctions& lib;
    CURL* handle;
    ~Releaser() { self->release(lib, handle); }
  } releaser{this, lib, curl};

  lib.easyReset(curl);
  Transfer t;
  t.ctx = &ctx;
  t.options = &options;
  char errorText[CURL_ERROR_SIZE] = {0};

  lib.setopt(curl, CURLOPT_URL, options.curlURL.c_str());
  lib.setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  lib.setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  lib.setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  lib.setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  lib.setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  lib.setopt(curl, CURLOPT_HEADERDATA, &t);
  lib.setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  lib.setopt(curl, CURLOPT_WRITEDATA, &t);
  lib.setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  lib.setopt(curl, CURLOPT_XFERINFODATA, &t);
  lib.setopt(curl, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  lib.setopt(curl, CURLOPT_OPENSOCKETDATA, &t);

  HeaderList headers(lib);
  for (const auto& h : options.headers) headers.add(h);
  // libcurl would otherwise announce form data or wait for "100 Continue".
  headers.add("Expect:");
  if (options.body && options.method == "DELETE") {
    // Common HTTP servers read a DELETE body only when its length is declared.
    lib.setopt(curl, CURLOPT_POSTFIELDS, options.body->data());
    lib.setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.body->size()));
  } else if (options.body) {
    t.upload = *options.body;
    headers.add("Transfer-Encoding: chunked");
    lib.setopt(curl, CURLOPT_POST, 1L);
    lib.setopt(curl, CURLOPT_READFUNCTION, onUpload);
    lib.setopt(curl, CURLOPT_READDATA, &t);
  } else if (options.method == "POST" || options.method == "PUT") {
    headers.add("Content-Type:");
    lib.setopt(curl, CURLOPT_POSTFIELDS, "");
    lib.setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
  } else {
    lib.setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  if (options.method != "GET" && options.method != "POST") {
    lib.setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  } else if (options.method == "GET" && options.body) {
    lib.setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
  }
  lib.setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  // Time limits: the smaller of the context's time left and the per-request
  // limit. An event stream keeps the limit for connecting and the reply head
  // only; its body runs until the context ends.
  const std::optional<Nanos> contextLeft = ctx.remaining();
  const std::optional<Nanos> limit =
      timeout_ > Nanos::zero() ? std::optional<Nanos>(timeout_) : std::nullopt;
  std::optional<Nanos> bound = contextLeft;
  bool contextBound = contextLeft.has_value();
  if (limit && (!bound || *limit < *bound)) {
    bound = limit;
    contextBound = false;
  }
  if (options.streaming) {
    if (bound) lib.setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, toMillisCeil(*bound));
    if (contextLeft) lib.setopt(curl, CURLOPT_TIMEOUT_MS, toMillisCeil(*contextLeft));
    if (limit) t.headerDeadline = Clock::now() + *limit;
  } else if (bound) {
    lib.setopt(curl, CURLOPT_TIMEOUT_MS, toMillisCeil(*bound));
  }

  const CURLcode code = lib.easyPerform(curl);
  if (bodyLimitReached != nullptr) *bodyLimitReached = t.bodyLimitReached;

  if (code == CURLE_OK) {
    if (!t.headersDone) {
      long status = 0;
      lib.getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      t.response.statusCode = static_cast<int>(status);
    }
    return std::move(t.response);
  }

  curl_off_t requestBytes = 0;
  lib.getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
  const bool connected = requestBytes > 0 || t.headersDone;
  auto dialAddress = [&] {
    if (!t.dialedAddress.empty()) return t.dialedAddress;
    char* ip = nullptr;
    long port = 0;
    lib.getinfo(curl, CURLINFO_PRIMARY_IP, &ip);
    lib.getinfo(curl, CURLINFO_PRIMARY_PORT, &port);
    HostPort target = hostPortOf(options.url);
    if (ip != nullptr && *ip != '\0') target.host = ip;
    if (port > 0) target.port = std::to_string(port);
    return joinHostPort(target.host, target.port);
  };

  const bool streamDeadline = options.streaming && connected && code == CURLE_OPERATION_TIMEDOUT;
  Error cause;
  if (t.canceled) {
    cause = contextCanceled();
  } else if (t.contextExpired || streamDeadline ||
             (code == CURLE_OPERATION_TIMEDOUT && contextBound)) {
    cause = connected ? deadlineExceeded()
                      : Error("dial tcp " + dialAddress() + ": i/o timeout",
                              ErrorKind::kDeadlineExceeded);
  } else if (t.headerTimedOut || code == CURLE_OPERATION_TIMEDOUT) {
    if (!connected) {
      cause = Error("dial tcp " + dialAddress() +
                        ": i/o timeout (Client.Timeout exceeded while awaiting headers)",
                    ErrorKind::kDeadlineExceeded);
    } else if (!t.headersDone) {
      cause = Error("context deadline exceeded (Client.Timeout exceeded while awaiting headers)",
                    ErrorKind::kDeadlineExceeded);
    } else {
      cause = Error(
          "context deadline exceeded (Client.Timeout or context cancellation while reading body)",
          ErrorKind::kDeadlineExceeded);
    }
  } else if (t.sinkError) {
    cause = *t.sinkError;
  } else if (t.bodyLimitReached) {
    cause = Error("reply body larger than " + std::to_string(t.bodyLimit) + " bytes");
  } else {
    switch (code) {
      case CURLE_COULDNT_CONNECT: {
        long osErrno = 0;
        lib.getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
        const std::string why = osErrno != 0 ? errnoText(osErrno) : "connection refused";
        cause = Error("dial tcp " + dialAddress() + ": connect: " + why);
        break;
      }
      case CURLE_COULDNT_RESOLVE_HOST:
        cause = Error("dial tcp: lookup " + hostPortOf(options.url).host + ": no such host");
        break;
      case CURLE_GOT_NOTHING:
        cause = Error("EOF");
        break;
      case CURLE_PARTIAL_FILE:
        cause = Error("unexpected EOF");
        break;
      case CURLE_URL_MALFORMAT:
        return fail(
            parseFailure(options.url, errorText[0] != '\0' ? errorText : lib.easyStrerror(code)));
      default:
        cause = Error(errorText[0] != '\0' ? std::string(errorText)
                                           : std::string(lib.easyStrerror(code)));
        break;
    }
  }

  if (t.headersDone) {
    t.response.bodyError = std::move(cause);
    return std::move(t.response);
  }
  return fail(requestError(options.method, options.url, std::move(cause)));
}

}  // namespace stashwick
