// One Tokenizer used from several threads at once gives every thread the
// ids it gives one thread. Also built under ThreadSanitizer (CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dravik/tokenizer/tokenizer.h"
#include "test_models.h"

namespace dravik::tokenizer {
namespace {

TEST(Tokenizer, EncodesFromSeveralThreadsAtOnce) {
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    texts.push_back("chunk " + std::to_string(i) + ": Café ΣΑΣ 中文 👍🏽 x" +
                    std::string(i * 7, 'y') + " 0x" + std::string(i, 'f'));
  }
  for (const Tokenizer& tokenizer : testing::both_tokenizers()) {
    std::vector<std::vector<int32_t>> expected;
    for (const std::string& text : texts) expected.push_back(tokenizer.encode(text, 48));
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 5; ++round) {
          for (size_t i = 0; i < texts.size(); ++i)
            mismatches[t] += tokenizer.encode(texts[i], 48) != expected[i];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(mismatches.size(), 0));
  }
}

}  // namespace
}  // namespace dravik::tokenizer
