/* The launcher's web-process extension: the page's loads of file URLs that
 * name a host (file://server/share/path) go to the launcher's share scheme
 * instead, which reads them through GIO (see share_files_webkit.cpp).
 * Local file URLs and everything else load as they are. Top-level
 * navigations reach this point without their host, so the launcher turns
 * those around before they start. */
#include <string.h>
#include <webkit2/webkit-web-extension.h>

static gboolean on_send_request(WebKitWebPage *page, WebKitURIRequest *request, WebKitURIResponse *redirect,
                                gpointer data) {
  (void)page;
  (void)redirect;
  (void)data;
  const char *uri = webkit_uri_request_get_uri(request);
  if (!uri || strlen(uri) < 8 || strncmp(uri, "file://", 7) != 0 || uri[7] == '/') return FALSE;
  char *shared = g_strconcat("velmor-share://", uri + 7, NULL);
  webkit_uri_request_set_uri(request, shared);
  g_free(shared);
  return FALSE;
}

static void on_page_created(WebKitWebExtension *extension, WebKitWebPage *page, gpointer data) {
  (void)extension;
  (void)data;
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), NULL);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension *extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), NULL);
}
