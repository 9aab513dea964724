// The place rule of the OBS sockets, on its own: how many sockets a window holds, which ones give way to a later
// page load's obs_open, and where a place that comes back goes.
#include "obs/socket_places.h"

#include <gtest/gtest.h>

namespace {

using obs::SocketPlaces;
using Outcome = SocketPlaces::Claim::Outcome;

constexpr size_t kCap = 4;

// Claims and opens `count` sockets for `window` by page load `load`, with ids from `first_id` on; returns the places.
std::vector<SocketPlaces::Ticket> open_sockets(SocketPlaces& places, const std::string& window, obs::PageLoad load,
                                               size_t count, uint32_t first_id) {
  std::vector<SocketPlaces::Ticket> tickets;
  for (size_t i = 0; i < count; ++i) {
    const auto claim = places.claim(window, load);
    EXPECT_EQ(claim.outcome, Outcome::Granted) << i;
    places.opened(claim.ticket, first_id + static_cast<uint32_t>(i));
    tickets.push_back(claim.ticket);
  }
  return tickets;
}

TEST(SocketPlaces, AWindowHoldsAtMostItsCapAndEachWindowHasItsOwn) {
  SocketPlaces places(kCap);
  open_sockets(places, "main", 1, kCap, 1);
  EXPECT_EQ(places.held("main"), kCap);
  // The same page load: nothing of its own is closed for it.
  const auto refused = places.claim("main", 1);
  EXPECT_EQ(refused.outcome, Outcome::Refused);
  EXPECT_FALSE(refused.to_close);
  EXPECT_EQ(places.held("main"), kCap);
  EXPECT_EQ(places.claim("other", 1).outcome, Outcome::Granted);
}

TEST(SocketPlaces, ASocketStillConnectingIsNeverClosedToMakeRoom) {
  SocketPlaces places(kCap);
  for (size_t i = 0; i < kCap; ++i) EXPECT_EQ(places.claim("main", 1).outcome, Outcome::Granted);
  // None is open yet: nothing to close, even for a later page load.
  EXPECT_EQ(places.claim("main", 2).outcome, Outcome::Refused);
}

TEST(SocketPlaces, ALaterLoadClosesTheLeastRecentlyUsedSocketOfEarlierLoadsAndWaitsForItsPlace) {
  SocketPlaces places(kCap);
  const auto tickets = open_sockets(places, "main", 1, kCap, 10);  // ids 10..13
  places.used(10, 1);                                              // 10 is now the most recently used
  const auto claim = places.claim("main", 2);
  ASSERT_EQ(claim.outcome, Outcome::Waiting);
  EXPECT_EQ(claim.to_close, 11u);
  EXPECT_EQ(places.held("main"), kCap);  // the closing socket holds its place until it has ended
  EXPECT_EQ(places.waiting("main"), 1u);
  // The closed socket's place goes to the waiting claim.
  EXPECT_EQ(places.give_back(tickets[1]), claim.ticket);
  EXPECT_EQ(places.held("main"), kCap);
  EXPECT_EQ(places.waiting("main"), 0u);
  // The next one closes the next least recently used: 12, then 13, then 10.
  for (const uint32_t expected : {12u, 13u, 10u}) {
    const auto next = places.claim("main", 2);
    ASSERT_EQ(next.outcome, Outcome::Waiting);
    EXPECT_EQ(next.to_close, expected);
  }
}

TEST(SocketPlaces, TheCurrentPagesSocketsAreNeverClosedForIt) {
  SocketPlaces places(kCap);
  open_sockets(places, "main", 1, 2, 1);  // ids 1, 2 of load 1
  const auto claim = places.claim("main", 2);
  places.opened(claim.ticket, 3);
  places.used(1, 2);  // load 2 sends on socket 1: it is the current page's now
  const auto fourth = places.claim("main", 2);
  ASSERT_EQ(fourth.outcome, Outcome::Granted);
  places.opened(fourth.ticket, 4);
  // Full: only socket 2 is of an earlier load alone.
  const auto make_room = places.claim("main", 2);
  ASSERT_EQ(make_room.outcome, Outcome::Waiting);
  EXPECT_EQ(make_room.to_close, 2u);
  // Socket 2 is closing and promised to that claim; the rest are load 2's: refused.
  EXPECT_EQ(places.claim("main", 2).outcome, Outcome::Refused);
}

TEST(SocketPlaces, ALateCallOfAnEarlierLoadNeitherAgesASocketNorTakesTheCurrentPagesSockets) {
  SocketPlaces places(kCap);
  open_sockets(places, "main", 2, kCap, 1);  // all of load 2
  places.used(1, 1);                         // a late call of load 1 on socket 1: still load 2's
  // A late obs_open of load 1: the window's current load is 2, so nothing of load 2 goes for it.
  EXPECT_EQ(places.claim("main", 1).outcome, Outcome::Refused);
  EXPECT_EQ(places.claim("main", 2).outcome, Outcome::Refused);
}

TEST(SocketPlaces, EachClosingSocketBacksOneWaitingClaim) {
  SocketPlaces places(kCap);
  const auto tickets = open_sockets(places, "main", 1, kCap, 1);
  places.closing(1);  // the page closed two of its sockets
  places.closing(2);
  const auto first = places.claim("main", 1);
  const auto second = places.claim("main", 1);
  ASSERT_EQ(first.outcome, Outcome::Waiting);
  ASSERT_EQ(second.outcome, Outcome::Waiting);
  EXPECT_FALSE(first.to_close);  // nothing else closed for them
  EXPECT_FALSE(second.to_close);
  EXPECT_EQ(places.claim("main", 1).outcome, Outcome::Refused);  // a third has nothing to wait for
  // Places come back in any order; the claims get them in theirs.
  EXPECT_EQ(places.give_back(tickets[1]), first.ticket);
  EXPECT_EQ(places.give_back(tickets[0]), second.ticket);
  EXPECT_EQ(places.held("main"), kCap);
}

TEST(SocketPlaces, APlaceThatComesBackWithNobodyWaitingIsFreeAgain) {
  SocketPlaces places(kCap);
  const auto tickets = open_sockets(places, "main", 1, kCap, 1);
  // Every way a socket ends gives its place back: closed by the page, or by itself (peer gone, keep-alive).
  places.closing(1);
  EXPECT_EQ(places.give_back(tickets[0]), std::nullopt);
  EXPECT_EQ(places.give_back(tickets[1]), std::nullopt);
  EXPECT_EQ(places.held("main"), kCap - 2);
  EXPECT_EQ(places.give_back(tickets[1]), std::nullopt);  // twice: nothing more
  EXPECT_EQ(places.held("main"), kCap - 2);
  EXPECT_EQ(places.claim("main", 1).outcome, Outcome::Granted);
  EXPECT_EQ(places.claim("main", 1).outcome, Outcome::Granted);
  EXPECT_EQ(places.claim("main", 1).outcome, Outcome::Refused);
}

TEST(SocketPlaces, AFailedConnectGivesItsPlaceToAWaitingClaim) {
  SocketPlaces places(kCap);
  const auto tickets = open_sockets(places, "main", 1, kCap - 1, 1);
  const auto connecting = places.claim("main", 1);  // the last place, still connecting
  places.closing(1);
  const auto waiting = places.claim("main", 1);
  ASSERT_EQ(waiting.outcome, Outcome::Waiting);
  EXPECT_EQ(places.give_back(connecting.ticket), waiting.ticket);  // the connect failed first
  // Socket 1 then ends: its place is free, nobody waits.
  EXPECT_EQ(places.give_back(tickets[0]), std::nullopt);
  EXPECT_EQ(places.held("main"), kCap - 1);
}

TEST(SocketPlaces, ADayOfReloadsThatNeverCloseKeepsTheWindowOpenAndBounded) {
  // 300 page loads, each opening one socket and closing none: from the cap on, each closes the oldest.
  SocketPlaces places(kCap);
  std::map<uint32_t, SocketPlaces::Ticket> open;  // id -> place
  uint32_t next_id = 1;
  for (obs::PageLoad load = 1; load <= 300; ++load) {
    const auto claim = places.claim("main", load);
    SocketPlaces::Ticket ticket = claim.ticket;
    if (claim.outcome == Outcome::Waiting) {
      ASSERT_TRUE(claim.to_close) << load;
      EXPECT_EQ(*claim.to_close, open.begin()->first) << load;  // the oldest
      // The closed socket ends: its place goes to this claim.
      ASSERT_EQ(places.give_back(open.at(*claim.to_close)), ticket) << load;
      open.erase(*claim.to_close);
    } else {
      ASSERT_EQ(claim.outcome, Outcome::Granted) << load;
    }
    places.opened(ticket, next_id);
    open[next_id++] = ticket;
    ASSERT_LE(places.held("main"), kCap);
  }
  EXPECT_EQ(open.size(), kCap);
  EXPECT_EQ(open.rbegin()->first, 300u);
}

TEST(SocketPlaces, WithdrawnClaimsGetNoPlace) {
  SocketPlaces places(kCap);
  const auto tickets = open_sockets(places, "main", 1, kCap, 1);
  const auto claim = places.claim("main", 2);
  ASSERT_EQ(claim.outcome, Outcome::Waiting);
  EXPECT_EQ(places.withdraw_waiting(), std::vector<SocketPlaces::Ticket>{claim.ticket});
  EXPECT_EQ(places.give_back(tickets[0]), std::nullopt);
  EXPECT_EQ(places.held("main"), kCap - 1);
}

TEST(SocketPlaces, UnknownLoadsNeverCloseAnything) {
  // Where the host cannot tell page loads apart (0), a full window refuses as it always did.
  SocketPlaces places(kCap);
  open_sockets(places, "main", 0, kCap, 1);
  EXPECT_EQ(places.claim("main", 0).outcome, Outcome::Refused);
}

}  // namespace
