/*
 * Keeps per-window bookkeeping of socket places for ObsSockets, which serializes every call. claim
 * grants a place while the window is under its bound and nobody queues; otherwise it queues the
 * claim behind a closing socket, or marks the least recently used socket of an earlier page load
 * as closing and queues behind that. Places are keyed by ticket and, once opened, also by socket
 * id, so used and closing find them from the id a page names. give_back frees a place and hands it
 * at once to the window's oldest waiting claim.
 */
#include "obs/socket_places.h"

#include <algorithm>

namespace obs {

SocketPlaces::Ticket SocketPlaces::add_place(const std::string& window, Window& state, PageLoad load) {
  // Places and waiting claims draw tickets from one counter, so a waiter's ticket becomes the key
  // of its place in give_back unchanged.
  const Ticket ticket = ++next_ticket_;
  places_[ticket] = Place{window, load, ++uses_, std::nullopt, false};
  ++state.held;
  return ticket;
}

void SocketPlaces::mark_closing(Place& place) {
  if (place.closing) return;
  place.closing = true;
  ++windows_[place.window].closing;
}

SocketPlaces::Claim SocketPlaces::claim(const std::string& window, PageLoad load) {
  Window& state = windows_[window];
  state.current = std::max(state.current, load);
  // A non-empty queue makes a new claim wait even when a place is free, so queued claims keep
  // their turn.
  if (state.held < per_window_ && state.waiting.empty()) {
    return {Claim::Outcome::Granted, add_place(window, state, load), std::nullopt};
  }
  // 1. A closing socket not yet promised to another waiting claim.
  if (state.closing > state.waiting.size()) {
    state.waiting.push_back({++next_ticket_, load});
    return {Claim::Outcome::Waiting, state.waiting.back().ticket, std::nullopt};
  }
  // 2. The open socket that only earlier page loads named, least recently used first.
  Place* oldest = nullptr;
  for (auto& [ticket, place] : places_) {
    // When current is 0 (load unknown), no place's load is below it, so nothing is taken.
    if (place.window != window || place.closing || !place.id || place.load >= state.current) continue;
    if (!oldest || place.last_use < oldest->last_use) oldest = &place;
  }
  if (!oldest) return {};  // 3. Refused.
  mark_closing(*oldest);
  state.waiting.push_back({++next_ticket_, load});
  return {Claim::Outcome::Waiting, state.waiting.back().ticket, oldest->id};
}

void SocketPlaces::opened(Ticket place, uint32_t id) {
  const auto found = places_.find(place);
  if (found == places_.end()) return;
  found->second.id = id;
  by_id_[id] = place;
}

void SocketPlaces::used(uint32_t id, PageLoad load) {
  const auto ticket = by_id_.find(id);
  if (ticket == by_id_.end()) return;
  Place& place = places_.at(ticket->second);
  Window& state = windows_[place.window];
  state.current = std::max(state.current, load);
  place.load = std::max(place.load, load);  // a late call of an earlier page does not make the socket older
  place.last_use = ++uses_;
}

void SocketPlaces::closing(uint32_t id) {
  const auto ticket = by_id_.find(id);
  if (ticket != by_id_.end()) mark_closing(places_.at(ticket->second));
}

std::optional<SocketPlaces::Ticket> SocketPlaces::give_back(Ticket ticket) {
  const auto found = places_.find(ticket);
  if (found == places_.end()) return std::nullopt;
  const std::string window = found->second.window;
  Window& state = windows_[window];
  // Keeps Window::closing equal to the number of closing places, which the comparison in claim
  // depends on.
  if (found->second.closing) --state.closing;
  if (found->second.id) by_id_.erase(*found->second.id);
  places_.erase(found);
  --state.held;
  if (!state.waiting.empty()) {
    const Waiter next = state.waiting.front();
    state.waiting.pop_front();
    // The granted waiter's place has no id yet, so it cannot be chosen for closing until opened.
    places_[next.ticket] = Place{window, next.load, ++uses_, std::nullopt, false};
    ++state.held;
    return next.ticket;
  }
  // A window that holds nothing keeps no record (its current page load is learnt again from its next call).
  if (state.held == 0) windows_.erase(window);
  return std::nullopt;
}

std::vector<SocketPlaces::Ticket> SocketPlaces::withdraw_waiting() {
  std::vector<Ticket> withdrawn;
  for (auto& [name, state] : windows_) {
    for (const Waiter& waiter : state.waiting) withdrawn.push_back(waiter.ticket);
    state.waiting.clear();
  }
  return withdrawn;
}

size_t SocketPlaces::held(const std::string& window) const {
  const auto found = windows_.find(window);
  return found == windows_.end() ? 0 : found->second.held;
}

size_t SocketPlaces::waiting(const std::string& window) const {
  const auto found = windows_.find(window);
  return found == windows_.end() ? 0 : found->second.waiting.size();
}

}  // namespace obs
