/*
 * Turns the page's service calls into launcher command lines, and the launcher's lines back into
 * page events. A call that expects a result returns at once with a request id, and the result
 * follows in a service-reply event carrying the same id. pending_ links the two: request() adds
 * the id and on_event() removes it when the GOT line comes. Calls without a reply send their line
 * directly and answer true. Audio levels and dropped files come without an id and become events of
 * their own.
 */
#include "services_card.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "launcher/base64.h"
#include "launcher/text.h"
#include "services/audio_tap.h"

namespace demo {

using velmor::peer::Json;

namespace {

// The key space of the demo's secrets.
constexpr std::string_view kService = "velmor-demo";

// A missing or non-string value becomes an empty field, so the fields after it keep their places.
std::string arg(const Json& params, std::string_view name) {
  const Json& v = params[name];
  return velmor::wire_escaped(v.is_string() ? v.as_string() : std::string());
}

// A PNG the launcher wrote, as a data URL; the file is ours, so it goes.
std::string take_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path.c_str());
  return bytes.empty() ? std::string() : "data:image/png;base64," + velmor::base64(bytes);
}

}  // namespace

ServicesCard::ServicesCard(Send send, Emit emit, std::filesystem::path file_to_drag)
    : send_(std::move(send)), emit_(std::move(emit)), file_to_drag_(std::move(file_to_drag)) {}

// The "svc" prefix keeps these ids apart from the "q" ids DemoBackend hands out, whose replies
// also come as GOT lines.
Json ServicesCard::request(const std::string& command_and_args) {
  // "CMD args" becomes "CMD sN args".
  std::string id = "svc" + std::to_string(++next_);
  auto sp = command_and_args.find(' ');
  std::string word = command_and_args.substr(0, sp);
  // Keeps the leading space: "CAPTURE 0" becomes "CAPTURE svc1 0", and "VOICES", with no
  // arguments, becomes "VOICES svc1".
  std::string rest = sp == std::string::npos ? std::string() : command_and_args.substr(sp);
  send_(word + " " + id + rest);
  // True when the reply will name a PNG file, which on_event then has to load.
  pending_[id] = word == "CAPTURE" || word == "THUMB";
  Json r = Json::object();
  r.set("request", id);
  return r;
}

// The handlers hold this, so the returned map must not be used after the card is gone.
std::map<std::string, ServicesCard::Call> ServicesCard::calls() {
  std::map<std::string, Call> c;
  c["services.secretSet"] = [this](const Json& p) {
    return request("SECRET set\t" + std::string(kService) + "\t" + arg(p, "key") + "\t" + arg(p, "value"));
  };
  c["services.secretGet"] = [this](const Json& p) {
    return request("SECRET get\t" + std::string(kService) + "\t" + arg(p, "key"));
  };
  c["services.voices"] = [this](const Json&) { return request("VOICES"); };
  c["services.say"] = [this](const Json& p) { return request("SAY " + arg(p, "text") + "\t" + arg(p, "voice")); };
  c["services.stopSpeaking"] = [this](const Json&) {
    send_("SAYSTOP");
    return Json(true);
  };
  c["services.capture"] = [this](const Json& p) {
    return request("CAPTURE " + std::to_string(static_cast<int>(p["screen"].as_number())));
  };
  c["services.thumbnail"] = [this](const Json& p) { return request("THUMB " + arg(p, "path") + "\t128"); };
  c["services.dragOut"] = [this](const Json&) {
    send_("DRAGOUT demo\t" + velmor::wire_escaped(file_to_drag_.string()));
    return Json(true);
  };
  c["services.tapStart"] = [this](const Json&) { return request("AUDIOTAP system\t0\t80"); };
  c["services.tapStop"] = [this](const Json&) {
    send_("AUDIOTAP STOP");
    return Json(true);
  };
  return c;
}

// Returns true when the line was handled here, and false when it belongs to someone else.
bool ServicesCard::on_event(std::string_view line) {
  if (line.starts_with("AUDIOTAP ")) {
    std::vector<std::string_view> f;
    velmor::split_fields(line.substr(9), f);
    auto pcm = velmor::base64_decode(velmor::field(f, 0));
    // Audio that cannot be decoded is dropped, but the line still counts as handled.
    if (!pcm) return true;
    // Samples are 16-bit with the low byte first: 0x34, 0x12 gives 0x1234. The casts to unsigned
    // char stop a byte above 0x7f from spreading its sign into the high byte. An odd last byte is
    // left out, so 5 bytes make 2 samples.
    std::vector<std::int16_t> samples(pcm->size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>((*pcm)[2 * i]) |
                                             static_cast<unsigned char>((*pcm)[2 * i + 1]) << 8);
    Json d = Json::object();
    d.set("level", velmor::peak_level(samples.data(), samples.size()));
    emit_("audio-level", std::move(d));
    return true;
  }
  if (line.starts_with("DROP ")) {
    auto paths = Json::parse(line.substr(5));
    Json d = Json::object();
    // A list that does not parse still gives the event, with no paths.
    d.set("paths", paths ? *paths : Json::array());
    emit_("service-drop", std::move(d));
    return true;
  }
  if (!line.starts_with("GOT ")) return false;
  std::string_view rest = line.substr(4);
  std::string_view id = rest.substr(0, rest.find(' '));
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  bool png = it->second;
  // The flag is copied before the entry goes. id points into line and not into the map, so it
  // stays usable below.
  pending_.erase(it);
  // substr throws when its start lies past the end. For "svc1" with nothing after it, min picks 4
  // over 5 and gives an empty text.
  auto reply = Json::parse(rest.substr(std::min(rest.size(), id.size() + 1)));
  Json d = Json::object();
  d.set("request", std::string(id));
  // A reply that is not valid JSON reaches the page as null, so the request is still answered.
  d.set("reply", reply ? *reply : Json());
  if (png && reply && (*reply)["ok"].as_bool()) d.set("image", take_png((*reply)["path"].as_string()));
  emit_("service-reply", std::move(d));
  return true;
}

}  // namespace demo
