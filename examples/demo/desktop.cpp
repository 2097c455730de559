// The "Desktop" card's backend side: a notification with two buttons and a
// reply field, each native dialog, a badge and a progress bar, opening a
// link, revealing and trashing a file, keeping the screen awake, sounds and
// launching at login. Dialogs are settled by the launcher itself (DLG with
// the page's call id); the other requests are asked with a query id and
// their GOT settles the page's call.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "backend.h"
#include "launcher/text.h"

namespace demo {

using velmor::peer::Json;

namespace {

// DLG fields are split at TABs and taken as they are: no TAB or line break
// inside one.
std::string dlg_field(const Json& v) {
  std::string s = v.is_string() ? v.as_string() : std::string();
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

std::string types_of(const Json& p) {
  const Json& t = p["types"];
  if (t.is_string()) return dlg_field(t);
  std::string out;
  if (t.is_array()) {
    for (const auto& e : t.as_array()) {
      if (!out.empty()) out += ',';
      out += dlg_field(e);
    }
  }
  return out;
}

Answer refuse(std::string message) {
  Json e = Json::object();
  e.set("error", std::move(message));
  return {1, std::move(e)};
}

std::string own_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace

Answer DemoBackend::ask_launcher(std::string_view command, std::string_view args) {
  if (call_id_.empty()) return refuse(std::string(command) + ": no call to answer");
  std::string q = "q" + std::to_string(++queries_);
  desktop_queries_[q] = call_id_;
  outbox_.push_back(std::string(command) + " " + q + " " + std::string(args));
  deferred_ = true;
  return Answer{};
}

void DemoBackend::add_desktop_handlers() {
  // Dialogs: the launcher answers the page's call itself.
  auto dialog = [this](std::string kind, auto args) {
    return [this, kind, args](const Json& p) {
      if (call_id_.empty()) return refuse("dialogs need a page call");
      outbox_.push_back("DLG " + call_id_ + " " + kind + args(p));
      deferred_ = true;
      return Answer{};
    };
  };
  auto message = [](const Json& p) {
    return "\t" + dlg_field(p["message"]) + "\t" + dlg_field(p["detail"]) + "\t" + dlg_field(p["ok"]) + "\t" +
           dlg_field(p["cancel"]);
  };
  handlers_["dialog.alert"] = dialog("alert", message);
  handlers_["dialog.confirm"] = dialog("confirm", message);
  handlers_["dialog.prompt"] = dialog("prompt", [](const Json& p) {
    return "\t" + dlg_field(p["message"]) + "\t" + dlg_field(p["value"]) + "\t" + dlg_field(p["ok"]) + "\t" +
           dlg_field(p["cancel"]);
  });
  handlers_["dialog.openFile"] = dialog("open", [](const Json& p) { return "\t" + types_of(p); });
  handlers_["dialog.openFiles"] = dialog("openmulti", [](const Json& p) { return "\t" + types_of(p); });
  handlers_["dialog.pickFolder"] = dialog("dir", [](const Json&) { return std::string(); });
  handlers_["dialog.saveFile"] = dialog("save", [](const Json& p) { return "\t" + types_of(p) + "\t" + dlg_field(p["name"]); });

  handlers_["notify"] = [this](const Json& p) {
    std::string id = p["id"].is_string() ? p["id"].as_string() : "n" + std::to_string(++queries_);
    std::string actions = p["actions"].is_array() ? p["actions"].dump() : std::string();
    // The texts go as they are (only the actions are unescaped): no TAB or
    // line break inside them.
    auto field = [](const Json& v) { return dlg_field(v); };
    outbox_.push_back("NOTIFY " + dlg_field(Json(id)) + "\t" + field(p["title"]) + "\t" + field(p["body"]) + "\t" +
                      field(p["subtitle"]) + "\t" + (p["sound"].as_bool() ? "1" : "0") + "\t" +
                      velmor::wire_escaped(actions));
    Json r = Json::object();
    r.set("id", id);
    return Answer{0, std::move(r)};
  };

  handlers_["app.badge"] = [this](const Json& p) {
    std::string text = p["text"].is_string() ? p["text"].as_string() : p["text"].is_number() ? p["text"].dump() : "";
    outbox_.push_back(text.empty() ? std::string("BADGE") : "BADGE " + velmor::wire_escaped(text));
    return Answer{};
  };
  handlers_["app.progress"] = [this](const Json& p) {
    outbox_.push_back(p["value"].is_number() ? "PROGRESS " + p["value"].dump() : std::string("PROGRESS"));
    return Answer{};
  };
  handlers_["app.attention"] = [this](const Json& p) {
    outbox_.push_back(p["critical"].as_bool() ? "ATTENTION 1" : "ATTENTION 0");
    return Answer{};
  };

  auto shell = [this](std::string op, std::string key) {
    return [this, op, key](const Json& p) {
      return ask_launcher("SHELL", op + "\t" + velmor::wire_escaped(p[key].as_string()));
    };
  };
  handlers_["shell.open"] = shell("open", "target");
  handlers_["shell.reveal"] = shell("reveal", "path");
  handlers_["shell.trash"] = shell("trash", "path");
  // A file of the demo's own to reveal and trash.
  handlers_["desktop.scratch"] = [](const Json&) {
    auto path = std::filesystem::temp_directory_path() / "velmor demo scratch.txt";
    std::ofstream(path) << "A file the velmor demo made to reveal and move to the trash.\n";
    return Answer{0, Json(path.string())};
  };

  handlers_["power.prevent"] = [this](const Json& p) {
    return ask_launcher("POWER", p["display"].as_bool() ? "on\t1" : "on");
  };
  handlers_["power.allow"] = [this](const Json&) { return ask_launcher("POWER", "off"); };
  handlers_["sound.play"] = [this](const Json& p) {
    std::string target = p["target"].is_string() ? p["target"].as_string() : std::string();
    return ask_launcher("SOUND", velmor::wire_escaped(target));
  };
  handlers_["login.get"] = [this](const Json&) {
    return ask_launcher("LOGIN", "get\t" + velmor::wire_escaped(own_executable()));
  };
  handlers_["login.set"] = [this](const Json& p) {
    return ask_launcher("LOGIN", std::string(p["enabled"].as_bool() ? "set 1" : "set 0") + "\t" +
                                     velmor::wire_escaped(own_executable()));
  };
}

void DemoBackend::on_desktop_event(std::string_view line) {
  using velmor::starts_with;
  if (starts_with(line, "GOT ")) {
    std::string_view rest = line.substr(4);
    std::size_t sp = rest.find(' ');
    if (sp == std::string_view::npos) return;
    auto it = desktop_queries_.find(rest.substr(0, sp));
    if (it == desktop_queries_.end()) return;
    outbox_.push_back("RET " + it->second + " 0 " + std::string(rest.substr(sp + 1)));
    desktop_queries_.erase(it);
  } else if (starts_with(line, "NOTIFYCLICK ")) {
    Json d = Json::object();
    d.set("id", std::string(line.substr(12)));
    emit("notification-click", std::move(d));
  } else if (starts_with(line, "NOTIFYACTION ")) {
    std::vector<std::string_view> f;
    velmor::split_fields(line.substr(13), f);
    Json d = Json::object();
    d.set("id", std::string(velmor::field(f, 0)));
    d.set("action", std::string(velmor::field(f, 1)));
    d.set("reply", velmor::unescaped(velmor::field(f, 2)));
    emit("notification-action", std::move(d));
  }
}

}  // namespace demo
