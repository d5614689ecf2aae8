// Windows build: desktop_notice.h has nothing to do; the notification-area
// program shows its own balloons from watch mode's lines.
#include "platform/desktop_notice.h"

void show_desktop_notice(const std::wstring&, const std::wstring&) {}
