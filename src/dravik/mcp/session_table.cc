/*
 * Keeps the HTTP sessions in a map by id, each entry stamped with its last use by the injected
 * clock. add and restore insert after make_room has dropped idle entries and then the least
 * recently used ones. find refreshes the stamp, and remove turns the entry into a null-session
 * tombstone that ended reports until it goes idle.
 */
#include "dravik/mcp/session_table.h"

#include <algorithm>
#include <utility>

#include "dravik/base/uuid.h"

namespace dravik::mcp {

// Capacity is raised to at least 1, since with 0 the loop in make_room would keep erasing from an
// empty map.
SessionTable::SessionTable(SessionLimits limits, Clock clock)
    : limits_{limits.idle_time, std::max<std::size_t>(limits.capacity, 1)},
      clock_(std::move(clock)) {}

std::string SessionTable::add(std::shared_ptr<Session> session) {
  std::string id = uuid4_hex();
  const TimePoint now = clock_();
  std::lock_guard lock(mutex_);
  make_room(now);
  sessions_[id] = Entry{std::move(session), now};
  return id;
}

std::shared_ptr<Session> SessionTable::restore(const std::string& id,
                                               std::shared_ptr<Session> session) {
  const TimePoint now = clock_();
  std::lock_guard lock(mutex_);
  // A live session under the id wins, so concurrent restores of one id share one Session.
  if (auto found = sessions_.find(id); found != sessions_.end() && found->second.session) {
    found->second.last_use = now;
    return found->second.session;
  }
  // Erasing first keeps an ended or idle entry for this id from counting toward capacity in
  // make_room.
  sessions_.erase(id);
  make_room(now);
  sessions_[id] = Entry{session, now};
  return session;
}

std::shared_ptr<Session> SessionTable::find(const std::string& id) {
  const TimePoint now = clock_();
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end() || !found->second.session) return nullptr;
  // Expiry is checked here as well, since make_room runs only when an entry is inserted.
  if (expired(found->second, now)) {
    sessions_.erase(found);
    return nullptr;
  }
  found->second.last_use = now;
  return found->second.session;
}

bool SessionTable::ended(const std::string& id) {
  const TimePoint now = clock_();
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  return found != sessions_.end() && !found->second.session && !expired(found->second, now);
}

bool SessionTable::remove(const std::string& id) {
  const TimePoint now = clock_();
  std::shared_ptr<Session> ended;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end() || !found->second.session || expired(found->second, now)) {
      return false;
    }
    // The tombstone gets a fresh stamp, so ended() reports it for a full idle time from now.
    ended = std::exchange(found->second.session, nullptr);
    found->second.last_use = now;
  }
  // cancel_all runs outside the table lock; the shared_ptr held here keeps the session alive even
  // if another thread drops the tombstone meanwhile.
  ended->cancel_all();
  return true;
}

std::size_t SessionTable::size() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      sessions_.begin(), sessions_.end(), [](const auto& entry) { return entry.second.session; }));
}

bool SessionTable::issued_form(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

void SessionTable::make_room(TimePoint now) {
  // Tombstones count toward capacity too: with capacity 2, one live entry and one tombstone, an
  // add evicts whichever was used less recently.
  std::erase_if(sessions_, [&](const auto& entry) { return expired(entry.second, now); });
  while (sessions_.size() >= limits_.capacity) {
    sessions_.erase(std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.last_use < b.second.last_use; }));
  }
}

bool SessionTable::expired(const Entry& entry, TimePoint now) const {
  // Strictly greater, so an entry used exactly idle_time ago is still live.
  return now - entry.last_use > limits_.idle_time;
}

}  // namespace dravik::mcp
