// POSIX build: desktop_notice.h through the session bus's Notifications
// service, asked by the system's own gdbus (GLib's, on every desktop that
// has GLib), or else notify-send; the program speaks no bus protocol
// itself.
#include <fcntl.h>     // open
#include <sys/stat.h>  // stat
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // fork, execvp, dup2, _exit

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/desktop_notice.h"
#include "platform/posix/native_text.h"
#include "platform/posix/signals.h"

namespace {

// A session bus is named by the session, or lies where systemd puts it.
bool session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  return runtime != nullptr && runtime[0] != '\0' &&
         ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0;
}

// `text` as a GVariant string, which is how gdbus takes its arguments.
std::string variant_string(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

void show_desktop_notice(const std::wstring& summary, const std::wstring& body) {
  if (!session_bus_named()) return;
  const std::string title = to_native(summary);
  const std::string text = to_native(body);
  const std::string title_variant = variant_string(title);
  const std::string text_variant = variant_string(text);
  pid_t child = ::fork();
  if (child < 0) return;
  if (child == 0) {
    // The notifier runs on its own, and this child ends at once: the
    // program never waits for it, and it leaves no process to reap.
    if (::fork() != 0) ::_exit(0);
    give_signals_as_started();
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execlp("gdbus", "gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
             "--object-path", "/org/freedesktop/Notifications", "--method",
             "org.freedesktop.Notifications.Notify", "'mg1repair'", "uint32 0", "''",
             title_variant.c_str(), text_variant.c_str(), "@as []", "@a{sv} {}", "int32 -1",
             static_cast<char*>(nullptr));
    ::execlp("notify-send", "notify-send", "--app-name=mg1repair", "--", title.c_str(),
             text.c_str(), static_cast<char*>(nullptr));
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}
