// The text form shared by the five scripts: blocks `keyword "name" { key = "value"; ... }`.
//
// allocZFM reads a whole script and normalises it; the tokenizer walks the normalised text by
// positions (indices into it); -1 means the end of the block or of the text.
#pragma once

// The normalised text of the script at path (owned by the caller, free with delete[]). A missing
// file is fatal.
char* allocZFM(const char* path);

int skip_blanks(const char* text, int pos);
int next_block(const char* text, int pos);
int open_block(const char* text, int pos);
int first_statement(const char* text, int pos);
int next_statement(const char* text, int pos);
// Word, quoted value and key readers copy into out (capacity out_size, always terminated).
void read_word(const char* text, int pos, char* out, int out_size);
void read_quoted(const char* text, int pos, char* out, int out_size);
void read_key(const char* text, int pos, char* out, int out_size);
// The three characters after the first '.' of name, upper case (out holds 4 bytes); "" without '.'.
void file_extension(const char* name, char out[4]);

// A decimal number that may use ',' as its decimal mark; changes text in place.
float parse_float(char* text);
