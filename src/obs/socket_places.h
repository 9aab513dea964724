#pragma once
// The places of OBS sockets, per window: the rule that bounds how many connections (and worker threads) a window
// holds, and which sockets give way when a window that has reloaded wants a new one. Pure bookkeeping: no
// threads, no locks (ObsSockets calls it under its one mutex), no GLib.
//
// A socket holds its place from obs_open until its worker has ended and its connection is dropped, whichever way
// it ended. A window holds at most `per_window` places. Page loads are numbered by the host, a later load with a
// larger number; a socket remembers the last load that named it (opened it, or sent or closed on it). When a window
// is full, obs_open
//   1. waits for a place that a closing socket will give back (each closing socket backs at most one waiting
//      open; a closing socket ends within the close bound);
//   2. else closes the socket that only earlier page loads used, least recently used first, and waits for its
//      place;
//   3. else (every place held by a socket the window's current page named, or still connecting) is refused.
// So a socket the current page uses is never closed to make room, and a page that reloads all day is never
// locked out by the sockets its earlier loads left open.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace obs {

// The number of a page load; 0 where it is not known (then no socket is ever taken for an earlier load's).
using PageLoad = uint64_t;

class SocketPlaces {
 public:
  using Ticket = uint64_t;  // one claim of a place, and then the place itself

  explicit SocketPlaces(size_t per_window) : per_window_(per_window) {}

  struct Claim {
    enum class Outcome { Granted, Waiting, Refused };
    Outcome outcome = Outcome::Refused;
    Ticket ticket = 0;                 // Granted: the place; Waiting: the claim, granted later by give_back()
    std::optional<uint32_t> to_close;  // Waiting: a socket of an earlier page load, now counted as closing, to close
  };
  // obs_open of window `window` by page load `load`.
  Claim claim(const std::string& window, PageLoad load);

  // The socket of a granted place is open under `id`: pages can name it, and it can be closed to make room.
  void opened(Ticket place, uint32_t id);
  // A page load named the socket (obs_send, obs_close). Unknown ids are ignored.
  void used(uint32_t id, PageLoad load);
  // The socket is closing (the page asked, or its connection is ending by itself): its place comes back within
  // the close bound. Unknown ids are ignored.
  void closing(uint32_t id);
  // The holder of `place` is done (its worker ended, or its connection failed). The place goes to the window's
  // oldest waiting claim, whose ticket is returned (it now holds the place), or back to the window.
  std::optional<Ticket> give_back(Ticket place);
  // Withdraws every waiting claim (the record is going away) and returns them.
  std::vector<Ticket> withdraw_waiting();

  // What a window holds: places (open, connecting or closing) and claims waiting for one.
  size_t held(const std::string& window) const;
  size_t waiting(const std::string& window) const;

 private:
  struct Place {
    std::string window;
    PageLoad load = 0;           // the last page load that named the socket
    uint64_t last_use = 0;       // when it did, in claims and uses of this record (least recently used goes first)
    std::optional<uint32_t> id;  // once open
    bool closing = false;
  };
  struct Waiter {
    Ticket ticket;
    PageLoad load;
  };
  struct Window {
    size_t held = 0;
    size_t closing = 0;    // places of `held` that are closing
    PageLoad current = 0;  // the latest page load seen in the window
    std::deque<Waiter> waiting;
  };

  Ticket add_place(const std::string& window, Window& state, PageLoad load);
  void mark_closing(Place& place);

  size_t per_window_;
  Ticket next_ticket_ = 0;
  uint64_t uses_ = 0;
  std::map<Ticket, Place> places_;
  std::map<uint32_t, Ticket> by_id_;
  std::map<std::string, Window, std::less<>> windows_;
};

}  // namespace obs
