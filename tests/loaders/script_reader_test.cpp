// The script text: normalisation by allocZFM, the tokenizer's walk over blocks and statements,
// file extensions and number conversions.
#include "loaders/script_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "script_fixture.h"

using namespace zf_scripts;

namespace {

class ScriptReader : public script_test {
 protected:
  // The normalised text of a script with these bytes; checks the second terminating NUL.
  std::string normalised(const std::string& bytes) {
    write_file("s.ZFM", bytes);
    const std::unique_ptr<char[]> text(allocZFM("s.ZFM"));
    const std::string s = text.get();
    EXPECT_EQ(text[s.size() + 1], '\0');
    return s;
  }
};

TEST_F(ScriptReader, NormalisationDropsLineEndsCommentsAndRepeatedSpaces) {
  struct row {
    const char* in;
    const char* out;
  };
  const row rows[] = {
      {"material \"A\"\r\n{\n  texture = \"x.jpg\";\n}\n", "material \"A\"{ texture = \"x.jpg\";}"},
      // Line ends separate nothing: a key broken after its fifth letter is whole again.
      {"textu\r\nre", "texture"},
      {"a // comment \"x\" {\nb", "a b"},
      // A block comment ends at the next slash of any kind; the byte after it is taken as is.
      {"a/* x */b", "ab"},
      {"a/* 1/2 */b", "a2 */b"},
      {"a/b", "a/b"},
      // Quoted text keeps its spaces and comment marks.
      {"\"a   b // c /* d\" e", "\"a   b // c /* d\" e"},
      // Indented comments and quoted values after several spaces stay what they are.
      {"k =  \"a  b\"", "k = \"a  b\""},
      {"{\n  // note\n  /* more */\n  key", "{ key"},
      // The byte after a slash is not examined for a quote.
      {"x/\"a  b\"", "x/\"a b\""},
      {"a\tb", "a\tb"},
      {"", ""},
      {"unclosed \"quote", "unclosed \"quote"},
      {"ends with /", "ends with /"},
  };
  for (const row& r : rows) EXPECT_EQ(normalised(r.in), r.out) << r.in;
}

TEST_F(ScriptReader, MissingScriptIsFatal) {
  EXPECT_EQ(fatal_message([] { allocZFM("absent.ZFM"); }), "allocZFM : File ZFM non trovato");
}

// The tokens of every block: keyword, name and (key, value) pairs, as the readers walk them.
struct block_tokens {
  std::string keyword, name;
  std::vector<std::pair<std::string, std::string>> statements;
  bool operator==(const block_tokens&) const = default;
};

std::vector<block_tokens> walk(const char* text) {
  std::vector<block_tokens> blocks;
  for (int pos = skip_blanks(text, 0); pos >= 0; pos = next_block(text, pos)) {
    block_tokens b;
    b.keyword = read_word(text, pos);
    b.name = read_quoted(text, pos, '{', "s.ZFM");
    for (int st = first_statement(text, open_block(text, pos, "s.ZFM"), "s.ZFM"); st >= 0;
         st = next_statement(text, st, "s.ZFM"))
      b.statements.emplace_back(read_key(text, st), read_quoted(text, st, ';', "s.ZFM"));
    blocks.push_back(b);
  }
  return blocks;
}

TEST_F(ScriptReader, TokenizerWalksBlocksAndStatements) {
  const std::string long_name = "a_name_of_forty_characters_0123456789abc";
  ASSERT_EQ(long_name.size(), 40u);
  const std::string text = normalised("  light \"L1\" { scale_x = \"1,5\"; texture=\"f.jpg\"; }\n" +
                                      std::string("dummy\"") + long_name +
                                      "\"{}\n"
                                      "patch \"P\"\n{\n  u_steps=\"7\" ;\n}\n");
  const std::vector<block_tokens> expected = {
      {"light", "L1", {{"scale_x", "1,5"}, {"texture", "f.jpg"}}},
      {"dummy", long_name, {}},
      {"patch", "P", {{"u_steps", "7"}}},
  };
  EXPECT_EQ(walk(text.c_str()), expected);
}

TEST_F(ScriptReader, PositionsStopAtTheEndOfTheText) {
  const char text[] = "   \0";
  EXPECT_EQ(skip_blanks(text, 0), -1);
  const char block[] = "a \"b\" { } \0";
  EXPECT_EQ(next_block(block, 0), -1);
  const char open[] = "a \"b\" { \0";
  EXPECT_EQ(next_block(open, 0), -1);
}

TEST_F(ScriptReader, MalformedBlocksAreRefusedNamingTheScript) {
  struct row {
    const char* text;
    const char* why;
  };
  const row rows[] = {
      {"light \"A\" scale_x = \"1\"; }", "block without '{'"},
      {"light \"A\" scale_x = \"1\"; } light \"B\" { }", "block without '{'"},
      {"light \"A\" { scale_x = \"1\" }", "statement without ';'"},
      {"light \"A\" { scale_x = \"1\";", "block without '}'"},
      {"light \"A\" {", "block without '}'"},
      {"light \"A\" { scale_x = 1; } light \"B\" { scale_x = \"2\"; }", "without double quotes"},
      {"light \"A\" { scale_x = \"1; }", "closing double quote"},
      {"light A { scale_x = \"1\"; }", "without double quotes"},
      {"light \"A { scale_x = \"1\"; }", "closing double quote"},
  };
  for (const row& r : rows) {
    const std::string text = r.text + std::string(1, '\0');
    const std::string message = fatal_message([&] { walk(text.c_str()); });
    EXPECT_NE(message.find("\"s.ZFM\""), std::string::npos) << r.text << ": " << message;
    EXPECT_NE(message.find(r.why), std::string::npos) << r.text << ": " << message;
  }
}

// A file that is no text (a picture saved under a script's name, random bytes) and a script cut
// inside a block are refused, naming the script; blank endings and whole blocks are not.
TEST_F(ScriptReader, NoTextAndCutBlocksAreRefused) {
  struct row {
    std::string bytes;
    const char* why;  // nullptr: accepted
  };
  const row rows[] = {
      {"light \"A\" { }\x01", "not a text file (byte 0x01 at offset 13)"},
      {std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), "not a text file (byte 0x10 at offset 5)"},
      {"light \"A\" { }\x7F", "not a text file (byte 0x7F at offset 13)"},
      {"light \"A\" { } light \"B\" { scale_x = \"1\";", "a block without '}'"},
      {"light \"A\" { } light \"B", "a block without '}'"},
      {"some words", "a block without '}'"},
      // Blank endings, NUL bytes (dropped), the old end-of-file mark and comments pass.
      {"light \"A\" { }\r\n\t \x0C\x0B\x1A", nullptr},
      {std::string("l\0ight \"A\" { }\0", 15), nullptr},
      {"light \"A\" { } // the end", nullptr},
      {"light \"A\" { } /* the end", nullptr},
      {"", nullptr},
      {"\xC3\xA8 // caf\xC3\xA8\n", "a block without '}'"},
  };
  for (const row& r : rows) {
    write_file("s.ZFM", r.bytes);
    const std::string message = fatal_message([] {
      const std::unique_ptr<char[]> text(allocZFM("s.ZFM"));
      check_last_block(text.get(), "s.ZFM");
    });
    if (!r.why) {
      EXPECT_EQ(message, "") << r.bytes;
      continue;
    }
    EXPECT_NE(message.find("\"s.ZFM\""), std::string::npos) << r.bytes << ": " << message;
    EXPECT_NE(message.find(r.why), std::string::npos) << r.bytes << ": " << message;
  }
}

TEST(ScriptValues, FileExtensionIsThreeUpperCaseCharactersAfterTheFirstDot) {
  const std::pair<const char*, const char*> rows[] = {
      {"tex.jpg", "JPG"}, {"TEX.PcX", "PCX"}, {"noext", ""},         {"a.pc", "PC"},
      {"a.", ""},         {"x.jpeg", "JPE"},  {"my.pic.jpg", "PIC"}, {".jpg", "JPG"},
  };
  for (auto [name, ext] : rows) EXPECT_EQ(file_extension(name), ext) << name;
}

TEST(ScriptValues, NumbersAcceptADecimalCommaAndReadTheLeadingNumber) {
  const std::pair<const char*, float> floats[] = {
      {"0,5", 0.5f},   {"1.25", 1.25f}, {"-3,75", -3.75f}, {"abc", 0.0f},
      {"12px", 12.0f}, {"", 0.0f},      {" 7", 7.0f},      {"160", 160.0f},
  };
  for (auto [text, value] : floats) {
    std::string s = text;
    EXPECT_FLOAT_EQ(parse_float(s.data()), value) << text;
  }
  const std::pair<const char*, int> ints[] = {
      {"300", 300},
      {"-5", -5},
      {"12.7", 12},
      {"x", 0},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (auto [text, value] : ints) EXPECT_EQ(parse_int(text), value) << text;
}

}  // namespace
