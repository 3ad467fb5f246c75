// SessionTable: the sessions of the agent protocol's HTTP endpoint, by the
// id the client sends back in Mcp-Session-Id.
//
// A session enters the table once initialize has succeeded, or when a
// client comes back with an id the table does not hold (restore()). It
// leaves when its client ends it, or once it has been idle for the table's
// idle time; only when a new session would make more than the table's
// capacity does the least recently used one leave early. A session still
// serving a request when it leaves answers that request. An id its client
// ended is remembered as ended for the idle time.
//
// Ids are random version-4 UUIDs (32 hex digits).
//
// Thread-safety: every member may be called from many threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "dravik/mcp/session.h"

namespace dravik::mcp {

inline constexpr std::chrono::minutes SESSION_IDLE_TIME{60};
inline constexpr std::size_t MAX_HTTP_SESSIONS = 10000;

struct SessionLimits {
  std::chrono::steady_clock::duration idle_time = SESSION_IDLE_TIME;
  std::size_t capacity = MAX_HTTP_SESSIONS;
};

class SessionTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit SessionTable(SessionLimits limits = {}, Clock clock = std::chrono::steady_clock::now);
  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  // Adds `session` under a new id, which it returns.
  std::string add(std::shared_ptr<Session> session);
  // Puts `session` under `id`, which the table holds no session for, and
  // returns it; when another request put one there meanwhile, returns that
  // one instead.
  std::shared_ptr<Session> restore(const std::string& id, std::shared_ptr<Session> session);
  // The session of `id`, now the most recently used; nullptr when unknown,
  // ended or idle too long.
  std::shared_ptr<Session> find(const std::string& id);
  // Whether `id` names a session its client ended (within the idle time).
  bool ended(const std::string& id);
  // Ends the session of `id`: its calls in flight are cancelled. False when
  // there is none.
  bool remove(const std::string& id);

  // The sessions held (ended ones not counted).
  std::size_t size() const;

  // Whether `id` has the form of the ids add() gives.
  static bool issued_form(std::string_view id);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Entry {
    std::shared_ptr<Session> session;  // nullptr: ended by its client
    TimePoint last_use;
  };

  // REQUIRES: mutex_ held. Drops the entries idle too long, then the least
  // recently used one while a new entry would exceed the capacity.
  void make_room(TimePoint now);
  bool expired(const Entry& entry, TimePoint now) const;

  const SessionLimits limits_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> sessions_;
};

}  // namespace dravik::mcp
