// Names and paths as the program prints them: what a name written by
// another program may not do to a terminal or to a script reading the
// output. Both builds; it includes nothing of the program's.
#pragma once

#include <string>

// `text` (a file name or path) with every control character, C0, DEL and
// C1, as "?": a name cannot move the cursor, clear the screen or split its
// line, on a terminal or in a script reading the output. So are the
// characters that change how text shows without showing themselves: line
// and paragraph separators, and every default ignorable code point of
// Unicode (text/default_ignorable.h): bidirectional marks, embeddings,
// overrides and isolates (which can show the rest of a line reversed),
// zero-width characters, soft hyphens, fillers, variation selectors and
// tags (which make two names look alike). One "?" stands for one
// character, on Windows for both halves of a surrogate pair as well.
std::wstring printable(std::wstring text);
