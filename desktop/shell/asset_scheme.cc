/*
 * Answers requests for the custom asset scheme: serve checks the host, looks the path up in the
 * bundle, decompresses it and replies with the body, its MIME type and the content-security policy
 * header. registerAssetScheme ties serve to the scheme name from the config and hands it a heap
 * SchemeData holding pointers to the config and bundle, freed by the context's destroy notifier;
 * the scheme is also marked secure and CORS-enabled.
 */
#include "asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

namespace stashwick::desktop {
namespace {

// Holds only pointers, which is why the config and bundle must outlive the context.
struct SchemeData {
  const AppConfig* config;
  const AssetBundle* bundle;
};

// Every failure, including a damaged embedded file, is reported as G_IO_ERROR_NOT_FOUND with the
// given message; the error is freed here after WebKit has used it.
void failRequest(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<SchemeData*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  // An address whose host differs from the configured one, or that has none, is refused even
  // though it uses the app's scheme.
  bool ownHost = parsed != nullptr && g_uri_get_host(parsed) != nullptr &&
                 scheme->config->assetOrigin.host == g_uri_get_host(parsed);
  if (parsed != nullptr) g_uri_unref(parsed);
  if (!ownHost) return failRequest(request, std::string("no such page: ") + uri);

  const EmbeddedAsset* asset =
      findAsset(*scheme->bundle, webkit_uri_scheme_request_get_path(request));
  if (asset == nullptr) return failRequest(request, std::string("no such page: ") + uri);
  Result<std::string> body = decompressAsset(*asset);
  if (!body) return failRequest(request, body.error().message());

  // The size is read before the body is moved out on the next line.
  auto size = static_cast<gint64>(body->size());
  // The string moves to the heap so its bytes stay put; GBytes points at them without copying and
  // deletes the string when its last reference goes.
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string mimeType(mimeTypeFor(asset->path));
  webkit_uri_scheme_response_set_content_type(response, mimeType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string policy(scheme->config->contentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "Content-Type", mimeType.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop this function's references only; the stream and response stay alive through the
  // references WebKit holds while the body is read.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, const AppConfig& config,
                         const AssetBundle& bundle) {
  std::string name(config.assetOrigin.scheme);
  webkit_web_context_register_uri_scheme(
      context, name.c_str(), serve, new SchemeData{&config, &bundle},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure lets its pages count as a secure context, and CORS enablement lets
  // requests to and from it go through cross-origin checks.
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace stashwick::desktop
