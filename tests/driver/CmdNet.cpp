// net-digest PASSWORD NONCEHEX: the challenge digest of a 16-byte nonce, in lower-case hex.
// net-filter FROM TO ADDRESS: 1 when the address filter FROM - TO matches ADDRESS, else 0.
#include <cstdio>
#include <string>

#include "foundation/GenNetwork.h"
#include "tests/driver/Driver.h"

namespace zv::driver {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Digest(const Arguments& args) {
  if (args.size() != 2) throw UsageError{};
  const std::string& hex = args[1];
  if (hex.size() != 32) throw UsageError{"NONCEHEX is 32 hexadecimal digits"};
  TNetworkDigest digest;
  for (size_t i = 0; i < 16; ++i) {
    const int high = HexDigit(hex[2 * i]);
    const int low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) throw UsageError{"NONCEHEX is 32 hexadecimal digits"};
    digest.Value()[i] = static_cast<uint8_t>(high * 16 + low);
  }
  digest.HashWithPassword(args[0]);
  for (const uint8_t byte : digest.Value()) std::printf("%02x", byte);
  std::printf("\n");
  return 0;
}

int Filter(const Arguments& args) {
  if (args.size() != 3) throw UsageError{};
  TNetworkAddressFilter filter;
  filter.From().SetText(args[0]);
  filter.To().SetText(args[1]);
  TNetworkAddress address;
  address.SetText(args[2]);
  std::printf("%d\n", filter.Matches(address) ? 1 : 0);
  return 0;
}

Registration digestReg("net-digest", "net-digest PASSWORD NONCEHEX", &Digest);
Registration filterReg("net-filter", "net-filter FROM TO ADDRESS", &Filter);

}  // namespace
}  // namespace zv::driver
