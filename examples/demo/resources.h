// Local resources for velm.fetch: files of the page folder, served the way a
// small static web server would, and nothing outside that folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace demo {

// What a fetch of a local resource gave. A non-empty `error` means the
// request is refused as a whole (the page's promise rejects); otherwise the
// fields make the response head and body.
struct FetchResult {
  std::string error;
  int status = 200;
  std::string status_text = "OK";
  std::string content_type;
  std::string url;   // the file's address, when there is one
  std::string body;  // empty for HEAD
};

// Serves `url` from the folder `root` (an existing folder). Accepted: paths
// relative to the folder ("data/x.json", "/style.css", query and fragment
// ignored) and file: URLs of files inside it. Anything that leaves the
// folder, also through a symbolic link, is answered 403; a missing file or a
// folder 404; a method other than GET or HEAD 405. Other schemes (http,
// https, ...) are refused.
FetchResult fetch_local(const std::filesystem::path& root, std::string_view url, std::string_view method);

// Standard base64 with padding.
std::string base64(std::string_view bytes);

// Media type for a file name, by its extension.
std::string_view content_type_for(const std::filesystem::path& path);

}  // namespace demo
