#include "dravik/mcp/session_table.h"

#include <algorithm>
#include <utility>

#include "dravik/base/uuid.h"

namespace dravik::mcp {

SessionTable::SessionTable(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::string SessionTable::add(std::shared_ptr<Session> session) {
  std::string id = uuid4_hex();
  std::lock_guard lock(mutex_);
  if (sessions_.size() >= capacity_) {
    auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; });
    sessions_.erase(oldest);
  }
  sessions_[id] = Entry{std::move(session), ++uses_};
  return id;
}

std::shared_ptr<Session> SessionTable::find(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  found->second.last_use = ++uses_;
  return found->second.session;
}

bool SessionTable::remove(const std::string& id) {
  std::shared_ptr<Session> ended;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return false;
    ended = std::move(found->second.session);
    sessions_.erase(found);
  }
  ended->cancel_all();
  return true;
}

std::size_t SessionTable::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace dravik::mcp
