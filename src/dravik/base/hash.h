// SHA-256 (and, for names other programs derive with it, SHA-1) digests as
// lower-case hex text.
//
// sha256_hex() hashes one buffer; Sha256 (and Sha1) hash a stream of pieces
// and give the same digest as the one-shot call over their concatenation. A
// stream is owned by one thread at a time; distinct objects are independent.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dravik {

// The 64-character lower-case hex SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The 40-character lower-case hex SHA-1 of `bytes`. Only for matching what
// other programs name with it; never for integrity.
std::string sha1_hex(std::string_view bytes);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  // A moved-from Sha256 may only be destroyed or assigned to.
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Appends `bytes` to the hashed input.
  void update(std::string_view bytes);
  // The digest of everything passed to update() so far. Does not end the
  // stream: more update() calls may follow.
  std::string hex_digest() const;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Sha256's counterpart for SHA-1: only for matching what other programs
// name with it (git's object ids), never for integrity.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(Sha1&&) noexcept;
  Sha1& operator=(Sha1&&) noexcept;
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void update(std::string_view bytes);
  std::string hex_digest() const;

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace dravik
