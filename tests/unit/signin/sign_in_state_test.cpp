#include "signin/sign_in_state.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

const std::string kSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(SignInState, ThirtyTwoSymbolsDrawnEvenlyFromAllSixtyTwo) {
  constexpr int kDraws = 2000;
  std::map<char, int> counts;
  std::set<std::string> distinct;
  for (int i = 0; i < kDraws; ++i) {
    const std::string state = signin::new_state();
    ASSERT_EQ(state.size(), 32u);
    distinct.insert(state);
    for (char c : state) ++counts[c];
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kDraws));
  ASSERT_EQ(counts.size(), kSymbols.size()) << "some symbol never appears, or a foreign one does";
  // About 1032 of each; a missing range or a modulo bias shows far outside a quarter either way.
  const double expected = kDraws * 32.0 / kSymbols.size();
  for (char symbol : kSymbols) {
    EXPECT_NEAR(counts[symbol], expected, expected / 4) << symbol;
  }
}

}  // namespace
