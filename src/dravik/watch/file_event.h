// A change in a watched directory tree, and the handler base that receives
// such changes from an Observer.
#pragma once

#include <filesystem>
#include <optional>

namespace dravik::watch {

struct FileEvent {
  enum class Kind { created, modified, deleted, moved };
  Kind kind;
  // The entry the event concerns is (or, for deleted, was) a directory.
  bool is_directory = false;
  // Absolute path of the entry; for moved, where it was.
  std::filesystem::path src_path;
  // For moved only: where it is now.
  std::optional<std::filesystem::path> dest_path;
};

// Receives every event of the trees it is scheduled for, on the observer's
// thread. REQUIRES: on_any_event does not throw.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void on_any_event(const FileEvent& event) = 0;
};

}  // namespace dravik::watch
