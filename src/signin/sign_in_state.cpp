#include "signin/sign_in_state.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace signin {
namespace {

constexpr std::string_view kSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string new_state() {
  // Without a working generator there is no safe state to hand out.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "the random generator cannot be initialised\n");
    std::abort();
  }
  std::string state(kStateLength, '\0');
  // randombytes_uniform draws without modulo bias.
  for (char& c : state) c = kSymbols[randombytes_uniform(static_cast<uint32_t>(kSymbols.size()))];
  return state;
}

}  // namespace signin
