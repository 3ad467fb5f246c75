/*
 * Finds the dashboard's frontend folder and reads a named file from it whole, on every call.
 */
#include "dravik/dashboard/assets.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dravik/base/error.h"

namespace dravik::dashboard {

namespace fs = std::filesystem;

fs::path default_assets_dir() {
  if (const char* dir = std::getenv("DRAVIK_DASHBOARD_ASSETS"); dir && *dir) return dir;
  std::error_code error;
  // If /proc/self/exe cannot be read, the error is ignored and program stays empty, so the result
  // is the relative path share/dravik/dashboard_assets.
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  return program.parent_path().parent_path() / "share" / "dravik" / "dashboard_assets";
}

std::optional<std::string> assets_bytes(const fs::path& dir, std::string_view name) {
  const fs::path path = dir / name;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A failed open leaves in failed, and the failure is reported with the current errno.
  if (!in) throw os_error(errno, "cannot read " + path.string());
  return bytes.str();
}

}  // namespace dravik::dashboard
