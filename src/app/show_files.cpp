/*
 * Finds the directory that holds the show's files and moves the process into it when the current
 * directory lacks them. change_to_show checks the current directory first. It then tries the
 * installed location, which is worked out from the running executable's path, and changes into it
 * only when that directory really holds the files. Otherwise it stays where it is and prints a
 * message naming every place it looked.
 */
#include "app/show_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

bool same_ignoring_case(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

std::string current_directory() {
  std::error_code error;
  const std::filesystem::path p = std::filesystem::current_path(error);
  return error ? std::string(".") : p.string();
}

}  // namespace

bool has_show_files(const std::string& dir) {
  // An empty name means the current directory, because opendir on an empty string fails.
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = readdir(d))
    if (same_ignoring_case(e->d_name, "fby.mp3") || same_ignoring_case(e->d_name, "scena1"))
      found = true;
  closedir(d);
  return found;
}

std::string installed_show_dir() {
  std::error_code error;
  // /proc/self/exe links to the running binary, and two parent_path steps climb from its directory
  // to the prefix: /usr/bin/zfdemo gives /usr/share/zfdemo/show.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return {};
  return (self.parent_path().parent_path() / "share" / "zfdemo" / "show").string();
}

std::string change_to_show() {
  // An empty return here means the current directory already holds the files; the failure path
  // below returns empty too.
  if (has_show_files(".")) return {};
  const std::string installed = installed_show_dir();
  if (!installed.empty() && has_show_files(installed) && chdir(installed.c_str()) == 0)
    return installed;
  // The message does not stop the program; " nor in " and the installed path are printed only when
  // that path could be worked out.
  std::fprintf(stderr,
               "zfdemo: no show files (fby.mp3, scena1 ...) in %s%s%s; give their place with "
               "--data DIR\n",
               current_directory().c_str(), installed.empty() ? "" : " nor in ", installed.c_str());
  return {};
}
