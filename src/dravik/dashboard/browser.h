// Opening a URL in the user's web browser.
#pragma once

#include <string>

namespace dravik::dashboard {

// Asks the desktop to open `url` (xdg-open; open on macOS) and waits for
// that helper to finish. Every failure is ignored: no browser is no error.
void open_in_browser(const std::string& url) noexcept;

}  // namespace dravik::dashboard
