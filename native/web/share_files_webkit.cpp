// Network-share files: the web-process extension turns the browser's loads
// of file://server/share/path into the share scheme, served here from
// GIO's smb://server/share/path with the file's size and byte ranges.
// Whole files and open-ended ranges stream from the file; only a range that
// ends before the end is read into memory.
//
// WebKit reads a response's stream 8 KiB at a time, each read asynchronous.
// A local file's stream would do every one of those on a worker thread and
// wake the loop for its answer, which costs far more than reading 8 KiB
// from the page cache; so local files are read where WebKit asks, as long
// as the page keeps up (StreamPace). Files on a share GIO reaches over the
// network keep their own asynchronous reads.
#include <fcntl.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "launcher/gobject_ptr.h"
#include "launcher/locations.h"
#include "launcher/settings.h"
#include "web/share_files.h"
#include "web/web_glue.h"
#include "webview/detail/backends/webkit_environment.hh"

namespace velmor {

namespace {

StreamPace& stream_pace() {
  static StreamPace pace;
  return pace;
}

// The launcher's resident size in kB (/proc/self/statm), 0 when unknown.
long resident_kb() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  unsigned long size = 0, resident = 0;
  if (std::sscanf(buf, "%lu %lu", &size, &resident) != 2) return 0;
  return static_cast<long>(resident * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) / 1024);
}

}  // namespace

}  // namespace velmor

// A local file's stream for WebKit: asynchronous reads done at once by the
// base stream's blocking read while the page keeps up, else by the base
// stream's own asynchronous read.
G_DECLARE_FINAL_TYPE(VelmorPacedStream, velmor_paced_stream, VELMOR, PACED_STREAM, GFilterInputStream)

struct _VelmorPacedStream {
  GFilterInputStream parent_instance;
};

G_DEFINE_TYPE(VelmorPacedStream, velmor_paced_stream, G_TYPE_FILTER_INPUT_STREAM)

static void velmor_paced_stream_init(VelmorPacedStream*) { velmor::stream_pace().begin(velmor::resident_kb()); }

static void paced_finalize(GObject* object) {
  velmor::stream_pace().end();
  G_OBJECT_CLASS(velmor_paced_stream_parent_class)->finalize(object);
}

// Ends the read `task` with what the base stream read (`n` bytes, or its
// `error` when n < 0).
static void return_read(GTask* task, gssize n, GError* error) {
  if (n < 0) {
    g_task_return_error(task, error);
  } else {
    g_task_return_int(task, n);
  }
  g_object_unref(task);
}

static void on_base_read(GObject* base, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(base), result, &error);
  return_read(G_TASK(data), n, error);
}

static void paced_read_async(GInputStream* stream, void* buffer, gsize count, int io_priority,
                             GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, io_priority);
  velmor::StreamPace& pace = velmor::stream_pace();
  if (pace.due()) pace.looked(velmor::resident_kb());
  if (!pace.at_once()) {
    g_input_stream_read_async(base, buffer, count, io_priority, cancellable, &on_base_read, task);
    return;
  }
  // Answered on the loop's next turn, never from within this call.
  GError* error = nullptr;
  gssize n = g_input_stream_read(base, buffer, count, cancellable, &error);
  return_read(task, n, error);
}

static gssize paced_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

static void velmor_paced_stream_class_init(VelmorPacedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = paced_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_async = paced_read_async;
  input->read_finish = paced_read_finish;
}

namespace velmor {

namespace {

// Tests serve shares from a local folder that stands in for the network.
const std::string& test_root() {
  static const std::string root = env_limited("VELMOR_TEST_SHARE_ROOT", 4096).value_or("");
  return root;
}

// The folder of the launcher's web-process extension: web-extensions beside
// the executable, else the installed one.
std::string extension_folder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::vector<std::string> folders = extension_folders(std::string_view(buf, static_cast<std::size_t>(n)));
  for (const std::string& folder : folders) {
    if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return folder;
  }
  return folders.front();
}

void fail(WebKitURISchemeRequest* request, const GError* error) {
  GErrorPtr fallback;
  if (!error) {
    fallback.reset(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    error = fallback.get();
  }
  webkit_uri_scheme_request_finish_error(request, const_cast<GError*>(error));
}

// One request on its way: a share that is not mounted yet is mounted (as a
// guest) and the request tried once more.
struct ShareJob {
  GRef<WebKitURISchemeRequest> request;
  GRef<GFile> file;
  bool mount_tried = false;
};

void serve(std::unique_ptr<ShareJob> job);

void on_ask_password(GMountOperation* op, gchar*, gchar*, gchar*, GAskPasswordFlags flags, gpointer) {
  if (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) {
    g_mount_operation_set_anonymous(op, TRUE);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
  } else {
    g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
  }
}

void on_mounted(GObject* source, GAsyncResult* res, gpointer data) {
  std::unique_ptr<ShareJob> job(static_cast<ShareJob*>(data));
  GErrorOut err;
  if (!g_file_mount_enclosing_volume_finish(G_FILE(source), res, &err) &&
      !g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
    debug_log("launcher: cannot mount the share of %s: %s\n", webkit_uri_scheme_request_get_uri(job->request.get()),
              err.message());
    fail(job->request.get(), err.get());
    return;
  }
  serve(std::move(job));
}

void serve(std::unique_ptr<ShareJob> job) {
  WebKitURISchemeRequest* request = job->request.get();
  GErrorOut err;
  GRef<GFileInfo> info(g_file_query_info(job->file.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE,
                                         nullptr, &err));
  if (!info && !job->mount_tried && g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_NOT_MOUNTED)) {
    job->mount_tried = true;
    GRef<GMountOperation> op(g_mount_operation_new());
    g_signal_connect(op.get(), "ask-password", G_CALLBACK(on_ask_password), nullptr);
    GFile* file = job->file.get();
    g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op.get(), nullptr, &on_mounted, job.release());
    return;
  }
  if (!info) {
    fail(request, err.get());
    return;
  }
  std::int64_t size = g_file_info_get_size(info.get());
  GErrorOut open_err;
  GRef<GFileInputStream> in(g_file_read(job->file.get(), nullptr, &open_err));
  if (!in) {
    fail(request, open_err.get());
    return;
  }
  std::optional<std::string_view> range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* v = soup_message_headers_get_one(h, "Range")) range = v;
  }
  ByteRange r = decide_range(range, size);
  GRef<GInputStream> body(G_INPUT_STREAM(in.release()));
  std::int64_t length = size;
  if (r.partial) {
    GErrorOut seek_err;
    if (!g_seekable_seek(G_SEEKABLE(body.get()), r.first, G_SEEK_SET, nullptr, &seek_err)) {
      fail(request, seek_err.get());
      return;
    }
    length = r.length();
    if (r.last < size - 1) {
      // A bounded range: its bytes, read now, are the whole body.
      GBytes* bytes = g_input_stream_read_bytes(body.get(), static_cast<gsize>(length), nullptr, nullptr);
      gsize got = bytes ? g_bytes_get_size(bytes) : 0;
      if (!bytes || static_cast<std::int64_t>(got) != length) {
        if (bytes) g_bytes_unref(bytes);
        fail(request, nullptr);
        return;
      }
      body.reset(g_memory_input_stream_new_from_bytes(bytes));
      g_bytes_unref(bytes);
    }
  }
  if (g_file_is_native(job->file.get()) && G_IS_FILE_INPUT_STREAM(body.get())) {
    body.reset(G_INPUT_STREAM(g_object_new(velmor_paced_stream_get_type(), "base-stream", body.get(), nullptr)));
  }
  ShareResponse shape = share_response(r, size);
  GRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(body.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(shape.status), shape.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : shape.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_share_request(WebKitURISchemeRequest* request, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string file_url = "file://" + uri.substr(kShareScheme.size() + 3);
  if (!is_share_url(file_url)) {
    fail(request, nullptr);
    return;
  }
  std::optional<std::string> location = share_location(file_url, test_root());
  if (!location) {
    debug_log("launcher: not serving %s: it leads out of its share\n", file_url.c_str());
    GErrorPtr denied(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "outside the share"));
    fail(request, denied.get());
    return;
  }
  auto job = std::make_unique<ShareJob>();
  job->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  job->file.reset(g_file_new_for_uri(location->c_str()));
  serve(std::move(job));
}

}  // namespace

void register_share_files() {
  WebKitWebContext* ctx = webview::detail::shared_web_context();
  std::string folder = extension_folder();
  if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    webkit_web_context_set_web_extensions_directory(ctx, folder.c_str());
  } else {
    std::fprintf(stderr, "launcher: no web extension folder at %s: network-share files are not served\n",
                 folder.c_str());
  }
  std::string scheme(kShareScheme);
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), &on_share_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace velmor
