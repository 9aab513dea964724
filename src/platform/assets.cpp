/*
 * Serves the files embedded in the executable. The start page is stored Brotli-compressed and
 * decompressed anew on each request for "/index.html". The two bridge scripts are returned as
 * views straight over their embedded bytes.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace embedded {
extern const unsigned char start_page_br[];
extern const std::size_t start_page_br_size;
extern const unsigned char bridge_script[];
extern const std::size_t bridge_script_size;
extern const unsigned char bridge_channel_script[];
extern const std::size_t bridge_channel_script_size;
}  // namespace embedded

namespace platform {
namespace {

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = data;
  std::size_t available_in = size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Decompresses in 16 KiB chunks. Each pass appends what the decoder wrote, which is sizeof chunk
  // less the space left free, and the loop repeats while the decoder asks for more output. Any
  // other final result than success yields nothing, including input that runs out early or an
  // error.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[16384];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
  }
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Asset> find_asset(std::string_view path) {
  // Only this one path is served, so any other path, "/" included, yields nothing.
  if (path != "/index.html") return std::nullopt;
  auto html = brotli_decompress(embedded::start_page_br, embedded::start_page_br_size);
  if (!html) return std::nullopt;
  return Asset{std::move(*html), "text/html; charset=utf-8"};
}

// The view points into static data, so it stays valid for the whole run.
std::string_view bridge_script() {
  return {reinterpret_cast<const char*>(embedded::bridge_script), embedded::bridge_script_size};
}

std::string_view bridge_channel_script() {
  return {reinterpret_cast<const char*>(embedded::bridge_channel_script), embedded::bridge_channel_script_size};
}

}  // namespace platform
