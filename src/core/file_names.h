// Names of the show's files as the file system has them.
//
// The show names its files in the case its authors typed; a copy taken from a case-insensitive
// file system may carry other cases ("zf.JPG" for "ZF.jpg"). When a relative path does not
// exist as named, each part of it that is missing is looked up in its directory with ASCII
// letters compared case-insensitively: one scan of that directory, no recursion. A path that
// exists as named is used as it is, and an absolute path is never changed. Two names in a
// directory that differ only in case and both match make the path ambiguous: that is fatal,
// with a message naming both.
#pragma once

#include <cstdio>
#include <string>

// The path under which `path` exists; `path` itself when it exists as named, is absolute or
// matches nothing (opening it then fails as it would have).
std::string find_file_name(const char* path);

// std::fopen of find_file_name(path).
std::FILE* open_file(const char* path, const char* mode);

// On: every case-insensitive match is reported once on standard error. Off by default.
void set_file_name_reports(bool on);
