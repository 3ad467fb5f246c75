// A directory that refuses new entries while the object lives, as one on a
// read-only file system does: mode 0555 for an ordinary user, and for root,
// whom modes do not stop, the file system's immutable flag. Files already in
// it stay as they are.
#pragma once

#include <filesystem>

namespace dravik::testkit {

class ReadOnlyDir {
 public:
  explicit ReadOnlyDir(std::filesystem::path dir);
  // Makes the directory writable again.
  ~ReadOnlyDir();
  ReadOnlyDir(const ReadOnlyDir&) = delete;
  ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

  // False when the directory could not be made read-only here (root on a
  // file system without the immutable flag); the test then skips.
  bool ok() const { return ok_; }

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

}  // namespace dravik::testkit
