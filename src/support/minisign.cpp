/*
 * Decodes minisign public keys and signatures from base64-wrapped file text and checks data
 * against them with libsodium's Ed25519 and BLAKE2b routines. Each decoder strips an outer base64
 * layer, splits the text into lines, base64-decodes the inner key or signature line and copies
 * fields from fixed offsets. decode_pair runs both decoders and matches their key ids. verify()
 * uses it for one buffer, while Verifier keeps the pair plus a hash state or a data copy in State
 * across update() calls until finish(). Both paths end in check_signatures.
 */
#include "support/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace support::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The result is cached whether it succeeded or not, so a failed sodium_init() makes every later
// decode_pair report the library unavailable without retrying.
bool crypto_ready() {
  // sodium_init() is itself thread-safe; the static keeps it to one call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Writes the message only when the caller passed an error string, and always returns false so
// callers can write `return fail(...)`.
bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

// Standard base64 with padding; `ignore` lists characters to skip (the outer
// encoding may be wrapped or end in a newline).
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text, const char* ignore) {
  // Every 4 base64 characters yield at most 3 bytes and ignored characters only add to the count,
  // so this is an upper bound. For example, 10 characters reserve 2*3+3 = 9 bytes.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // The decode must consume the whole input. If sodium stops early, `end` falls short of the
  // text's end and the input is rejected rather than trailing text being dropped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Splits into lines, dropping a '\r' before each '\n'.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A view into the vector without copying; it is valid only while `bytes` lives, which in both
// decoders is the `outer` local.
std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::optional<PublicKey> PublicKey::decode(std::string_view pubkey_b64, std::string* error) {
  const auto outer = base64_decode(pubkey_b64, " \t\r\n");
  if (!outer) {
    fail(error, "invalid public key");
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> raw;
  const std::string_view text = as_text(*outer);
  if (text.starts_with(kUntrustedPrefix)) {
    const auto lines = split_lines(text);
    if (lines.size() >= 2) raw = base64_decode(lines[1], nullptr);
    for (size_t i = 2; raw && i < lines.size(); ++i) {
      if (!lines[i].empty()) raw.reset();
    }
  } else {
    raw = outer;  // the bare one-line key
  }
  // The raw key is 42 bytes: the "Ed" tag, an 8-byte key id at offset 2 and the 32-byte Ed25519
  // key at offset 10 (2+8+32).
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    fail(error, "invalid public key");
    return std::nullopt;
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<Signature> Signature::decode(std::string_view signature_b64, std::string* error) {
  auto bad = [&]() -> std::optional<Signature> {
    fail(error, "invalid signature encoding");
    return std::nullopt;
  };
  const auto outer = base64_decode(signature_b64, " \t\r\n");
  if (!outer) return bad();
  const auto lines = split_lines(as_text(*outer));
  // Expected lines are: untrusted comment, base64 signature, trusted comment, base64 global
  // signature. Anything after the fourth line may only be empty.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return bad();
  }
  for (size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return bad();
  }
  const auto sig = base64_decode(lines[1], nullptr);
  const auto global = base64_decode(lines[3], nullptr);
  // The inner signature is 74 bytes: a 2-byte tag, an 8-byte key id and a 64-byte signature
  // (2+8+64). The global signature is a bare 64 bytes.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return bad();

  Signature out;
  // Only the tag decides how finish() and verify() treat the data; an unknown tag gets its own
  // message, not the encoding one.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.algorithm = Algorithm::Prehashed;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.algorithm = Algorithm::Legacy;
  } else {
    fail(error, "unsupported signature algorithm");
    return std::nullopt;
  }
  std::memcpy(out.key_id.data(), sig->data() + 2, 8);
  std::memcpy(out.signature.data(), sig->data() + 10, 64);
  // kTrustedPrefix includes the space, so the stored comment starts at its first real character.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(out.global_signature.data(), global->data(), 64);
  return out;
}

namespace {

// Checks the signature over `message` (the BLAKE2b-512 digest for the
// prehashed form, the data itself for the legacy one), then the global
// signature that binds the trusted comment to it.
bool check_signatures(const PublicKey& key, const Signature& sig, std::span<const uint8_t> message,
                      std::string* error) {
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data()) != 0) {
    return fail(error, "signature verification failed");
  }
  // The global message is the 64 signature bytes followed by the trusted comment bytes. Editing
  // the comment therefore fails this second check even when the data signature holds.
  std::vector<uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0) {
    return fail(error, "trusted comment verification failed");
  }
  return true;
}

// Decodes both and checks the key id; shared by Verifier and verify().
bool decode_pair(std::string_view pubkey_b64, std::string_view signature_b64, PublicKey& key, Signature& sig,
                 std::string* error) {
  // Runs before any libsodium call. The key is decoded before the signature, so a bad key's
  // message wins when both are bad.
  if (!crypto_ready()) return fail(error, "crypto library unavailable");
  auto k = PublicKey::decode(pubkey_b64, error);
  if (!k) return false;
  auto s = Signature::decode(signature_b64, error);
  if (!s) return false;
  if (s->key_id != k->key_id) return fail(error, "key id mismatch");
  // The outputs are written only once everything has passed, so a failure leaves the caller's key
  // and sig untouched.
  key = *k;
  sig = std::move(*s);
  return true;
}

}  // namespace

// Kept behind a unique_ptr, so moving a Verifier moves only the pointer and the hash state and
// buffered data stay in place.
struct Verifier::State {
  PublicKey key;
  Signature signature;
  crypto_generichash_state hash;
  std::vector<uint8_t> legacy_data;  // the legacy form signs the data itself
  bool finished = false;
};

Verifier::Verifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, because unique_ptr<State> needs the full type to be
// destroyed.
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;
Verifier::~Verifier() = default;

std::optional<Verifier> Verifier::create(std::string_view pubkey_b64, std::string_view signature_b64,
                                         std::string* error) {
  auto state = std::make_unique<State>();
  if (!decode_pair(pubkey_b64, signature_b64, state->key, state->signature, error)) return std::nullopt;
  // Initialised even for the legacy form. The 64-byte output length must match the digest buffer
  // in finish().
  crypto_generichash_init(&state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  return Verifier(std::move(state));
}

void Verifier::update(std::span<const uint8_t> chunk) {
  // Chunks after finish() are ignored, and empty chunks are skipped.
  if (state_->finished || chunk.empty()) return;
  if (state_->signature.algorithm == Signature::Algorithm::Prehashed) {
    crypto_generichash_update(&state_->hash, chunk.data(), chunk.size());
  } else {
    state_->legacy_data.insert(state_->legacy_data.end(), chunk.begin(), chunk.end());
  }
}

bool Verifier::finish(std::string* error) {
  State& s = *state_;
  if (s.finished) return fail(error, "verifier already finished");
  // Set before checking, so a failed verification also leaves the verifier spent.
  s.finished = true;
  if (s.signature.algorithm == Signature::Algorithm::Prehashed) {
    uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&s.hash, digest, sizeof digest);
    return check_signatures(s.key, s.signature, digest, error);
  }
  // Moved out, so the buffered copy is freed when finish() returns.
  const std::vector<uint8_t> data = std::move(s.legacy_data);
  return check_signatures(s.key, s.signature, data, error);
}

const std::string& Verifier::trusted_comment() const { return state_->signature.trusted_comment; }

bool verify(std::string_view pubkey_b64, std::string_view signature_b64, std::span<const uint8_t> data,
            std::string* error, std::string* trusted_comment) {
  PublicKey key;
  Signature sig;
  if (!decode_pair(pubkey_b64, signature_b64, key, sig, error)) return false;
  bool ok;
  if (sig.algorithm == Signature::Algorithm::Prehashed) {
    uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    ok = check_signatures(key, sig, digest, error);
  } else {
    ok = check_signatures(key, sig, data, error);
  }
  // The comment is copied only after both signatures verified.
  if (ok && trusted_comment) *trusted_comment = sig.trusted_comment;
  return ok;
}

}  // namespace support::minisign
