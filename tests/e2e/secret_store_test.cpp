// SECRET against the session's gnome-keyring-daemon: what the launcher
// stores is read back with secret-tool, and what secret-tool stores is read
// by the launcher.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_services.h"
#include "services_util.h"

using namespace e2e;
using velmor::peer::Backend;

namespace {

// The stored item's value as secret-tool reads it (no line feed added).
std::string lookup(const std::string& service, const std::string& key) {
  return sh("secret-tool lookup service " + shell_word(service) + " key " + shell_word(key) + " 2>/dev/null; echo .");
}

// A per-test service name, so tests running side by side never share items.
std::string service_name() {
  const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("velmor-test.") + t->name() + "." + std::to_string(::getpid());
}

// A session bus on which nothing can be started on demand (no service
// files), in a folder of its own.
class BareBus {
 public:
  BareBus() {
    char tmpl[] = "/tmp/velmor-bus-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::string conf = dir_ + "/bus.conf";
    sh("cat > " + conf + " <<'EOF'\n<busconfig><type>session</type><listen>unix:tmpdir=" + dir_ +
       "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\nEOF");
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile", "--print-address=1"});
    address_ = daemon_->read_line();
  }
  ~BareBus() {
    daemon_.reset();
    sh("rm -rf " + shell_word(dir_));
  }
  const std::string& address() const { return address_; }
  const std::string& dir() const { return dir_; }
  std::string send(const std::string& args) const {
    return sh("dbus-send --bus=" + shell_word(address_) + " --print-reply " + args + " 2>&1");
  }

 private:
  std::string dir_, address_;
  std::unique_ptr<Child> daemon_;
};

constexpr const char* kNull = R"({"ok":true,"value":null})";
constexpr const char* kOk = R"({"ok":true})";

}  // namespace

TEST(SecretStore, StoresReadsAndDeletesItemsTheKeyringKeeps) {
  Backend b(launch());
  const std::string svc = service_name();

  // A line break sent escaped is stored as a real one and answered as \n.
  EXPECT_EQ(ask(b, "1", "SECRET 1 set\t" + svc + "\tuser\ts3cr\\\\et\\nline"), kOk);
  EXPECT_EQ(lookup(svc, "user"), "s3cr\\et\nline.");
  EXPECT_EQ(ask(b, "2", "SECRET 2 get\t" + svc + "\tuser"), R"({"ok":true,"value":"s3cr\\et\nline"})");

  // Keys and services are separate items.
  EXPECT_EQ(ask(b, "3", "SECRET 3 set\t" + svc + "\tother\tsecond"), kOk);
  EXPECT_EQ(ask(b, "4", "SECRET 4 set\t" + svc + "-b\tuser\tthird"), kOk);
  EXPECT_EQ(ask(b, "5", "SECRET 5 get\t" + svc + "\tuser"), R"({"ok":true,"value":"s3cr\\et\nline"})");
  EXPECT_EQ(lookup(svc, "other"), "second.");
  EXPECT_EQ(lookup(svc + "-b", "user"), "third.");

  // Setting again replaces.
  EXPECT_EQ(ask(b, "6", "SECRET 6 set\t" + svc + "\tuser\tnew"), kOk);
  EXPECT_EQ(lookup(svc, "user"), "new.");

  // What another program stored under the same attributes of another
  // schema is not ours.
  ASSERT_EQ(sh("printf foreign | secret-tool store --label=x service " + shell_word(svc) + " key foreign; echo $?"), "0");
  EXPECT_EQ(ask(b, "7", "SECRET 7 get\t" + svc + "\tforeign"), kNull);

  EXPECT_EQ(ask(b, "8", "SECRET 8 del\t" + svc + "\tuser"), kOk);
  EXPECT_EQ(lookup(svc, "user"), ".");
  EXPECT_EQ(ask(b, "9", "SECRET 9 get\t" + svc + "\tuser"), kNull);
  // Never set, or gone already: value null, and deleting is fine.
  EXPECT_EQ(ask(b, "10", "SECRET 10 del\t" + svc + "\tuser"), kOk);
  EXPECT_EQ(ask(b, "11", "SECRET 11 get\t" + svc + "\tnever"), kNull);
  EXPECT_EQ(lookup(svc, "other"), "second.");
}

TEST(SecretStore, OddKeysAndValues) {
  Backend b(launch());
  const std::string svc = service_name();
  struct Case {
    std::string key_wire, key, value_wire, value_json;
  };
  const Case cases[] = {
      {"", "", "empty key", R"("empty key")"},
      {"tab\\there", "tab\there", "v1", R"("v1")"},
      {"quote\"and'slash/\\\\", "quote\"and'slash/\\", "v2", R"("v2")"},
      {"ключ 🔑", "ключ 🔑", "значение", R"("значение")"},
      {"ctl", "ctl", "a\\rb\x01" "c", R"("a\rb\u0001c")"},
      {"empty value", "empty value", "", R"("")"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = std::to_string(++n);
    EXPECT_EQ(ask(b, id, "SECRET " + id + " set\t" + svc + "\t" + c.key_wire + "\t" + c.value_wire), kOk) << c.key;
    id = std::to_string(++n);
    EXPECT_EQ(ask(b, id, "SECRET " + id + " get\t" + svc + "\t" + c.key_wire), R"({"ok":true,"value":)" + c.value_json + "}")
        << c.key;
  }
  EXPECT_EQ(lookup(svc, "tab\there"), "v1.");
  // An empty service is an item of its own.
  EXPECT_EQ(ask(b, "e1", "SECRET e1 set\t\tk-" + svc + "\tno service"), kOk);
  EXPECT_EQ(lookup("", "k-" + svc), "no service.");
  EXPECT_EQ(ask(b, "e2", "SECRET e2 del\t\tk-" + svc), kOk);

  // Other cases of the op, or none at all.
  for (const char* op : {"Get", "SET", "", "remove"})
    EXPECT_EQ(ask(b, "u", std::string("SECRET u ") + op + "\t" + svc + "\tk"), R"({"ok":false,"error":"unknown op"})")
        << op;
  // No space after the id: no reply; the next command still is answered.
  ASSERT_TRUE(b.send("SECRET lonely"));
  EXPECT_EQ(ask(b, "z", "SECRET z get\t" + svc + "\tnever"), kNull);
}

// The Secret Service holds names as UTF-8 text only: a service or key that
// is not UTF-8 gets each op's failure, never silence. The secret itself is
// bytes and may be anything.
TEST(SecretStore, NamesThatAreNotUtf8AreRefused) {
  Backend b(launch());
  const std::string svc = service_name();
  const std::string bad = "k\xff\xc3(";
  constexpr const char* kWrite = R"j({"ok":false,"error":"credential write failed (84)"})j";
  constexpr const char* kRead = R"({"ok":false,"error":"credential read failed"})";
  constexpr const char* kDelete = R"({"ok":false,"error":"credential delete failed"})";
  struct Case {
    std::string args, reply;
  } cases[] = {
      {"set\t" + svc + "\t" + bad + "\tvalue", kWrite}, {"set\t" + bad + "\tkey\tvalue", kWrite},
      {"get\t" + svc + "\t" + bad, kRead},             {"get\t" + bad + "\tkey", kRead},
      {"del\t" + svc + "\t" + bad, kDelete},           {"del\t" + bad + "\tkey", kDelete},
      // An escape that makes a byte of its own is checked after unescaping.
      {"set\t" + svc + "\tk\\\xff", kWrite},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = std::to_string(++n);
    EXPECT_EQ(ask(b, id, "SECRET " + id + " " + c.args, 10s), c.reply) << c.args;
  }
  EXPECT_EQ(ask(b, "v1", "SECRET v1 set\t" + svc + "\tbytes\t\xff\xfe"), kOk);
  EXPECT_EQ(ask(b, "v2", "SECRET v2 get\t" + svc + "\tbytes"), "{\"ok\":true,\"value\":\"\xff\xfe\"}");
  EXPECT_EQ(ask(b, "v3", "SECRET v3 del\t" + svc + "\tbytes"), kOk);
}

TEST(SecretStore, SizeLimitAndNoSecretInAnyOutput) {
  auto o = launch();
  o.env = {{"VELMOR_LAUNCHER_DEBUG", "1"}};
  Backend b(o);
  const std::string svc = service_name();
  const std::string at_limit(2560, 'x');
  EXPECT_EQ(ask(b, "1", "SECRET 1 set\t" + svc + "\tk\t" + at_limit), kOk);
  EXPECT_EQ(ask(b, "2", "SECRET 2 get\t" + svc + "\tk"), R"({"ok":true,"value":")" + at_limit + "\"}");
  struct Case {
    std::string value;
    std::size_t bytes;
  };
  // Counted in UTF-8 bytes after unescaping; a megabyte is refused whole.
  std::string cyrillic;
  for (int i = 0; i < 1000; ++i) cyrillic += "ж";
  const Case cases[] = {
      {std::string(2561, 'y'), 2561},
      {cyrillic, 2000},
      {std::string(2560, 'z') + "\\n", 2561},
      {std::string(1 << 20, 'm'), 1u << 20},
  };
  int n = 10;
  for (const auto& c : cases) {
    std::string id = std::to_string(++n);
    std::string reply = ask(b, id, "SECRET " + id + " set\t" + svc + "\tk\t" + c.value);
    if (c.bytes <= 2560) {
      EXPECT_EQ(reply, kOk);
      continue;
    }
    EXPECT_EQ(reply, R"x({"ok":false,"error":"secret too large: )x" + std::to_string(c.bytes) +
                         R"x( bytes (Windows Credential Manager allows 2560)"})x");
  }
  // The refused ones wrote nothing.
  EXPECT_EQ(lookup(svc, "k"), cyrillic + ".");
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(std::chrono::seconds(20)), 0);
  std::string err = b.stderr_text();
  for (const char* secret : {"xxxxxxxxxx", "жжжж", "yyyyyyyy", "mmmmmmmm"}) EXPECT_EQ(err.find(secret), std::string::npos) << secret;
}

// A session bus without any Secret Service (nothing can be activated on
// it): every op answers its failure, and nothing hangs.
TEST(SecretStore, NoSecretService) {
  BareBus bus;
  ASSERT_FALSE(bus.address().empty());
  auto o = launch();
  o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"VELMOR_LAUNCHER_DEBUG", "1"}};
  Backend b(o);
  EXPECT_EQ(ask(b, "1", "SECRET 1 get\tsvc\tk"), R"({"ok":false,"error":"credential read failed"})");
  std::string set = ask(b, "2", "SECRET 2 set\tsvc\tk\thidden-value");
  EXPECT_TRUE(set.starts_with(R"x({"ok":false,"error":"credential write failed ()x")) << set;
  EXPECT_TRUE(set.ends_with(R"x()"})x")) << set;
  EXPECT_EQ(ask(b, "3", "SECRET 3 del\tsvc\tk"), R"({"ok":false,"error":"credential delete failed"})");
  ASSERT_TRUE(b.send("QUIT"));
  EXPECT_EQ(b.wait_exit(std::chrono::seconds(20)), 0);
  EXPECT_EQ(b.stderr_text().find("hidden-value"), std::string::npos);
}

// A keyring of the test's own, locked after an item went in, with no one
// to ask for the password: reading, writing and deleting fail, and the
// item stays.
TEST(SecretStore, LockedKeyringRefusesAndKeepsItsItems) {
  BareBus bus;
  ASSERT_FALSE(bus.address().empty());
  std::string home = bus.dir();
  sh("mkdir -p " + home + "/data " + home + "/run && chmod 700 " + home + "/run && printf 'pw\\n' > " + home + "/pw");
  // Started with the password, which unlocks the login keyring (made on
  // the first start).
  auto start_keyring = [&] {
    auto k = std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c",
                                 "exec gnome-keyring-daemon --foreground --components=secrets --unlock < " + home + "/pw"},
        std::vector<std::pair<std::string, std::string>>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                         {"XDG_DATA_HOME", home + "/data"},
                                                         {"XDG_RUNTIME_DIR", home + "/run"}});
    const std::string has_owner =
        "--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets";
    e2e::eventually([&] { return bus.send(has_owner).find("boolean true") != std::string::npos; });
    return k;
  };
  auto keyring = start_keyring();

  auto o = launch();
  o.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  Backend b(o);
  ASSERT_EQ(ask(b, "1", "SECRET 1 set\tsvc\tk\tkept"), kOk);
  ASSERT_EQ(ask(b, "2", "SECRET 2 get\tsvc\tk"), R"({"ok":true,"value":"kept"})");
  ASSERT_EQ(bus.send("--dest=org.freedesktop.secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                     "array:objpath:/org/freedesktop/secrets/collection/login")
                .find("Error"),
            std::string::npos);

  EXPECT_EQ(ask(b, "3", "SECRET 3 get\tsvc\tk"), R"({"ok":false,"error":"credential read failed"})");
  EXPECT_EQ(ask(b, "4", "SECRET 4 del\tsvc\tk"), R"({"ok":false,"error":"credential delete failed"})");
  EXPECT_TRUE(ask(b, "5", "SECRET 5 set\tsvc\tk\tnew").starts_with(R"x({"ok":false,"error":"credential write failed ()x"));
  // Nothing of that name at all: still null, not a failure.
  EXPECT_EQ(ask(b, "6", "SECRET 6 get\tsvc\tnever"), kNull);

  // Unlocked again (the keyring started anew with its password), the item
  // is as it was.
  keyring.reset();
  keyring = start_keyring();
  EXPECT_EQ(ask(b, "7", "SECRET 7 get\tsvc\tk"), R"({"ok":true,"value":"kept"})");
}
