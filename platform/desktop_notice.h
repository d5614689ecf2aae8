// Desktop notices: a short message that the desktop shows the player, for
// what watch mode cannot mend by itself (a recording that could not be
// written or checked, a save folder gone). Where there is no desktop, or
// nothing to show one with, nothing is shown and nothing fails.
#pragma once

#include <string>

// Shows `summary` and `body` as a desktop notice, without waiting for it.
// POSIX: through the freedesktop Notifications service of the session's
// bus, with the system's gdbus or notify-send, only when a session bus is
// named. Windows: nothing (the notification-area program shows its own).
void show_desktop_notice(const std::wstring& summary, const std::wstring& body);
