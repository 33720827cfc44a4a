/*
 * Resolves relative paths whose letter case differs from the names on disk. find_file_name walks
 * the path one slash-separated part at a time. It keeps each part that exists as spelled, and
 * otherwise scans the parent directory for exactly one case-insensitive match; more than one match
 * is fatal. open_file opens whatever name results. Each match can be reported once on standard
 * error when reports are switched on.
 */
#include "core/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "core/fatal_error.h"

namespace {

bool reports = false;

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool same_ignoring_case(const char* a, const std::string& b) {
  size_t i = 0;
  // Only ASCII A-Z are folded to lower case; every other byte must match exactly.
  for (; a[i] && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Both strings must end together: "ab" against "abc" stops at i = 2 with b still longer, so the
  // result is false.
  return a[i] == 0 && i == b.size();
}

std::string current_directory() {
  std::vector<char> buffer(4096);
  return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string(".");
}

// The directory as a user would find it: relative ones under the current directory.
std::string shown_directory(const std::string& dir) {
  const std::string cwd = current_directory();
  if (dir.empty()) return cwd;
  return dir[0] == '/' ? dir : cwd + "/" + dir;
}

void report_once(const std::string& wanted, const std::string& found, const std::string& dir) {
  static std::set<std::string> reported;
  const std::string where = shown_directory(dir);
  // The key is the full path that was found, so one correction met by many lookups prints once.
  if (!reported.insert(where + "/" + found).second) return;
  std::fprintf(stderr, "zfdemo: %s found as %s in %s\n", wanted.c_str(), found.c_str(),
               where.c_str());
}

}  // namespace

std::string find_file_name(const char* path) {
  if (!path || !*path) return path ? path : "";
  const std::string original = path;
  // Absolute paths are never rewritten, and a path that exists as named skips the per-part scan.
  if (original[0] == '/' || exists(original)) return original;

  std::string resolved;  // the parts looked at so far, as they exist
  size_t start = 0;
  // Using <= lets the last part, after the final slash or with no slash at all, go through the
  // loop. Example: "scena1/ZF.jpg" on a disk holding "Scena1/zf.JPG" first finds "Scena1" in ".",
  // then "zf.JPG" in "Scena1", and returns "Scena1/zf.JPG".
  while (start <= original.size()) {
    size_t end = original.find('/', start);
    if (end == std::string::npos) end = original.size();
    const std::string part = original.substr(start, end - start);
    const std::string dir = resolved;
    const std::string as_named = dir.empty() ? part : dir + "/" + part;
    // Empty, "." and ".." parts are kept as written and never scanned for.
    if (part.empty() || part == "." || part == ".." || exists(as_named)) {
      resolved = as_named;
    } else {
      std::vector<std::string> matches;
      if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (const dirent* e = readdir(d))
          if (same_ignoring_case(e->d_name, part)) matches.emplace_back(e->d_name);
        closedir(d);
      }
      // A part with no match gives back the caller's path unchanged, so the later open fails on
      // the name the caller gave.
      if (matches.empty()) return original;
      // Only the first two names read from the directory appear in the message.
      if (matches.size() > 1) {
        const std::string where = shown_directory(dir);
        fatal_error(nullptr, "Cannot tell which file " + original + " means: " + where + "/" +
                                 matches[0] + " and " + where + "/" + matches[1] +
                                 " differ only in case");
      }
      if (reports) report_once(part, matches[0], dir);
      resolved = dir.empty() ? matches[0] : dir + "/" + matches[0];
    }
    start = end + 1;
  }
  return resolved;
}

std::FILE* open_file(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return std::fopen(find_file_name(path).c_str(), mode);
}

void set_file_name_reports(bool on) { reports = on; }
