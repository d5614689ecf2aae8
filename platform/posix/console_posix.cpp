// POSIX build: console.h over stdio and termios. Text goes out in UTF-8;
// keys come from the terminal in non-canonical mode.
#include <fcntl.h>    // fcntl, open
#include <signal.h>   // sig_atomic_t
#include <termios.h>  // tcgetattr, tcsetattr
#include <unistd.h>   // read, isatty

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/console_output.h"
#include "platform/posix/console_line.h"
#include "platform/posix/native_text.h"
#include "platform/posix/signals.h"

namespace {

termios saved_terminal;
termios raw_terminal;
volatile sig_atomic_t terminal_changed = 0;

void restore_terminal() {
  if (terminal_changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = 0;
  }
}

// While a key is awaited the terminal is raw; the signals that would end or
// stop the program give it back first (signals.cpp). In a signal handler:
// whether it was raw, and the terminal as it was.
bool give_terminal_back() {
  bool was_raw = terminal_changed != 0;
  restore_terminal();
  return was_raw;
}

// On `fg` after Ctrl-Z: the key is awaited raw again.
void take_terminal_again() {
  terminal_changed = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
}

// One byte from standard input, retried when a signal interrupts the read.
// -1 at end of input or on an error.
int read_byte() {
  unsigned char c = 0;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

namespace {
bool standard_output_was_closed = false;
}

void occupy_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, and the ones below are open by now.
    int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    if (fd == STDOUT_FILENO) standard_output_was_closed = true;
  }
}

bool write_standard_output(const std::wstring& text, std::wstring* error) {
  if (standard_output_was_closed) {
    *error = from_native(std::strerror(EBADF));
    return false;
  }
  std::string bytes = to_display(text);
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return true;
  *error = from_native(std::strerror(errno));
  return false;
}

bool flush_standard_output(std::wstring* error) {
  if (std::fflush(stdout) == 0) return true;
  *error = from_native(std::strerror(errno));
  return false;
}

void console_write_error(const std::wstring& text) {
  if (console_error_to_sink(text)) return;
  console_flush();
  std::string bytes = to_display(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

void console_use_utf16() {}

bool console_output_is_terminal() { return ::isatty(STDOUT_FILENO) != 0; }

namespace {

// The next byte of the key being read, if it comes within a tenth of a
// second (the terminal is set so); -1 if none does.
int next_byte_of_key() {
  unsigned char c = 0;
  return ::read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

// One keypress can send several bytes: an escape sequence (an arrow or
// function key) or one UTF-8 character. Takes the rest of the key whose
// first byte was `first`, and nothing of the next key typed.
void take_rest_of_key(int first) {
  termios waiting = raw_terminal;
  waiting.c_cc[VMIN] = 0;
  waiting.c_cc[VTIME] = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &waiting);
  if (first == 0x1B) {
    int c = next_byte_of_key();
    if (c == '[') {  // parameters, then a final byte from '@' to '~'
      for (int n = 0; n < 32; ++n) {
        c = next_byte_of_key();
        if (c < 0 || (c >= 0x40 && c <= 0x7E)) break;
      }
    } else if (c == 'O') {
      next_byte_of_key();
    }
  } else if (first >= 0xC0 && first < 0xF8) {
    int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    for (int n = 0; n < extra; ++n) next_byte_of_key();
  }
}

}  // namespace

int console_read_key() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
    console_flush();
    return read_byte();
  }
  raw_terminal = saved_terminal;
  raw_terminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw_terminal.c_cc[VMIN] = 1;
  raw_terminal.c_cc[VTIME] = 0;
  take_signals_for_key(give_terminal_back, take_terminal_again);
  terminal_changed = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
  // The prompt goes out only once keys are taken raw, so a key pressed the
  // moment the prompt shows is neither echoed nor held back for Enter.
  console_flush();
  int key = read_byte();
  take_rest_of_key(key);
  restore_terminal();
  give_back_signals_after_key();
  // Ctrl-D on an empty line has no special meaning here; treat it as the
  // end of input, like a closed pipe.
  return key == 0x04 ? -1 : key;
}

bool console_read_line(std::wstring* line) {
  console_flush();
  std::string bytes;
  int c = read_byte();
  if (c < 0) return false;
  while (c >= 0 && c != '\n') {
    bytes += static_cast<char>(c);
    c = read_byte();
  }
  *line = from_native(bytes);
  return true;
}

ConsoleSituation console_situation() { return ConsoleSituation{false, false, false, false}; }
