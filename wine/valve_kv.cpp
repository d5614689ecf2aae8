// Both builds: see valve_kv.h.
#include "wine/valve_kv.h"

#include "platform/text.h"

namespace {

constexpr std::size_t kMaxDepth = 32;

enum class Token { Text, Open, Close, End, Bad };

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next token from text[*i]: a quoted or bare string in `out`, a brace,
// the end, or Bad (an unterminated string).
Token next_token(const std::string& text, std::size_t* i, std::string* out) {
  for (;;) {
    while (*i < text.size() && is_blank(text[*i])) ++*i;
    if (text.compare(*i, 2, "//") == 0) {
      std::size_t eol = text.find('\n', *i);
      *i = eol == std::string::npos ? text.size() : eol;
      continue;
    }
    break;
  }
  if (*i >= text.size()) return Token::End;
  char c = text[*i];
  if (c == '{' || c == '}') {
    ++*i;
    return c == '{' ? Token::Open : Token::Close;
  }
  out->clear();
  if (c != '"') {  // a bare word runs to a blank, a brace or a quote
    while (*i < text.size() && !is_blank(text[*i]) && text[*i] != '{' && text[*i] != '}' &&
           text[*i] != '"')
      *out += text[(*i)++];
    return Token::Text;
  }
  for (++*i; *i < text.size(); ++*i) {
    char d = text[*i];
    if (d == '"') {
      ++*i;
      return Token::Text;
    }
    if (d == '\\' && *i + 1 < text.size()) {
      char e = text[++*i];
      *out += e == 'n' ? '\n' : e == 't' ? '\t' : e;  // \\ and \" stand for themselves
    } else {
      *out += d;
    }
  }
  return Token::Bad;
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool read_valve_kv(const std::string& text, std::vector<KeyValue>* values) {
  std::vector<std::string> keys;  // the open blocks' keys
  std::size_t i = 0;
  std::string key, value;
  for (;;) {
    Token t = next_token(text, &i, &key);
    if (t == Token::End) return keys.empty();
    if (t == Token::Close) {
      if (keys.empty()) return false;
      keys.pop_back();
      continue;
    }
    if (t != Token::Text) return false;
    Token u = next_token(text, &i, &value);
    if (u == Token::Open) {
      if (keys.size() >= kMaxDepth) return false;
      keys.push_back(key);
    } else if (u == Token::Text) {
      KeyValue kv{keys, value};
      kv.keys.push_back(key);
      values->push_back(kv);
    } else {
      return false;
    }
  }
}

std::vector<std::string> steam_library_paths(const std::string& text) {
  std::vector<KeyValue> values;
  read_valve_kv(text, &values);  // a truncated file still names its first libraries
  std::vector<std::string> paths;
  for (const KeyValue& kv : values) {
    if (kv.keys.empty() || !same_ignoring_ascii_case(kv.keys[0], "libraryfolders")) continue;
    bool current = kv.keys.size() == 3 && all_digits(kv.keys[1]) &&
                   same_ignoring_ascii_case(kv.keys[2], "path");
    bool older = kv.keys.size() == 2 && all_digits(kv.keys[1]);
    if ((current || older) && !kv.value.empty()) paths.push_back(kv.value);
  }
  return paths;
}
