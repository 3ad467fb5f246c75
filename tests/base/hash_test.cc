/*
 * Checks sha256_hex and sha1_hex against known digests. It also checks that the streaming Sha256
 * gives the same digest as the one-shot function, whether fed in one piece or in many. Reading
 * hex_digest mid-stream must not end the stream.
 */
#include "dravik/base/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace dravik {
namespace {

using namespace std::string_literals;

TEST(Sha256Test, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a\0b\xff"s, "a37cc3026aae4d519e0b19c298fa913b4dccfdf0658cbccbb7deaa0226d5acdb"},
  };
  for (const Case& c : cases) {
    // The one-shot function and a single update() must both give the known digest.
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input;
    Sha256 streamed;
    streamed.update(c.input);
    EXPECT_EQ(streamed.hex_digest(), c.hex) << c.input;
  }
}

TEST(Sha1Test, KnownDigests) {
  EXPECT_EQ(sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha256Test, IncrementalOverOneMebibyteMatchesOneShot) {
  std::string data(1 << 20, '\0');
  // Fills one mebibyte with bytes cycling through 0 to 250, with a period of 251 bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  const std::string expected =
      "631b84027d6b9e52b539c4e8373622d23032dfadc64d60af87339c9037e4f769";
  // ASSERT stops the test here when the one-shot digest is already wrong, before the streamed
  // comparison.
  ASSERT_EQ(sha256_hex(data), expected);

  Sha256 streamed;
  std::string_view rest = data;
  // Piece lengths run 1, 4, 13, 40, 121 and so on, with the last piece being whatever remains.
  // Piece edges therefore fall at varying places relative to SHA-256's 64-byte blocks.
  for (size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
    size_t n = std::min(piece, rest.size());
    streamed.update(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  EXPECT_EQ(streamed.hex_digest(), expected);
}

TEST(Sha256Test, HexDigestDoesNotEndTheStream) {
  Sha256 streamed;
  streamed.update("ab");
  // Reading the digest must not finalise the stream: the next update continues from "ab", so the
  // result must equal the digest of "abc".
  EXPECT_EQ(streamed.hex_digest(), sha256_hex("ab"));
  streamed.update("c");
  EXPECT_EQ(streamed.hex_digest(), sha256_hex("abc"));
}

}  // namespace
}  // namespace dravik
