// Prints throughput figures for the support library:
//  - URL parse + serialise over the URL conformance inputs;
//  - minisign verification of a 100 MiB buffer next to libsodium's raw
//    BLAKE2b-512 (crypto_generichash) over the same buffer, in the same run.
// Usage: bench_support [MiB]   (default 100)
#include "support/minisign.h"
#include "support/url.h"
#include "url_conformance_data.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Best of `rounds` runs, in seconds.
double best_of(int rounds, const std::function<void()>& body) {
  // Starting from 1e30 makes the first round always the best so far; the result is the fastest
  // round, so a single slow round does not show.
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::string b64(const void* data, size_t size) {
  // Uses the standard alphabet with padding; libsodium's encoded length counts a trailing NUL,
  // which pop_back drops, e.g. 42 bytes give 56 characters plus the NUL.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::vector<std::pair<std::string, std::string>> url_inputs() {
  std::vector<std::pair<std::string, std::string>> inputs;
  // Entries that are not objects are skipped; a case without a string base gets an empty base,
  // which the bench later takes as no base.
  const auto data = test_data::load_url_conformance("urltestdata.json");
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    const bool has_base = c.contains("base") && c.at("base").is_string();
    inputs.emplace_back(c.at("input").get<std::string>(), has_base ? c.at("base").get<std::string>() : std::string());
  }
  return inputs;
}

void bench_urls() {
  const auto inputs = url_inputs();
  // Bases are parsed once, before timing, so the figures cover parsing the inputs only; a base
  // that fails to parse stays nullopt and its input is parsed without one.
  std::vector<std::optional<support::Url>> bases;
  size_t bytes = 0;
  for (const auto& [input, base] : inputs) {
    bases.push_back(base.empty() ? std::nullopt : support::Url::parse(base));
    bytes += input.size();
  }
  const int passes = 200;
  // Writing href lengths into a volatile keeps the parse and serialise from being optimised away
  // as unused.
  volatile size_t sink = 0;
  const double seconds = best_of(3, [&] {
    for (int p = 0; p < passes; ++p) {
      for (size_t i = 0; i < inputs.size(); ++i) {
        const auto url = support::Url::parse(inputs[i].first, bases[i] ? &*bases[i] : nullptr);
        if (url) sink = sink + url->href().size();
      }
    }
  });
  // For example, 600 inputs x 200 passes = 120000 URLs; ns per URL is the best round's seconds
  // divided by that, times 1e9.
  const double count = static_cast<double>(inputs.size()) * passes;
  std::printf("url parse+href: %zu inputs x %d passes: %.0f ns/URL, %.2f M URLs/s, %.1f MiB/s of input\n",
              inputs.size(), passes, seconds / count * 1e9, count / seconds / 1e6,
              static_cast<double>(bytes) * passes / seconds / (1 << 20));
}

void bench_minisign(size_t mib) {
  // Shifting by 20 turns MiB into bytes, e.g. 100 gives 104857600.
  const size_t size = mib << 20;
  std::vector<uint8_t> data(size);
  randombytes_buf(data.data(), data.size());

  // A minisign key pair and a prehashed ("ED") and a legacy ("Ed") signature, made with libsodium.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  unsigned char key_id[8];
  randombytes_buf(key_id, sizeof key_id);
  // The raw public key is "Ed", the 8 random key-id bytes and the 32-byte public key, 42 bytes in
  // all; the file's second line is its base64.
  std::string raw_key =
      "Ed" + std::string(reinterpret_cast<char*>(key_id), 8) + std::string(reinterpret_cast<char*>(pk), 32);
  const std::string pub_file = "untrusted comment: bench key\n" + b64(raw_key.data(), raw_key.size()) + "\n";
  // Builds a complete signature file and returns it base64-encoded once more, the form the
  // verifier is given; prehashed signs the 64-byte BLAKE2b digest of the data, legacy signs the
  // data itself, and both carry the same key id.
  auto make_sig = [&](bool prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    unsigned char sig[crypto_sign_BYTES];
    if (prehashed) {
      crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
      crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    } else {
      crypto_sign_detached(sig, nullptr, data.data(), data.size(), sk);
    }
    const std::string comment = "timestamp:0\tfile:bench";
    std::string raw_sig = std::string(prehashed ? "ED" : "Ed") + std::string(reinterpret_cast<char*>(key_id), 8) +
                          std::string(reinterpret_cast<char*>(sig), 64);
    // The global signature covers the 64-byte data signature followed by the trusted comment text.
    std::string global_msg = std::string(reinterpret_cast<char*>(sig), 64) + comment;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                         sk);
    const std::string file = "untrusted comment: bench\n" + b64(raw_sig.data(), raw_sig.size()) +
                             "\ntrusted comment: " + comment + "\n" + b64(global, sizeof global) + "\n";
    return b64(file.data(), file.size());
  };
  // Like the signatures, the whole public key file is base64-encoded once more before it is passed
  // to the verifier.
  const std::string pub = b64(pub_file.data(), pub_file.size());
  const std::string sig_ed = make_sig(true);
  const std::string sig_legacy = make_sig(false);

  const double mib_d = static_cast<double>(mib);
  const double hash_s = best_of(3, [&] {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
  });
  std::printf("blake2b-512 crypto_generichash, %zu MiB: %.1f ms, %.0f MiB/s\n", mib, hash_s * 1e3, mib_d / hash_s);

  bool ok = true;
  // Once any of the three rounds fails, ok stays false, so a single failed check marks the printed
  // line.
  const double one_shot_s = best_of(3, [&] { ok = support::minisign::verify(pub, sig_ed, data) && ok; });
  std::printf("minisign verify ED one-shot, %zu MiB: %.1f ms, %.0f MiB/s, %.2fx the raw hash%s\n", mib,
              one_shot_s * 1e3, mib_d / one_shot_s, one_shot_s / hash_s, ok ? "" : " (VERIFY FAILED)");

  ok = true;
  const size_t chunk = 1 << 20;
  const double incremental_s = best_of(3, [&] {
    // Each round gets a fresh Verifier; the data goes in as 1 MiB slices, the last slice cut to
    // what remains, and finish gives the verdict.
    auto verifier = support::minisign::Verifier::create(pub, sig_ed);
    for (size_t at = 0; at < data.size(); at += chunk) {
      verifier->update(std::span<const uint8_t>(data).subspan(at, std::min(chunk, data.size() - at)));
    }
    ok = verifier->finish() && ok;
  });
  std::printf("minisign verify ED Verifier (1 MiB chunks), %zu MiB: %.1f ms, %.0f MiB/s, %.2fx the raw hash%s\n", mib,
              incremental_s * 1e3, mib_d / incremental_s, incremental_s / hash_s, ok ? "" : " (VERIFY FAILED)");

  ok = true;
  const double legacy_s = best_of(3, [&] { ok = support::minisign::verify(pub, sig_legacy, data) && ok; });
  std::printf("minisign verify legacy Ed one-shot, %zu MiB: %.1f ms, %.0f MiB/s (Ed25519 hashes with SHA-512)%s\n", mib,
              legacy_s * 1e3, mib_d / legacy_s, ok ? "" : " (VERIFY FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  // strtoul yields 0 for text that is not a number, and 0 falls back to 100 MiB below.
  const size_t mib = argc > 1 ? static_cast<size_t>(std::strtoul(argv[1], nullptr, 10)) : 100;
  bench_urls();
  bench_minisign(mib == 0 ? 100 : mib);
  return 0;
}
