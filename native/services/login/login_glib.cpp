// LOGIN: the login item is an XDG autostart desktop file.
#include <glib.h>
#include <glib/gstdio.h>

#include <string>

#include "launcher/dispatcher.h"
#include "launcher/settings.h"
#include "services/identity_glue.h"
#include "services/login/rows.h"
#include "services/system_services.h"

namespace velmor {

namespace {

std::string autostart_file() {
  return std::string(g_get_user_config_dir()) + "/autostart/" + login_file_name(settings().title);
}

std::string_view login_answer(const OpArg& a) {
  if (login_unsupported(a.arg)) return "unsupported";
  std::string file = autostart_file();
  switch (login_op(a.op)) {
    case LoginOp::get:
      // Only the file's presence counts; its content is not read.
      return g_file_test(file.c_str(), G_FILE_TEST_EXISTS) ? "enabled" : "disabled";
    case LoginOp::enable:
      return write_if_changed(file, application_desktop_text(true, a.arg)) ? "enabled" : "unsupported";
    case LoginOp::disable:
      // A file that was already gone gives the same answer, so disabling twice is harmless.
      g_unlink(file.c_str());
      return "disabled";
    case LoginOp::other:
      break;
  }
  return "unsupported";
}

}  // namespace

void on_login(Engine*, Command& record) {
  const auto& a = record.args<LoginArgs>();
  // answer_now is tested first: such a record has no argument to split and is answered without
  // looking at the disk.
  reply(a.id, login_status(a.answer_now ? "unsupported" : login_answer(split_op(a.arg, true))));
}

}  // namespace velmor
