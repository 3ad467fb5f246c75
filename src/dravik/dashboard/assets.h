// The frontend files the dashboard serves: "index.html", "app.js" and
// "style.css", read from an assets folder on every request (nothing is
// cached, so an edited file shows on the next reload).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dravik::dashboard {

// $DRAVIK_DASHBOARD_ASSETS when it is set and not empty (tests and
// development point it at the source folder); otherwise the folder
// installed beside the program: <prefix>/share/dravik/dashboard_assets for
// <prefix>/bin/dravik.
std::filesystem::path default_assets_dir();

// The whole content of `name` in `dir`, or nullopt when no such file
// exists. Throws OsError when it exists but cannot be read.
std::optional<std::string> assets_bytes(const std::filesystem::path& dir, std::string_view name);

}  // namespace dravik::dashboard
