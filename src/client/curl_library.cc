/*
 * Loads libcurl by path at run time and caches the outcome per path. On a miss, openCurl calls
 * resolveCurl under a mutex; it dlopens the path, fills a CurlFunctions with the ten entry points
 * and runs curl_global_init. Successes and failures alike are stored, so each library is opened
 * and initialised at most once per process, and a failed load is reported again without another
 * attempt.
 */
#include "client/curl_library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

namespace stashwick {
namespace {

Result<std::unique_ptr<CurlFunctions>> resolveCurl(const std::string& library) {
  auto cannotLoad = [&](const char* why) {
    return fail("cannot load " + library + ": " + (why != nullptr ? why : "unknown error"));
  };
  // RTLD_NOW resolves every symbol at load time, so a library that lacks one fails here rather
  // than on a later call.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return cannotLoad(::dlerror());

  auto curl = std::make_unique<CurlFunctions>();
  bool missing = false;
  // Stops at the first missing symbol, so dlerror still holds that symbol's message when it is
  // read below.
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

}  // namespace

Result<const CurlFunctions*> openCurl(const std::string& library) {
  static std::mutex mutex;
  // Allocated and never deleted, so the cache has no destructor to run at exit.
  static auto* opened = new std::map<std::string, Result<const CurlFunctions*>, std::less<>>();
  std::lock_guard lock(mutex);
  if (auto found = opened->find(library); found != opened->end()) return found->second;
  auto resolved = resolveCurl(library);
  Result<const CurlFunctions*> result =
      resolved ? Result<const CurlFunctions*>(resolved->release()) : fail(resolved.error());
  opened->emplace(library, result);
  return result;
}

}  // namespace stashwick
