// libcurl, opened with dlopen on the first request rather than linked: its
// dependency tree (TLS, Kerberos, LDAP, SSH, compression...) costs tens of
// milliseconds to load and relocate, which every run that sends no request
// (help, version, completion) would otherwise pay.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace stashwick {

// The libcurl the transport opens unless told otherwise.
inline constexpr std::string_view kCurlLibrary = "libcurl.so.4";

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

// The entry points of `library` ("libcurl.so.4"), opened and initialised
// once per process and never closed: libcurl's global state outlives every
// transport, including ones destroyed during exit. Failure: "cannot load
// <library>: <why>".
Result<const CurlFunctions*> openCurl(const std::string& library);

}  // namespace stashwick
