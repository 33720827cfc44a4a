// The text form shared by the five scripts: blocks `keyword "name" { key = "value"; ... }`.
//
// allocZFM reads a whole script and normalises it: line ends are removed (they separate nothing),
// runs of spaces become one, comments ("//" to the line end, "/*" to the next '/') disappear.
// The tokenizer then walks the normalised text by positions (indices into it); -1 means the end
// of the block or of the text. Tokens are returned whole, whatever their length.
//
// Names and values hold neither '}' nor ';' (blocks and statements are found by plain scanning),
// so every scan inside a block stops at the block's '}' and at the end of the text: a block
// without '{', a statement without ';' or a value without quotes is fatal, naming the script.
#pragma once

#include <string>

struct image;

// The normalised text of the script at path: NUL-terminated, with a second NUL after the first
// (owned by the caller, free with delete[]). A missing file is fatal, and so is a file with
// control characters other than blanks, line ends, NUL and 0x1A: that is no text.
char* allocZFM(const char* path);

// Every block ends with '}': non-blank text after the last one is a block cut short (a truncated
// file) or no script at all, and is fatal, naming the script.
void check_last_block(const char* text, const char* script);

// The first position at or after pos that is not a space; -1 at the end of the text.
int skip_blanks(const char* text, int pos);
// Past the next '}' at or after pos, spaces skipped; -1 when the text ends first.
int next_block(const char* text, int pos);

// The checked steps inside a block; `script` names the file in their messages.
// Past the block's '{' (pos is the block's start).
int open_block(const char* text, int pos, const char* script);
// The first statement after '{' (spaces skipped); -1 when the block is empty.
int first_statement(const char* text, int pos, const char* script);
// Past the statement's ';' (spaces skipped); -1 when the block's '}' follows.
int next_statement(const char* text, int pos, const char* script);

// The characters from pos up to the next space or double quote.
std::string read_word(const char* text, int pos);
// The characters from pos up to the next space or '='.
std::string read_key(const char* text, int pos);
// The characters between the first two double quotes at or after pos, which must both come before
// `end` (the block's '{' for a block name, the statement's ';' for a value), before any '}' and
// before the end of the text.
std::string read_quoted(const char* text, int pos, char end, const char* script);

// The three characters after the first '.' of name, upper case; "" without '.'.
std::string file_extension(const char* name);

// A decimal number that may use ',' as its decimal mark (changes text in place); the leading
// number of the text, 0 when there is none.
float parse_float(char* text);
// A whole number like the C library's atoi (the leading number, 0 when there is none), saturated
// to the int range.
int parse_int(const char* text);

// A picture named by a script: a ".JPG" or ".PCX" file (extension in any case) is loaded into img
// as 32-bit pixels and uploaded as a texture; true then. Any other extension loads nothing and
// leaves img as it was (false). A missing file is fatal ("JPG loader error: file not found!",
// "PCX loader error: file not found!"); so is a name longer than an image keeps, naming the script.
bool load_script_picture(image* img, const char* file, const char* script);
