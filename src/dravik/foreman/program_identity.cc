#include "dravik/foreman/program_identity.h"

#include <sys/stat.h>

#include "dravik/base/process.h"

namespace dravik::foreman {

namespace fs = std::filesystem;

Json file_identity(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return nullptr;
  return Json::array({info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec});
}

Json program_identity(const std::string& program) {
  Json identity = {{"program", program}, {"path", nullptr}, {"stat", nullptr}};
  if (auto path = process::find_program(program)) {
    identity["path"] = fs::absolute(*path).lexically_normal().string();
    identity["stat"] = file_identity(*path);
  }
  return identity;
}

}  // namespace dravik::foreman
