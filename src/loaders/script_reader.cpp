/*
 * Loads a script file, checks that its bytes are text, and rewrites them into a normalised buffer
 * that the other functions scan by int positions. allocZFM chains the reading, check_text and
 * normalise; callers then run check_last_block once and walk blocks with open_block,
 * first_statement, next_statement and next_block, taking tokens with the read_ functions. Every
 * refusal goes through refuse.
 */
#include "loaders/script_reader.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal_error.h"
#include "core/file_names.h"

namespace {

// Positions are ints; a script this long is no script.
constexpr long max_script_bytes = 64L << 20;

// pos counts characters of the normalised text, not bytes of the file.
[[noreturn]] void refuse(const char* script, int pos, const char* what) {
  fatal_error(nullptr, std::string("script \"") + script + "\": " + what + " (at character " +
                           std::to_string(pos) + " of the text without comments and line ends)");
}

// Normalises the bytes of a script into out (room for in.size() + 2).
size_t normalise(const std::vector<unsigned char>& in, char* out) {
  // Each output byte uses up at least one input byte, so n stays within in.size() and the two
  // closing NULs fit.
  size_t n = 0;
  size_t i = 0;
  const size_t size = in.size();
  // A byte taken as it is: only NUL and line ends are dropped.
  auto plain = [&](unsigned char c) {
    if (c != 0 && c != '\n' && c != '\r') out[n++] = static_cast<char>(c);
  };
  while (i < size) {
    const unsigned char c = in[i++];
    // Inside double quotes, bytes are copied unchanged, line ends and spaces included; the closing
    // quote goes through plain.
    if (c == '"') {
      out[n++] = '"';
      while (i < size && in[i] != '"') out[n++] = static_cast<char>(in[i++]);
      if (i < size) plain(in[i++]);
    } else if (c == '/') {
      if (i >= size) {
        out[n++] = '/';
      } else if (in[i] == '/') {
        while (i < size && in[i] != '\n') ++i;
        if (i < size) ++i;
      } else if (in[i] == '*') {
        ++i;
        while (i < size && in[i] != '/') ++i;
        if (i < size) ++i;
        if (i < size) plain(in[i++]);
      } else {
        out[n++] = '/';
        plain(in[i++]);
      }
    } else if (c == ' ') {
      // Runs of spaces become one. The byte after a run is read like any other, so that an
      // indented comment or quoted value stays one.
      if (n == 0 || out[n - 1] != ' ') out[n++] = ' ';
    } else {
      plain(c);
    }
  }
  out[n] = '\0';
  out[n + 1] = '\0';
  return n;
}

// A script is text: control characters other than the blanks and line ends (and NUL, which
// normalisation drops, and the old end-of-file mark 0x1A) mean another kind of file.
void check_text(const std::vector<unsigned char>& bytes, const char* path) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = bytes[i];
    const bool blank =
        c == 0 || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
    // Bytes from 0x80 up pass; a 0x01 at offset 5 is reported as "byte 0x01 at offset 5".
    if ((c < 0x20 && !blank) || c == 0x7F) {
      char what[80];
      std::snprintf(what, sizeof what, "not a text file (byte 0x%02X at offset %zu)", c, i);
      fatal_error(nullptr, std::string("allocZFM: \"") + path + "\": " + what);
    }
  }
}

}  // namespace

char* allocZFM(const char* path) {
  FILE* f = open_file(path, "rb");
  if (!f) fatal_error(nullptr, "allocZFM : File ZFM non trovato");
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    // The size is checked before appending, so no more than 64 MiB is ever held, and the file is
    // closed before the fatal exit.
    if (bytes.size() + got > static_cast<size_t>(max_script_bytes)) {
      std::fclose(f);
      fatal_error(nullptr, std::string("allocZFM: \"") + path + "\": script too long");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(f);
  check_text(bytes, path);
  char* text = new char[bytes.size() + 2];
  normalise(bytes, text);
  return text;
}

// With no '}' at all, after stays 0, so an empty text passes and any other non-blank text is
// refused at position 0.
void check_last_block(const char* text, const char* script) {
  const size_t n = std::strlen(text);
  size_t after = 0;
  for (size_t i = 0; i < n; ++i)
    if (text[i] == '}') after = i + 1;
  while (after < n && std::strchr(" \t\v\f\x1A", text[after])) ++after;
  // The loop tests after < n before strchr, which would also match the NUL; tabs and 0x1A survive
  // normalisation, so they count as blank here.
  if (after < n)
    refuse(script, static_cast<int>(after), "text that is no block, or a block without '}'");
}

int skip_blanks(const char* text, int pos) {
  while (text[pos] == ' ') ++pos;
  return text[pos] == '\0' ? -1 : pos;
}

int next_block(const char* text, int pos) {
  while (text[pos] != '\0' && text[pos] != '}') ++pos;
  if (text[pos] == '\0') return -1;
  return skip_blanks(text, pos + 1);
}

// Stopping at '}' as well keeps a block with no '{' from borrowing the next block's.
int open_block(const char* text, int pos, const char* script) {
  while (text[pos] != '\0' && text[pos] != '{' && text[pos] != '}') ++pos;
  if (text[pos] != '{') refuse(script, pos, "block without '{'");
  return pos + 1;
}

int first_statement(const char* text, int pos, const char* script) {
  while (text[pos] == ' ') ++pos;
  if (text[pos] == '\0') refuse(script, pos, "block without '}'");
  return text[pos] == '}' ? -1 : pos;
}

// A '}' reached before ';' is fatal, so the last statement of a block needs its ';' too.
int next_statement(const char* text, int pos, const char* script) {
  while (text[pos] != '\0' && text[pos] != ';' && text[pos] != '}') ++pos;
  if (text[pos] != ';') refuse(script, pos, "statement without ';'");
  return first_statement(text, pos + 1, script);
}

std::string read_word(const char* text, int pos) {
  std::string word;
  while (text[pos] != '\0' && text[pos] != ' ' && text[pos] != '"') word += text[pos++];
  return word;
}

std::string read_key(const char* text, int pos) {
  std::string key;
  while (text[pos] != '\0' && text[pos] != ' ' && text[pos] != '=') key += text[pos++];
  return key;
}

// Example: end '{' and text name "door" { give door; a '{', a '}' or the end of the text before
// either quote is fatal.
std::string read_quoted(const char* text, int pos, char end, const char* script) {
  auto stops = [&](char c) { return c == '\0' || c == '}' || c == end; };
  while (!stops(text[pos]) && text[pos] != '"') ++pos;
  if (text[pos] != '"') refuse(script, pos, "name or value without double quotes");
  const int start = ++pos;
  while (!stops(text[pos]) && text[pos] != '"') ++pos;
  if (text[pos] != '"') refuse(script, pos, "name or value without its closing double quote");
  return std::string(text + start, text + pos);
}

std::string file_extension(const char* name) {
  std::string ext;
  const char* dot = name;
  while (*dot != '\0' && *dot != '.') ++dot;
  if (*dot == '\0') return ext;
  // Only the first '.' counts: "a.b.jpg" gives "B.J", and "pic.jpeg" gives "JPE".
  for (const char* p = dot + 1; *p != '\0' && ext.size() < 3; ++p)
    ext += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return ext;
}

float parse_float(char* text) {
  // Every ',' is replaced in the caller's buffer: "3,5" becomes "3.5" and gives 3.5.
  for (char* p = text; *p != '\0'; ++p)
    if (*p == ',') *p = '.';
  return static_cast<float>(std::strtod(text, nullptr));
}

int parse_int(const char* text) {
  // strtol already saturates to the long range; the checks below narrow that to int where long is
  // wider.
  const long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}
