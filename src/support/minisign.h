#pragma once
// Verification of minisign signatures (Ed25519 via libsodium), used to check
// downloaded update packages.
//
// The public key is given as base64 of the whole minisign public-key file
// ("untrusted comment: ...\n<base64 key>\n"); the bare one-line key (the
// base64 of the 42 key bytes, as printed by minisign) is accepted too.
// The signature is given as base64 of the whole .minisig file.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace support::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};

  // Error: "invalid public key".
  static std::optional<PublicKey> decode(std::string_view pubkey_b64, std::string* error = nullptr);
};

struct Signature {
  enum class Algorithm { Prehashed /* "ED" */, Legacy /* "Ed" */ };
  Algorithm algorithm = Algorithm::Prehashed;
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};

  // Errors: "invalid signature encoding", "unsupported signature algorithm".
  static std::optional<Signature> decode(std::string_view signature_b64, std::string* error = nullptr);
};

// Verifies data fed in chunks. The prehashed form hashes as data arrives; the
// legacy form keeps a copy of the data until finish().
class Verifier {
 public:
  // Decodes the key and signature and checks the algorithm and key id.
  // Errors: "invalid public key", "invalid signature encoding",
  // "unsupported signature algorithm", "key id mismatch".
  static std::optional<Verifier> create(std::string_view pubkey_b64, std::string_view signature_b64,
                                        std::string* error = nullptr);

  Verifier(Verifier&&) noexcept;
  Verifier& operator=(Verifier&&) noexcept;
  ~Verifier();

  void update(std::span<const uint8_t> chunk);
  // Checks the signature, then the trusted comment's global signature.
  // Errors: "signature verification failed", "trusted comment verification failed".
  // Call once; the verifier is spent afterwards.
  bool finish(std::string* error = nullptr);

  // The signed trusted comment; only trustworthy after finish() returned true.
  const std::string& trusted_comment() const;

 private:
  struct State;
  explicit Verifier(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One-shot verification. On failure returns false and the reason in `error`;
// on success stores the trusted comment in `trusted_comment` when not null.
bool verify(std::string_view pubkey_b64, std::string_view signature_b64, std::span<const uint8_t> data,
            std::string* error = nullptr, std::string* trusted_comment = nullptr);

}  // namespace support::minisign
