#include "signin/sign_in_addresses.h"

#include <gtest/gtest.h>

namespace {

TEST(SignInAddresses, ConnectAddressCarriesStateThenScheme) {
  EXPECT_EQ(signin::connect_address("https://app.velmora.live", "AbC123xyzAbC123xyzAbC123xyzAbC12", "velmora"),
            "https://app.velmora.live/desktop/connect?state=AbC123xyzAbC123xyzAbC123xyzAbC12&scheme=velmora");
  EXPECT_EQ(signin::connect_address("http://127.0.0.1:8080", "s", "velmora-dev"),
            "http://127.0.0.1:8080/desktop/connect?state=s&scheme=velmora-dev");
}

TEST(SignInAddresses, SignInAddressFormEncodesTicketAndRedirect) {
  struct Case {
    const char* ticket;
    const char* address;
  } cases[] = {
      {"tkt_123",
       "https://app.velmora.live/sign-in?__clerk_ticket=tkt_123"
       "&redirect_url=https%3A%2F%2Fapp.velmora.live%2Flive"},
      // Blanks become "+", and "&", "=", "+", "/", "%" cannot end or split the ticket.
      {"a b&c=d+e/f%g",
       "https://app.velmora.live/sign-in?__clerk_ticket=a+b%26c%3Dd%2Be%2Ff%25g"
       "&redirect_url=https%3A%2F%2Fapp.velmora.live%2Flive"},
      {"é",
       "https://app.velmora.live/sign-in?__clerk_ticket=%C3%A9&redirect_url=https%3A%2F%2Fapp.velmora.live%2Flive"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin::sign_in_address("https://app.velmora.live", c.ticket), c.address) << c.ticket;
  }
}

}  // namespace
