/*
 * Offers CLIPWRITE's fields as clipboard formats, counts changes of owner, reports them from a
 * timer and reads the clipboard back as a JSON snapshot. These parts share one State: a write
 * raises the count and marks it as ours, an owner change raises it for others, and the count also
 * names the snapshot image. Reads run the main loop while they wait, so timers, signals and other
 * handlers can run in the middle of one. Changes by other programs are counted only once
 * register_clipboard_commands has connected the signal.
 */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "launcher/base64.h"
#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/text.h"
#include "launcher/transport.h"
#include "system/clipboard.h"
#include "system/system_commands/rows.h"

namespace velmor {

namespace {

// An owner that never answers: a read gives up after this long, and the UI
// keeps running meanwhile.
constexpr gint64 kReadTimeoutUs = 3 * G_USEC_PER_SEC;

// GTK hands the number registered with a target back to serve(), which picks the representation by
// it. kNothing falls to the default case and sends no data.
enum Info : guint { kNothing = 0, kImage, kText, kHtml, kUriList, kGnomeFiles };

constexpr const char* kHtmlTarget = "text/html";
constexpr const char* kUriListTarget = "text/uri-list";
constexpr const char* kGnomeFilesTarget = "x-special/gnome-copied-files";
// What an empty write offers: a format of our own that no one asks for,
// so the clipboard is ours and has nothing in it.
constexpr const char* kEmptyTarget = "application/x-velmor-empty";

struct State {
  std::uint32_t count = 0;      // raised on every change of owner
  std::uint32_t own = 0;        // the count right after our last write
  std::uint32_t last_seen = 0;  // the watch's
  // Pairs each write with the owner-change event that follows it, so that one write is not counted
  // twice.
  int own_changes_due = 0;      // owner changes of our writes not seen yet
  // GLib source id of the running timer, 0 when there is none.
  guint watch = 0;
  std::string last_image;       // the last snapshot PNG
  int last_width = 0, last_height = 0;
};

State& state() {
  static State s;
  return s;
}

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// --- writing ---

// What the launcher serves while it owns the clipboard.
struct Contents {
  // Null when the write had no image or it could not be loaded; the image formats are then not
  // offered.
  GRef<GdkPixbuf> image;
  std::string text, html;
  std::vector<std::string> uris;
};

// The field may be a file's path, a data URL or bare base64. An existing regular file wins;
// otherwise the text is decoded. Null when neither gives an image.
GRef<GdkPixbuf> load_image(const std::string& field) {
  if (g_file_test(field.c_str(), G_FILE_TEST_IS_REGULAR))
    return GRef<GdkPixbuf>(gdk_pixbuf_new_from_file(field.c_str(), nullptr));
  auto bytes = base64_decode(image_payload(field));
  if (!bytes || bytes->empty()) return {};
  GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                    nullptr);
  // Closed in any case, so a failed load leaves nothing behind.
  ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
  // The loader owns this pixbuf and drops it when it is destroyed at the end of the function, so
  // the result needs a reference of its own.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  return GRef<GdkPixbuf>(pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

// Runs each time a program asks for one of the offered formats, possibly long after the write, so
// it may use only what Contents holds.
void serve(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  const auto& c = *static_cast<const Contents*>(user);
  auto set_bytes = [&](const std::string& bytes) {
    // The 8 is the number of bits per unit. GTK copies the bytes, so the temporary strings passed
    // in below may go right after the call.
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
  };
  switch (info) {
    case kImage:
      gtk_selection_data_set_pixbuf(data, c.image.get());
      break;
    case kText:
      // UTF8_STRING as written, byte for byte; the older text targets
      // converted by GTK.
      if (gtk_selection_data_get_target(data) == gdk_atom_intern_static_string("UTF8_STRING"))
        set_bytes(c.text);
      else
        gtk_selection_data_set_text(data, c.text.data(), static_cast<gint>(c.text.size()));
      break;
    case kHtml:
      set_bytes(c.html);
      break;
    case kUriList:
      set_bytes(uri_list_text(c.uris));
      break;
    case kGnomeFiles:
      set_bytes(gnome_copied_files_text(c.uris));
      break;
    default:
      break;
  }
}

// GTK calls this when the contents are replaced or another program takes the clipboard. The
// temporary unique_ptr frees them at once.
void release(GtkClipboard*, gpointer user) { std::unique_ptr<Contents>(static_cast<Contents*>(user)); }

}  // namespace

// Fields: 0 is the text, 1 the HTML, 2 the image, 3 a text used when 0 is empty, and from 4 on
// file paths. Everything is gathered before the clipboard is touched, and the formats offered are
// those that turned out non-empty.
void on_clipwrite(Engine*, Command& c) {
  auto contents = std::make_unique<Contents>();
  std::string image_field(field(c.fields, 2));
  if (!image_field.empty()) contents->image = load_image(image_field);
  contents->text = field(c.fields, 0);
  if (contents->text.empty()) contents->text = field(c.fields, 3);
  contents->html = field(c.fields, 1);
  for (std::size_t i = 4; i < c.fields.size(); ++i) {
    std::string path(c.fields[i]);
    // Another program cannot resolve a path relative to our folder.
    if (!g_path_is_absolute(path.c_str())) continue;
    if (GCharPtr uri{g_filename_to_uri(path.c_str(), nullptr, nullptr)}) contents->uris.emplace_back(uri.get());
  }

  // Formats in the order image, text, HTML, files.
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  // TRUE limits the list to formats GdkPixbuf can write, since serve() has to encode the image in
  // whichever one is asked for.
  if (contents->image) gtk_target_list_add_image_targets(list, kImage, TRUE);
  if (!contents->text.empty()) gtk_target_list_add_text_targets(list, kText);
  if (!contents->html.empty()) gtk_target_list_add(list, gdk_atom_intern_static_string(kHtmlTarget), 0, kHtml);
  if (!contents->uris.empty()) {
    gtk_target_list_add(list, gdk_atom_intern_static_string(kUriListTarget), 0, kUriList);
    gtk_target_list_add(list, gdk_atom_intern_static_string(kGnomeFilesTarget), 0, kGnomeFiles);
  }
  if (!contents->image && contents->text.empty() && contents->html.empty() && contents->uris.empty())
    gtk_target_list_add(list, gdk_atom_intern_static_string(kEmptyTarget), 0, kNothing);
  int n = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
  gtk_target_list_unref(list);
  Contents* raw = contents.get();
  gboolean ok = gtk_clipboard_set_with_data(clipboard(), targets, static_cast<guint>(n), &serve, &release, raw);
  gtk_target_table_free(targets, n);
  // On failure GTK ignores the callbacks, so contents still owns the data and frees it here; the
  // count stays as it was.
  if (!ok) return;
  contents.release();  // owned by the clipboard now: release() frees it
  auto& s = state();
  // With count 7, a write makes count and own 8. The owner-change event for it comes later and is
  // skipped, so the watch reports 8 as ours.
  s.own = ++s.count;
  ++s.own_changes_due;
}

namespace {

// --- counting and watching ---

void on_owner_change(GtkClipboard*, GdkEvent* event, gpointer) {
  auto& s = state();
  GdkWindow* owner = event->owner_change.owner;
  // GDK wraps windows of other programs as foreign ones, so a known window that is not foreign
  // belongs to this process. No owner at all counts as a change by someone else.
  bool ours = owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
  // Our own writes were counted when they were made.
  if (ours && s.own_changes_due > 0) {
    --s.own_changes_due;
    return;
  }
  ++s.count;
}

gboolean on_watch_tick(gpointer) {
  auto& s = state();
  // Several changes between two ticks give one line, with the newest count: from 4 to 7 only 7 is
  // reported.
  if (s.count != s.last_seen) {
    s.last_seen = s.count;
    send_event(clipchange_line(s.count, s.own));
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Each command replaces the running timer, so at most one exists; an interval of 0 or less just
// stops it.
void on_clipwatch(Engine*, Command& c) {
  const int interval = c.args<ClipWatchArgs>().interval;
  auto& s = state();
  if (s.watch) g_source_remove(s.watch);
  s.watch = 0;
  if (interval <= 0) return;
  // Starts from the present count, so changes made before the watch are not reported.
  s.last_seen = s.count;
  s.watch = g_timeout_add(static_cast<guint>(interval), &on_watch_tick, nullptr);
}

namespace {

// --- reading ---

struct SelectionDataFree {
  void operator()(GtkSelectionData* d) const { gtk_selection_data_free(d); }
};
using SelectionPtr = std::unique_ptr<GtkSelectionData, SelectionDataFree>;

// One conversion, waited for in the main loop until the deadline. The
// answer may come after we gave up: it lands in the shared slot that only
// the callback still holds then.
struct Pending {
  bool done = false;
  SelectionPtr data;
};

enum class Got { data, refused, timed_out };

// Asks the owner for one format and waits for it, turning GTK's callback into a plain return
// value. out is set only for Got::data.
Got request(GdkAtom target, gint64 deadline, SelectionPtr& out) {
  auto pending = std::make_shared<Pending>();
  // The C callback takes one pointer, so it gets a heap-allocated shared_ptr. This second
  // reference keeps Pending alive if the function returns first.
  auto slot = std::make_unique<std::shared_ptr<Pending>>(pending);
  gtk_clipboard_request_contents(
      clipboard(), target,
      [](GtkClipboard*, GtkSelectionData* d, gpointer user) {
        // Takes the slot back, so it is freed when the callback ends, whether or not anyone still
        // waits.
        std::unique_ptr<std::shared_ptr<Pending>> slot(static_cast<std::shared_ptr<Pending>*>(user));
        auto& p = **slot;
        p.done = true;
        // A negative length means the owner refused the format, while 0 is a valid empty answer.
        // GTK's data lasts only for this callback, hence the copy.
        if (d && gtk_selection_data_get_length(d) >= 0) p.data.reset(gtk_selection_data_copy(d));
      },
      slot.release());
  bool timed_out = false;
  // The callback may already have run inside the request; then there is nothing to wait for.
  if (!pending->done) {
    gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
    // Microseconds become milliseconds: 2,500,000 left gives 2500. Past the deadline the rest is
    // negative and is raised to 0, since the cast to unsigned would turn it into a very long wait.
    guint timer = g_timeout_add(static_cast<guint>(std::max<gint64>(left_ms, 0)), [](gpointer flag) {
      *static_cast<bool*>(flag) = true;
      return G_SOURCE_REMOVE;
    }, &timed_out);
    while (!pending->done && !timed_out) g_main_context_iteration(nullptr, TRUE);
    // The timer writes to a local variable, so it must not outlive this call. One that fired has
    // already removed itself.
    if (!timed_out) g_source_remove(timer);
  }
  // Looks at the answer and not at the timer, so data that arrived together with the timeout still
  // counts.
  if (!pending->done) return Got::timed_out;
  if (!pending->data) return Got::refused;
  out = std::move(pending->data);
  return Got::data;
}

std::string bytes_of(const GtkSelectionData* d) {
  const guchar* p = gtk_selection_data_get_data(d);
  gint n = gtk_selection_data_get_length(d);
  return p && n > 0 ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// Atoms are interned, so equal names give equal atoms and comparing the values is enough.
bool has_target(const std::vector<GdkAtom>& targets, const char* name) {
  GdkAtom a = gdk_atom_intern(name, FALSE);
  return std::find(targets.begin(), targets.end(), a) != targets.end();
}

// Asks only for formats the owner listed. An absent, refused or late format is nullopt; one that
// is there but empty is an empty string.
std::optional<std::string> read_bytes(const std::vector<GdkAtom>& targets, const char* name, gint64 deadline) {
  if (!has_target(targets, name)) return std::nullopt;
  SelectionPtr d;
  if (request(gdk_atom_intern(name, FALSE), deadline, d) != Got::data) return std::nullopt;
  return bytes_of(d.get());
}

// Prefers UTF8_STRING; failing that, the first other target GTK knows as text is tried, and only
// that one.
std::optional<std::string> read_text(const std::vector<GdkAtom>& targets, gint64 deadline) {
  if (auto utf8 = read_bytes(targets, "UTF8_STRING", deadline)) return utf8_replace_invalid(*utf8);
  if (!gtk_targets_include_text(const_cast<GdkAtom*>(targets.data()), static_cast<gint>(targets.size())))
    return std::nullopt;
  for (GdkAtom t : targets) {
    GdkAtom one[] = {t};
    if (!gtk_targets_include_text(one, 1)) continue;
    SelectionPtr d;
    if (request(t, deadline, d) != Got::data) return std::nullopt;
    // Converts from the target's encoding into a new UTF-8 string, null when that is not possible.
    GCharPtr text(reinterpret_cast<gchar*>(gtk_selection_data_get_text(d.get())));
    return text ? std::optional<std::string>(text.get()) : std::nullopt;
  }
  return std::nullopt;
}

// HTML as UTF-8 (some browsers write UTF-16 with a byte-order mark).
std::string html_utf8(std::string bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // Starts after the two mark bytes: FF FE 41 00 becomes "A". A failed conversion gives an empty
    // string.
    GCharPtr u(g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", "UTF-16LE", nullptr,
                         nullptr, nullptr));
    return u ? std::string(u.get()) : std::string();
  }
  return utf8_replace_invalid(bytes);
}

// URIs that do not name a local file are left out, so the list can be shorter than its source, or
// empty.
std::vector<std::string> paths_of(const std::vector<std::string>& uris) {
  std::vector<std::string> out;
  for (const auto& u : uris) {
    if (GCharPtr path{g_filename_from_uri(u.c_str(), nullptr, nullptr)}) out.emplace_back(path.get());
  }
  return out;
}

// The clipboard's image as the snapshot PNG: the same content (same count)
// reuses its file; a new one replaces the old file.
void read_image(const std::vector<GdkAtom>& targets, ClipSnapshot& snap, gint64 deadline) {
  // FALSE asks for formats GdkPixbuf can read, not only those it can also write.
  if (!gtk_targets_include_image(const_cast<GdkAtom*>(targets.data()), static_cast<gint>(targets.size()), FALSE))
    return;
  auto& s = state();
  std::string name = snapshot_image_name(g_get_tmp_dir(), static_cast<long>(getpid()), snap.count);
  // The file is checked too, because something else may have cleared it from the temporary folder
  // since; it is then written again.
  if (name == s.last_image && g_file_test(name.c_str(), G_FILE_TEST_IS_REGULAR)) {
    snap.image = name;
    snap.image_width = s.last_width;
    snap.image_height = s.last_height;
    return;
  }
  GdkAtom png = gdk_atom_intern_static_string("image/png");
  GdkAtom target = png;
  // Without a PNG, the first target GTK counts as an image is taken, in the owner's order.
  if (!has_target(targets, "image/png")) {
    for (GdkAtom t : targets) {
      GdkAtom one[] = {t};
      if (gtk_targets_include_image(one, 1, FALSE)) {
        target = t;
        break;
      }
    }
  }
  SelectionPtr d;
  if (request(target, deadline, d) != Got::data) return;
  // Decoded even for a PNG: this gives the width and height, and data that is no image ends here
  // without a file.
  GRef<GdkPixbuf> pixbuf(gtk_selection_data_get_pixbuf(d.get()));
  if (!pixbuf) return;
  // A PNG offered as such is kept as it came; anything else is encoded.
  std::string bytes;
  if (target == png) {
    bytes = bytes_of(d.get());
  } else {
    gchar* buf = nullptr;
    gsize len = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buf, &len, "png", nullptr, nullptr)) return;
    GCharPtr owned(buf);
    bytes.assign(buf, len);
  }
  // Written to a new file renamed into place: a link planted under the
  // name is replaced, not followed.
  if (!g_file_set_contents_full(name.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr))
    return;
  // The old file goes only after the new one is in place; the early returns above leave it and the
  // remembered size untouched.
  if (!s.last_image.empty() && s.last_image != name) g_unlink(s.last_image.c_str());
  s.last_image = name;
  s.last_width = gdk_pixbuf_get_width(pixbuf.get());
  s.last_height = gdk_pixbuf_get_height(pixbuf.get());
  snap.image = name;
  snap.image_width = s.last_width;
  snap.image_height = s.last_height;
}

}  // namespace

// Gets the list of formats first, then files, an image if there are no files, text and HTML. A
// format that fails is left out of the snapshot.
std::string clipboard_json() {
  ClipSnapshot snap;
  // Taken before the reads, since an owner change handled while they wait can raise the shared
  // count.
  snap.count = state().count;
  // One deadline for all the reads together: if the format list takes 2 s, about 1 s is left for
  // the rest.
  const gint64 deadline = g_get_monotonic_time() + kReadTimeoutUs;
  SelectionPtr d;
  Got got = request(gdk_atom_intern_static_string("TARGETS"), deadline, d);
  // An owner that did not answer this is not asked again. A refusal goes on with an empty list, so
  // nothing is found and the kind is "empty".
  if (got == Got::timed_out) return unreadable_snapshot_json(snap.count);
  std::vector<GdkAtom> targets;
  GdkAtom* atoms = nullptr;
  gint n = 0;
  if (got == Got::data && gtk_selection_data_get_targets(d.get(), &atoms, &n)) {
    targets.assign(atoms, atoms + n);
    g_free(atoms);
  }
  if (auto list = read_bytes(targets, kUriListTarget, deadline)) {
    snap.files = true;
    snap.paths = paths_of(uris_of_uri_list(*list));
  } else if (auto gnome = read_bytes(targets, kGnomeFilesTarget, deadline)) {
    snap.files = true;
    snap.paths = paths_of(uris_of_gnome_copied_files(*gnome));
  }
  // A file list stands in for the image, so no PNG is written for copied files.
  if (!snap.files) read_image(targets, snap, deadline);
  snap.text = read_text(targets, deadline);
  if (auto html = read_bytes(targets, kHtmlTarget, deadline)) snap.html = html_utf8(std::move(*html));
  return snapshot_json(snap);
}

std::string clipboard_count_json() { return count_json(state().count); }

void remove_clipboard_snapshot() {
  auto& s = state();
  if (!s.last_image.empty()) g_unlink(s.last_image.c_str());
  // Forgetting the name makes a second call do nothing.
  s.last_image.clear();
}

void register_clipboard_commands() {
  g_signal_connect(clipboard(), "owner-change", G_CALLBACK(&on_owner_change), nullptr);
}

}  // namespace velmor
