/*
 * Turns a command-line path into a scene_location and loads from it. A directory keeps its own
 * name as the base. A .3DS or .Z3D file gives its directory, its file name and its name without
 * the extension.
 */
#include "app/scene_path.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "loaders/loaders.h"

namespace {

// Compares the last strlen(ext) characters, upper-cased, against ext, so ext must be written in
// upper case: "city.z3d" matches ".Z3D".
bool has_extension_ci(const std::string& s, const char* ext) {
  const size_t n = std::strlen(ext);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[s.size() - n + i])) != ext[i]) return false;
  return true;
}

}  // namespace

bool locate_scene(const char* path_arg, scene_location& where, std::string& error) {
  // Trailing slashes are cut first, keeping a lone "/", so "maps/city/" becomes "maps/city" with
  // base "city". The message falls back to ENOENT when errno is 0.
  std::string path = path_arg ? path_arg : "";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno ? errno : ENOENT);
    return false;
  }
  const size_t slash = path.rfind('/');
  where = {};
  if (S_ISDIR(st.st_mode)) {
    where.dir = path;
    where.base = slash == std::string::npos ? path : path.substr(slash + 1);
    // "." and ".." name no directory, so the last component of the resolved path is used instead.
    // If realpath fails, the dot stays.
    if (where.base == "." || where.base == "..") {
      char* real = realpath(path.c_str(), nullptr);
      if (real) {
        const std::string r = real;
        std::free(real);
        where.base = r.substr(r.rfind('/') + 1);
      }
    }
    return true;
  }
  // "maps/city.3DS" gives dir "maps", geometry "city.3DS" and base "city". A name with no slash
  // gets dir ".", and one directly under the root gets "/". The base's four-character cut relies
  // on both extensions being four characters long.
  if (!has_extension_ci(path, ".3DS") && !has_extension_ci(path, ".Z3D")) {
    error = path + ": neither a scene directory nor a .3DS or .Z3D file";
    return false;
  }
  where.dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  where.geometry = slash == std::string::npos ? path : path.substr(slash + 1);
  where.base = where.geometry.substr(0, where.geometry.size() - 4);
  return true;
}

void load_located_scene(scene* s, const scene_location& where) {
  if (where.geometry.empty())
    load_scene(s, where.base.c_str());
  else
    load_scene_file(s, where.base.c_str(), where.geometry.c_str());
}
