// A read probe: whether a program opened anything in a folder while an
// action ran, as inotify sees it (a refused open is no open).
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace dravik::testkit {

inline bool opened_while(const std::filesystem::path& dir, const std::function<void()>& action) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, dir.c_str(), IN_OPEN | IN_ACCESS), 0);
  action();
  char events[4096];
  const ssize_t read_bytes = read(watch, events, sizeof events);
  close(watch);
  return read_bytes > 0;
}

}  // namespace dravik::testkit
