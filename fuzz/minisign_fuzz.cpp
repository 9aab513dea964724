// libFuzzer target: decoding minisign public keys and signatures, and verifying.
// fuzz-link: velmora_support
//
// Input: <mode byte><public key>\0<signature>\0<data>. With mode bit 0 set the
// key and signature are taken as file text and base64-encoded here, so the
// fuzzer can work on the file structure rather than on base64.
#include "support/minisign.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string_view next_part(std::string_view& rest) {
  const size_t nul = rest.find('\0');
  const std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool encode = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string key(next_part(rest));
  std::string sig(next_part(rest));
  const std::string_view message = rest;
  if (encode) {
    key = b64(key);
    sig = b64(sig);
  }
  std::string error;
  (void)support::minisign::PublicKey::decode(key, &error);
  (void)support::minisign::Signature::decode(sig, &error);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(message.data()), message.size());
  const bool one_shot = support::minisign::verify(key, sig, bytes, &error);
  auto verifier = support::minisign::Verifier::create(key, sig);
  if (verifier) {
    verifier->update(bytes.first(bytes.size() / 2));
    verifier->update(bytes.subspan(bytes.size() / 2));
    // Both ways of verifying must agree.
    if (verifier->finish() != one_shot) std::abort();
  } else if (one_shot) {
    std::abort();
  }
  return 0;
}
