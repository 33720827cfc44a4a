#include "script_writer.h"

#include <cstdio>
#include <stdexcept>

namespace showgen {

namespace {
// The player's scripts cannot hold these inside names or values (it scans for them blindly),
// and its tokens are at most 29 characters long.
void check_token(const std::string& s) {
  if (s.find_first_of("\";{}") != std::string::npos || s.size() > 29)
    throw std::invalid_argument("script_writer: unusable token '" + s + "'");
}
}  // namespace

std::string format_number(double value, int decimals, bool decimal_comma) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  if (decimal_comma)
    for (char& c : s)
      if (c == '.') c = ',';
  return s;
}

void script_writer::line_comment(const std::string& text) {
  if (text.find('\n') != std::string::npos)
    throw std::invalid_argument("line comment with newline");
  text_ += (open_ ? "  // " : "// ") + text + "\n";
}

void script_writer::block_comment(const std::string& text) {
  // The player ends a block comment at the first slash of any kind.
  if (text.find('/') != std::string::npos) throw std::invalid_argument("slash in block comment");
  text_ += (open_ ? "  /* " : "/* ") + text + " */\n";
}

void script_writer::begin(const std::string& keyword, const std::string& name) {
  if (open_) throw std::logic_error("script_writer: block not ended");
  check_token(keyword);
  check_token(name);
  text_ += keyword + " \"" + name + "\"\n{\n";
  open_ = true;
}

void script_writer::set(const std::string& key, const std::string& value) {
  if (!open_) throw std::logic_error("script_writer: statement outside a block");
  check_token(key);
  check_token(value);
  text_ += "  " + key + " = \"" + value + "\";\n";
}

void script_writer::set(const std::string& key, double value, int decimals, bool decimal_comma) {
  set(key, format_number(value, decimals, decimal_comma));
}

void script_writer::end() {
  if (!open_) throw std::logic_error("script_writer: no block open");
  text_ += "}\n\n";
  open_ = false;
}

}  // namespace showgen
