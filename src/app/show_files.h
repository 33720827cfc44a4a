// Where the show's files are when the command line does not say.
#pragma once

#include <string>

// True when dir holds the show: its soundtrack "fby.mp3" or its first scene directory
// "scena1", in any case.
bool has_show_files(const std::string& dir);

// The installed show, found from the running program: <its directory>/../share/zfdemo/show.
// Empty when the program's own path cannot be read.
std::string installed_show_dir();

// Without show files in the current directory, changes into the installed show when it is
// there; otherwise stays and says on standard error where it looked. Returns the directory
// changed into, or empty.
std::string change_to_show();
