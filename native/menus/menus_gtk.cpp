/*
 * Builds the GTK menus of windows and pages from the item model and turns clicks and key presses
 * into events or editing commands. One MenuState holds the command table, the app menu, the
 * windows' own menus and the context menu. MENUEND and MENURESET@ change a model and rebuild bars,
 * while MENUUPD patches both the model and the built items. A native entry item carries its
 * command id, and activation looks the entry up by it. A window has to be attached first, since
 * the commands and apply_menu_bar skip windows without a state.
 */
#include "menus/menus.h"

#include <map>
#include <memory>
#include <string>

#include "launcher/dispatcher.h"
#include "launcher/gobject_ptr.h"
#include "launcher/settings.h"
#include "launcher/text.h"
#include "launcher/transport.h"
#include "menus/context/rows.h"
#include "menus/hotkeys.h"
#include "menus/menu_bar/rows.h"
#include "menus/tray.h"
#include "webview/detail/backends/gtk_webkit_engine.hh"
#include "windows/registry.h"
#include "windows/window_control.h"
#include "windows/window_settings.h"

namespace velmor {

namespace {

constexpr const char* kCmdKey = "velmor-command";
constexpr const char* kLabelKey = "velmor-label";
constexpr const char* kAccelKey = "velmor-accel";

struct WindowMenus {
  std::vector<TopMenu> own;
  // Kept apart from `own` being empty: a window given an empty menu shows no bar, while a window
  // without its own menu shows the app menu.
  bool has_own = false;
  GtkWidget* bar = nullptr;  // owned by the window's box
};

struct MenuState {
  CommandTable table;
  std::vector<TopMenu> app;
  // The transparent comparator lets menus_of search by string_view without making a string.
  std::map<std::string, WindowMenus, std::less<>> windows;
  GRef<GtkMenu> context;                 // the custom context menu, or none
  WebKitWebView* context_view = nullptr; // the page the context menu opened over
  void (*tray_patched)() = nullptr;
  bool reverting = false;                // a check item set back to its entry's state
};

MenuState& state() {
  static MenuState s;
  return s;
}

// The id every menu state and entry uses: "main" for the main window.
std::string window_key(std::string_view id) { return is_main_id(id) ? "main" : std::string(id); }

// Null when there is no engine or no record with that key. The command handlers use this to drop
// commands for windows that do not exist.
GtkWindow* window_of(std::string_view key) {
  if (key == "main") return engine() ? engine()->gtk_window() : nullptr;
  WindowRecord* r = find_window(key);
  return r ? r->window : nullptr;
}

GtkBox* box_of(std::string_view key) {
  if (key == "main") return engine() ? engine()->box() : nullptr;
  WindowRecord* r = find_window(key);
  return r ? r->box : nullptr;
}

// --- native items ---

// The item's text: the label on the left, the accelerator text on the
// right, as menus show accelerators.
GtkWidget* new_item(const std::string& label, const std::string& accel, bool check, bool checked) {
  GtkWidget* item = check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  // A change of the active state emits "activate". The handler is connected later, in
  // add_entry_item, so the initial state is not taken for a click.
  if (check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* text = gtk_label_new(utf8_replace_invalid(label).c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_hexpand(text, TRUE);
  gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
  // A borrowed pointer without a destroy notify: the label is a child of the item and
  // set_item_label reads it only through the item.
  g_object_set_data(G_OBJECT(item), kLabelKey, text);
  if (!accel.empty()) {
    GtkWidget* acc = gtk_label_new(utf8_replace_invalid(accel).c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(acc), "accelerator");
    gtk_box_pack_end(GTK_BOX(row), acc, FALSE, FALSE, 0);
    g_object_set_data(G_OBJECT(item), kAccelKey, acc);
  }
  gtk_container_add(GTK_CONTAINER(item), row);
  return item;
}

// Tray entries have no page. They need none, because build_menu_items gives the tray no role
// entries.
WebKitWebView* view_for(const CommandEntry& e) {
  if (e.owner == Owner::menu) return window_view(e.window);
  if (e.owner == Owner::ctx) return state().context_view;
  return nullptr;
}

// GTK has already flipped a check item when this runs. With e->checked false, a click makes the
// item active, the mismatch sets it back to inactive, and the nested "activate" that this emits
// stops at the reverting test. One click therefore reports once, and the tick stays as the backend
// last set it.
void on_item_activate(GtkMenuItem* item, gpointer) {
  MenuState& s = state();
  if (s.reverting) return;
  // An item without a stored id gives 0, which matches no entry because ids begin at 1000.
  CommandEntry* e = s.table.find(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCmdKey)));
  if (!e) return;
  // A check item shows what the backend last said: the click is reported
  // and the backend checks it with MENUUPD.
  if (GTK_IS_CHECK_MENU_ITEM(item) &&
      bool(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) != e->checked) {
    s.reverting = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e->checked);
    s.reverting = false;
  }
  const char* word = e->owner == Owner::menu ? "MENU" : e->owner == Owner::ctx ? "CTX" : "TRAY";
  perform_entry(*e, word, view_for(*e));
}

// The entry goes into the table first, because the native item needs its id. The reference stays
// valid while other entries are added, as a std::map does not move its elements.
GtkWidget* add_entry_item(GtkMenuShell* shell, CommandEntry e, const std::string& accel_text, bool check) {
  CommandEntry& added = state().table.add(std::move(e));
  GtkWidget* item = new_item(added.label, accel_text, check, added.checked);
  gtk_widget_set_sensitive(item, added.enabled);
  g_object_set_data(G_OBJECT(item), kCmdKey, GINT_TO_POINTER(added.id));
  // Connected only after the check state is set, so that building a menu sends no events.
  g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), nullptr);
  added.native = item;
  gtk_menu_shell_append(shell, item);
  return item;
}

// A patched label also hides the accelerator text shown at its right. The entry's accel is not
// touched, so on_key_press still matches the key.
void set_item_label(GtkWidget* item, const std::string& label) {
  if (auto* text = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), kLabelKey)))
    gtk_label_set_text(GTK_LABEL(text), utf8_replace_invalid(label).c_str());
  if (auto* acc = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), kAccelKey))) gtk_widget_hide(acc);
}

// --- menu bars ---

int bar_height(GtkWidget* bar) {
  // A hidden bar takes no room in the window, so it counts as zero just like a missing one.
  if (!bar || !gtk_widget_get_visible(bar)) return 0;
  int min = 0, nat = 0;
  gtk_widget_get_preferred_height(bar, &min, &nat);
  return nat;
}

bool keeps_outer_size(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  // A window that is not realized has no GdkWindow and no such state yet, so it may be resized.
  if (!g) return false;
  auto st = gdk_window_get_state(g);
  return st & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN);
}

// Rebuilds one window's bar from nothing. The old bar and its entries go in any case; a missing
// window or box, an empty source or a list with nothing to show leaves the window without a bar.
void apply_bar(const std::string& key, WindowMenus& wm) {
  MenuState& s = state();
  GtkWindow* window = window_of(key);
  GtkBox* box = box_of(key);
  // Has to come before the new entries are built: they have the same owner and window, so a later
  // removal would take them too.
  s.table.remove(Owner::menu, &key);
  GtkWidget* old = wm.bar;
  // Measured now, because the old bar is destroyed before the new height is known.
  int old_h = bar_height(old);
  wm.bar = nullptr;

  const std::vector<TopMenu>& source = wm.has_own ? wm.own : s.app;
  GtkWidget* bar = nullptr;
  if (window && box && !source.empty()) {
    // The pairs point at item lists and do not hold them, so `source` must stay unchanged until
    // the loop has ended.
    auto shown = shown_menus(source);
    if (!shown.empty()) {
      bar = gtk_menu_bar_new();
      for (auto& [title, items] : shown) {
        GtkWidget* top = gtk_menu_item_new_with_label(utf8_replace_invalid(title).c_str());
        GtkWidget* menu = gtk_menu_new();
        build_menu_items(GTK_MENU_SHELL(menu), *items, Owner::menu, key);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
      }
    }
  }
  if (old) gtk_widget_destroy(old);
  if (bar) {
    gtk_widget_show_all(bar);
    gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
    // Packing appends the bar after the page, so it is moved to the top of the box.
    gtk_box_reorder_child(box, bar, 0);
    wm.bar = bar;
    // Must run before the height is measured below, so that a bar hidden here adds nothing to the
    // window.
    update_menu_bar(window);  // hides it where a bar may not show
  }
  // The page keeps its size: the window grows or shrinks by the bar.
  int delta = bar_height(bar) - old_h;
  // With no old bar and a new one 28 high, delta is 28 and a window 600 high becomes 628; when the
  // bar goes, delta is -28 and it returns to 600. A maximized, iconified or fullscreen window
  // keeps its size.
  if (window && delta != 0 && !keeps_outer_size(window) &&
      !(key == "main" && window_settings().main_fullscreen)) {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    // gtk_window_resize takes only positive sizes, hence the lower bound of 1.
    gtk_window_resize(window, std::max(1, w), std::max(1, h + delta));
  }
}

// Null for a window that was never attached or whose destroy handler has run.
WindowMenus* menus_of(std::string_view key) {
  auto it = state().windows.find(key);
  return it == state().windows.end() ? nullptr : &it->second;
}

// Called when the app menu changes. Windows with their own menu are passed over, and so are
// registered windows that have no menu state.
void apply_everywhere() {
  auto apply_if_app = [&](const std::string& key) {
    if (WindowMenus* wm = menus_of(key); wm && !wm->has_own) apply_bar(key, *wm);
  };
  apply_if_app("main");
  for (auto& [id, rec] : window_registry()) apply_if_app(id);
}

}  // namespace

// --- commands ---

void on_menuend(Engine*, Command& r) {
  MenuState& s = state();
  if (r.target.empty()) {
    // Stored before the rebuild, because apply_bar reads the app menu from the state.
    s.app = std::move(r.menus);
    apply_everywhere();
    return;
  }
  std::string key = window_key(r.target);
  WindowMenus* wm = window_of(key) ? menus_of(key) : nullptr;
  if (!wm) return;
  wm->own = std::move(r.menus);
  // Set even when the list is empty, which is how a window can be told to show no bar.
  wm->has_own = true;
  apply_bar(key, *wm);
}

void on_menureset(Engine*, Command& r) {
  std::string key = window_key(r.args<MenuResetArgs>().window);
  WindowMenus* wm = window_of(key) ? menus_of(key) : nullptr;
  if (!wm) return;
  wm->own.clear();
  wm->has_own = false;
  apply_bar(key, *wm);
}

namespace {

// Changes the entry and its native item together, without a rebuild. An empty label means
// unchanged, so a patch cannot clear a label.
void patch_entry(CommandEntry& e, const MenuPatch& p) {
  auto* item = static_cast<GtkWidget*>(e.native);
  if (!p.label.empty()) {
    e.label = p.label;
    if (item) set_item_label(item, p.label);
  }
  if (p.checked) {
    e.checked = *p.checked;
    if (item && GTK_IS_CHECK_MENU_ITEM(item)) {
      // Setting the state emits "activate"; the flag keeps on_item_activate from reporting it as a
      // click.
      state().reverting = true;
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
      state().reverting = false;
    }
  }
  if (p.enabled) {
    e.enabled = *p.enabled;
    if (item) gtk_widget_set_sensitive(item, e.enabled);
  }
}

}  // namespace

void on_menuupd(Engine*, Command& r) {
  MenuState& s = state();
  // The model is patched so that a later rebuild keeps the change, and the built entries so that
  // it shows at once.
  MenuPatch p = read_menu_patch(r.fields);
  std::string key;
  if (!r.target.empty()) {
    key = window_key(r.target);
    WindowMenus* wm = window_of(key) ? menus_of(key) : nullptr;
    if (!wm) return;
    patch_menus(wm->own, p);
  } else {
    patch_menus(s.app, p);
    for (auto& [k, wm] : s.windows)
      if (wm.has_own) patch_menus(wm.own, p);
  }
  bool tray = false;
  for (CommandEntry* e : s.table.with_item_id(p.id)) {
    // With a target only that window's bar entries are patched. Without one, entries with this id
    // are patched in bars, the tray and the context menu alike.
    if (!key.empty() && (e->owner != Owner::menu || e->window != key)) continue;
    patch_entry(*e, p);
    tray = tray || e->owner == Owner::tray;
  }
  // Called once after the loop, however many tray entries the patch touched.
  if (tray && s.tray_patched) s.tray_patched();
}

// --- the context menu ---

void on_ctxend(Engine*, Command& r) {
  MenuState& s = state();
  // The entries hold raw pointers to the native items, so they go before the menu is destroyed.
  s.table.remove(Owner::ctx);
  if (s.context) gtk_widget_destroy(GTK_WIDGET(s.context.get()));
  s.context.reset();
  // The old menu is gone by now for every command that leads here; only ctxend with items builds a
  // new one.
  if (r.kind != Cmd::ctxend || r.items.empty()) return;
  GtkWidget* menu = gtk_menu_new();
  // The state needs a reference of its own: the menu is not a child of any page and must last
  // between popups.
  s.context = GRef<GtkMenu>(GTK_MENU(g_object_ref_sink(menu)));
  build_menu_items(GTK_MENU_SHELL(menu), r.items, Owner::ctx, {});
  // For a GtkMenu this makes the items visible and does not open the menu.
  gtk_widget_show_all(menu);
}

namespace {

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*, gpointer) {
  MenuState& s = state();
  if (s.context) {
    GtkMenu* menu = s.context.get();
    // One menu serves all pages, but a GtkMenu can be attached to only one widget at a time, so it
    // is detached from the previous page first.
    if (gtk_menu_get_attach_widget(menu) != GTK_WIDGET(view)) {
      if (gtk_menu_get_attach_widget(menu)) gtk_menu_detach(menu);
      gtk_menu_attach_to_widget(menu, GTK_WIDGET(view), nullptr);
    }
    // Remembered for view_for, so that Copy or Paste runs in the page that was clicked.
    s.context_view = view;
    gtk_menu_popup_at_pointer(menu, event);
    return TRUE;
  }
  // TRUE keeps WebKit from opening its own menu, FALSE lets it.
  return context_menu_suppressed().load() ? TRUE : FALSE;
}

// Clears the raw page pointer before a chosen role could use it. The menu is only detached, so
// other pages can still open it.
void on_context_view_destroy(GtkWidget* view, gpointer) {
  MenuState& s = state();
  if (s.context_view == WEBKIT_WEB_VIEW(view)) s.context_view = nullptr;
  if (s.context && gtk_menu_get_attach_widget(s.context.get()) == view) gtk_menu_detach(s.context.get());
}

// --- keys ---

gboolean on_key_press(GtkWidget* widget, GdkEventKey* ev, gpointer data) {
  if (ev->type != GDK_KEY_PRESS) return FALSE;
  const auto* key = static_cast<const std::string*>(data);
  if (ev->keyval == GDK_KEY_F12 && settings().debug) {
    if (WebKitWebView* view = window_view(*key)) webkit_web_inspector_show(webkit_web_view_get_inspector(view));
    // The key is taken even when the window has no page to inspect.
    return TRUE;
  }
  if (!(ev->state & GDK_CONTROL_MASK)) return FALSE;
  // The key as it is without Shift, so Ctrl+Shift+1 is the key 1.
  guint base = ev->keyval;
  gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gtk_widget_get_display(widget)),
                                      ev->hardware_keycode, GdkModifierType(0), ev->group, &base, nullptr,
                                      nullptr, nullptr);
  // Zero stands for a key that cannot be a menu accelerator; the press then goes on to the page.
  char k = accel_key_of_keysym(base);
  if (!k) return FALSE;
  // The masks become plain flags and must equal the entry's. Ctrl+Shift+S finds an entry with key
  // S and the shift flag, but not one with S alone.
  const CommandEntry* e =
      state().table.match_accel(*key, k, ev->state & GDK_MOD1_MASK, ev->state & GDK_SHIFT_MASK);
  if (!e) return FALSE;
  // Sends the same event as a click on the item. A disabled entry sends nothing but still takes
  // the key, so the page does not see it.
  if (e->enabled) send_event({"MENU ", e->item_id});
  return TRUE;
}

// The bar widget belongs to the window's box and goes with it; here its entries and the window's
// own menu are dropped.
void on_window_destroy(GtkWidget*, gpointer data) {
  const auto* key = static_cast<const std::string*>(data);
  MenuState& s = state();
  s.table.remove(Owner::menu, key);
  s.windows.erase(*key);
}

// Each connection has its own copy of the key, so either closure can be freed without regard to
// the other.
void free_key(gpointer data, GClosure*) { delete static_cast<std::string*>(data); }

}  // namespace

CommandTable& command_table() { return state().table; }

// Entries take command ids in depth-first order; separators and submenu headers take none. With
// 1000 next, the items A, a separator, a submenu of B and C, then D give A 1000, B 1001, C 1002
// and D 1003. on_trayend passes the first id to tray_tree, and menu_event uses one id for both
// tree and table, so a change in this numbering must be made on both sides.
void build_menu_items(GtkMenuShell* shell, const std::vector<MenuItem>& items, Owner owner, const std::string& window) {
  for (const MenuItem& it : items) {
    if (!it.role.empty()) {
      if (owner == Owner::tray) continue;
      for (const Role* role : expand_role(it.role)) {
        if (!role) {
          gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
          continue;
        }
        CommandEntry e;
        e.label = std::string(role->label);
        e.owner = owner;
        e.window = window;
        e.role = std::string(role->name);
        add_entry_item(shell, std::move(e), std::string(role->accel), false);
      }
    } else if (it.separator) {
      gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
    } else if (it.submenu.empty()) {
      // A submenu closed without items also comes here and becomes an ordinary entry.
      CommandEntry e;
      e.item_id = it.id;
      e.label = it.label.empty() ? it.id : it.label;
      e.owner = owner;
      e.window = window;
      e.checked = it.checked;
      e.enabled = !it.disabled;
      e.accel = read_menu_accel(it.key);
      std::string accel = menu_accel_text(e.accel);
      if (!accel.empty()) accel.erase(0, 1);  // the tab that separates it from the label
      add_entry_item(shell, std::move(e), accel, it.checked);
    } else {
      // The header has no command entry, so it has no handler and reports nothing when it opens.
      GtkWidget* head = new_item(it.label.empty() ? it.id : it.label, {}, false, false);
      GtkWidget* sub = gtk_menu_new();
      build_menu_items(GTK_MENU_SHELL(sub), it.submenu, owner, window);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(head), sub);
      gtk_menu_shell_append(shell, head);
    }
  }
}

void perform_entry(const CommandEntry& e, std::string_view word, WebKitWebView* view) {
  // Roles are carried out here in the page and write no event.
  if (!e.role.empty()) {
    perform_role(e.role, view);
  } else if (e.enabled) {
    send_event({word, " ", e.item_id});
  }
}

void perform_role(std::string_view role, WebKitWebView* view) {
  static constexpr std::pair<std::string_view, const char*> kCommands[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"selectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  // Null for tray entries, and for context entries once their page has been destroyed.
  if (!view) return;
  for (auto& [name, command] : kCommands)
    if (name == role) webkit_web_view_execute_editing_command(view, command);
}

void set_tray_patched_hook(void (*hook)()) { state().tray_patched = hook; }

void apply_menu_bar(std::string_view id) {
  std::string key = window_key(id);
  if (WindowMenus* wm = menus_of(key)) apply_bar(key, *wm);
}

void attach_window_menus(GtkWindow* window, std::string_view id) {
  if (!window) return;
  std::string key = window_key(id);
  // The state must exist before apply_menu_bar looks it up. try_emplace leaves the menu of a key
  // that is already there as it is.
  state().windows.try_emplace(key);
  g_signal_connect_data(window, "key-press-event", G_CALLBACK(on_key_press), new std::string(key), free_key,
                        GConnectFlags(0));
  g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroy), new std::string(key), free_key,
                        GConnectFlags(0));
  apply_menu_bar(key);
}

void attach_page_menus(WebKitWebView* view) {
  if (!view) return;
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "destroy", G_CALLBACK(on_context_view_destroy), nullptr);
}

void register_menu_commands() { register_tray_commands(); }

}  // namespace velmor
