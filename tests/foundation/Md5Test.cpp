#include "foundation/Md5.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

std::string Md5Hex(const std::array<std::uint8_t, 16>& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) text += {digits[byte >> 4], digits[byte & 15]};
  return text;
}

std::string Digest(const std::string& text) {
  TMd5 md5;
  md5.Update(text.data(), text.size());
  return Md5Hex(md5.Final());
}

TEST(Md5Test, MatchesTheTestSuiteOfRfc1321) {
  const struct {
    const char* Text;
    const char* Digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Digest(c.Text), c.Digest) << '"' << c.Text << '"';
}

// The padding fills the last block to 56 bytes: lengths around it and around a whole block take one
// or two blocks more, and the digest does not depend on how the bytes came in.
TEST(Md5Test, LengthsAroundABlockInPiecesOrWhole) {
  const struct {
    std::size_t Length;
    const char* Digest;  // of that many "a"
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
  };
  for (const auto& c : cases) {
    const std::string text(c.Length, 'a');
    EXPECT_EQ(Digest(text), c.Digest) << c.Length;
    for (const std::size_t cut : {std::size_t{1}, c.Length / 2, c.Length - 1}) {
      TMd5 md5;
      md5.Update(text.data(), cut);
      md5.Update(text.data() + cut, c.Length - cut);
      EXPECT_EQ(Md5Hex(md5.Final()), c.Digest) << c.Length << " cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace zv
