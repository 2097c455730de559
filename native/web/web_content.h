// Web content: what each window's browser reports and asks (navigation,
// popups, downloads, script dialogs, dropped files, network-share files)
// and the commands that act on pages (NAVR, RELOAD, POPUPR, FIND,
// STOPFIND, PRINT, PDF, COOKIES).
//
// Glue: WebKit. UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace velmor {

// Registers the share scheme. Start-up, before the backend's commands are read.
void register_web_commands();

// Attaches the page-event handlers to a window's browser and adds the
// document-start scripts of web content to its content manager. The window
// id is "main" or the window's registry key. Before the first navigation.
void attach_web_content(WebKitWebView* view, WebKitUserContentManager* manager, const std::string& window_id);

// Adds `js` to the top frame of every document the content manager's
// browsers load, at document start. Text that is not UTF-8 adds an empty
// script.
void add_document_start_script(WebKitUserContentManager* manager, std::string_view js);

}  // namespace velmor
