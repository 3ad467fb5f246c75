/*
 * Computes SHA-256 and SHA-1 digests through OpenSSL's EVP interface and renders them as
 * lower-case hex. Each algorithm is fetched once into a function-local static. One-shot calls go
 * through EVP_Digest, while Sha256 and Sha1 each own a DigestStream wrapping an EVP_MD_CTX behind
 * a pimpl. hex_digest finishes a copy of the context, so the live stream keeps taking updates.
 */
#include "dravik/base/hash.h"

#include <openssl/evp.h>

#include "dravik/base/error.h"

namespace dravik {
namespace {

std::string to_hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first: a byte 0xA5 gives "a" then "5".
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

void check(int ok, const char* step) {
  // EVP calls return 1 on success; any other value becomes a RuntimeError naming the failed step.
  if (ok != 1) throw RuntimeError(std::string("digest: ") + step + " failed");
}

// The implementation of `name`, fetched once: a digest named by EVP_sha256()
// and the like is looked up again under a lock on every call.
const EVP_MD* fetched(const char* name) {
  const EVP_MD* algorithm = EVP_MD_fetch(nullptr, name, nullptr);
  if (algorithm == nullptr) throw RuntimeError(std::string("digest: no ") + name);
  return algorithm;
}

const EVP_MD* sha256_algorithm() {
  // A function-local static is initialised once even when the first calls race; this code never
  // frees the fetched algorithm, so it lasts for the whole process.
  static const EVP_MD* const algorithm = fetched("SHA256");
  return algorithm;
}

const EVP_MD* sha1_algorithm() {
  static const EVP_MD* const algorithm = fetched("SHA1");
  return algorithm;
}

std::string one_shot_hex(std::string_view bytes, const EVP_MD* algorithm) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  check(EVP_Digest(bytes.data(), bytes.size(), digest, &size, algorithm, nullptr), "digest");
  return to_hex(digest, size);
}

// One digest stream of `algorithm`.
struct DigestStream {
  explicit DigestStream(const EVP_MD* algorithm) : ctx(EVP_MD_CTX_new()) {
    if (ctx == nullptr) throw std::bad_alloc();
    // A null algorithm leaves the context uninitialised, which hex_digest relies on:
    // EVP_MD_CTX_copy_ex then fills that fresh context from the live one.
    if (algorithm != nullptr) check(EVP_DigestInit_ex(ctx, algorithm, nullptr), "init");
  }
  ~DigestStream() { EVP_MD_CTX_free(ctx); }
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  void update(std::string_view bytes) {
    check(EVP_DigestUpdate(ctx, bytes.data(), bytes.size()), "update");
  }
  // The digest so far; the stream goes on.
  std::string hex_digest() const {
    DigestStream finished(nullptr);
    check(EVP_MD_CTX_copy_ex(finished.ctx, ctx), "copy");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    check(EVP_DigestFinal_ex(finished.ctx, digest, &size), "final");
    return to_hex(digest, size);
  }

  EVP_MD_CTX* ctx;
};

}  // namespace

struct Sha256::Context : DigestStream {
  Context() : DigestStream(sha256_algorithm()) {}
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
// The defaulted members are defined here, where Context is a complete type, as unique_ptr's
// deleter requires.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
void Sha256::update(std::string_view bytes) { context_->update(bytes); }
std::string Sha256::hex_digest() const { return context_->hex_digest(); }

struct Sha1::Context : DigestStream {
  Context() : DigestStream(sha1_algorithm()) {}
};

Sha1::Sha1() : context_(std::make_unique<Context>()) {}
Sha1::~Sha1() = default;
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;
void Sha1::update(std::string_view bytes) { context_->update(bytes); }
std::string Sha1::hex_digest() const { return context_->hex_digest(); }

std::string sha256_hex(std::string_view bytes) { return one_shot_hex(bytes, sha256_algorithm()); }

std::string sha1_hex(std::string_view bytes) { return one_shot_hex(bytes, sha1_algorithm()); }

}  // namespace dravik
