// Writer of the scene scripts (".ZFM", ".ZFL", ".ZFD", ".ZFO", ".ZFP"): blocks of
//   keyword "name" { key = "value"; ... }
// with line and block comments. Values are always quoted, numbers included.
#pragma once

#include <string>

namespace showgen {

class script_writer {
 public:
  void line_comment(const std::string& text);   // "// text"
  void block_comment(const std::string& text);  // "/* text */"; text must hold no '/'
  void begin(const std::string& keyword, const std::string& name);
  void set(const std::string& key, const std::string& value);
  // Numbers with a fixed count of decimals; decimal_comma writes "0,5" instead of "0.5".
  void set(const std::string& key, double value, int decimals = 2, bool decimal_comma = false);
  void end();
  void blank_line() { text_ += "\n"; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool open_ = false;
};

std::string format_number(double value, int decimals, bool decimal_comma);

}  // namespace showgen
