// Both builds: see printable.h.
#include "text/printable.h"

#include <algorithm>
#include <iterator>

#include "text/default_ignorable.h"

namespace {

// Characters that change how a line shows without showing themselves:
// controls, line and paragraph separators, and every code point Unicode
// calls default ignorable (bidirectional marks, embeddings, overrides and
// isolates; zero-width characters; soft hyphen, fillers, variation
// selectors, tags), which a terminal shows as nothing.
bool disguises(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;  // C0, DEL, C1
  if (c == 0x2028 || c == 0x2029) return true;  // line, paragraph separators
  const CodePointRange* begin = std::begin(kDefaultIgnorable);
  const CodePointRange* end = std::end(kDefaultIgnorable);
  const CodePointRange* range = std::upper_bound(
      begin, end, c, [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return range != begin && c <= (range - 1)->last;
}

bool is_high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::wstring printable(std::wstring text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    std::size_t length = 1;
    // Windows' wide text is UTF-16: a character past U+FFFF is two units,
    // masked as one "?", as the POSIX build's single unit is. A lone
    // surrogate stays as it is for the output layer to show.
    if (sizeof(wchar_t) == 2 && is_high_surrogate(text[i]) && i + 1 < text.size() &&
        is_low_surrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      length = 2;
    }
    if (disguises(c)) {
      out += L'?';
    } else {
      out.append(text, i, length);
    }
    i += length - 1;
  }
  return out;
}
