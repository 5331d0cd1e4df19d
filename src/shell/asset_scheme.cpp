// quorel://localhost/<path>: the embedded assets, decompressed per request, with the page's
// content security policy on every answer. A path the table does not hold gets 404.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

#include "shell/guard.hpp"
#include "shell/gtk_shell.hpp"

namespace quorel::shell {
namespace {

// Answers the request once, with the body as a memory stream. The body is copied into the GBytes,
// so WebKit may go on reading after this function has returned and the string is gone.
void finish(WebKitURISchemeRequest* request, const GtkShell& shell, int status, std::string body,
            std::string_view mime) {
  gsize size = body.size();
  GBytes* bytes = g_bytes_new(body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // These headers replace the response's own, so the type goes in here as well.
  soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", shell.context().content_security_policy.c_str());
  // Keeps WebKit to the declared type instead of guessing one from the content.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_asset(WebKitURISchemeRequest* request, GtkShell* shell) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  bool ours = uri && std::string_view(uri).starts_with(app_origin);
  const EmbeddedAsset* asset = ours ? find_asset(shell->context().assets, path ? path : "/") : nullptr;
  if (!asset) return finish(request, *shell, 404, "not found", "text/plain");
  auto plain = decompress_asset(*asset);
  // A failed decompression still gets a complete answer, with the error text as its body.
  if (!plain) return finish(request, *shell, 500, plain.error(), "text/plain");
  finish(request, *shell, 200, std::move(*plain), asset->mime);
}

void on_request(WebKitURISchemeRequest* request, gpointer self) {
  // The flag turns true only when the body ran to its end. After an exception the request is still
  // unanswered, since what can throw in `finish` comes before the response is handed over; it is
  // then ended with an error, or the page would wait for it forever.
  bool served = guarded("asset request", false, [&] {
    serve_asset(request, static_cast<GtkShell*>(self));
    return true;
  });
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "erreur interne");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

}  // namespace

// Must run before the view loads its first page. The shell is handed over as a bare pointer with
// no destroy callback, so it has to outlive the context's requests.
void register_asset_scheme(GtkShell& shell, WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quorel");
  // Lets requests to this scheme take part in cross-origin checks instead of being refused for
  // their scheme.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quorel");
  webkit_web_context_register_uri_scheme(context, "quorel", on_request, &shell, nullptr);
}

}  // namespace quorel::shell
