// The deep-link facility: registers the program with the desktop as the handler of its link schemes, and
// delivers the links it is given (at start, by a later launch, or in a new-link notification) to one listener.
#pragma once

#include "support/url.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The links among process arguments: items that parse as addresses of one of `schemes`. The program path,
// first, is not an argument.
std::vector<support::Url> links_in_arguments(const std::vector<std::string>& arguments,
                                             const std::vector<std::string>& schemes);

// A new-link notification's payload: a JSON array of address texts. Nothing at all unless it is such an array
// and every element is a valid address.
std::optional<std::vector<support::Url>> links_in_payload(std::string_view payload);
std::string payload_of(const std::vector<support::Url>& links);

struct ProgramIdentity {
  std::string identifier;  // the entry is "<identifier>.desktop"
  std::string name;
  std::string comment;
};

// The text of our desktop entry that starts `program` with one link of each of `schemes`. An existing entry's
// text (an installed one, say) is kept with its other keys and MIME types; one that does not parse is replaced.
std::string scheme_handler_entry_text(std::string_view existing, const ProgramIdentity& identity,
                                      const std::string& program, const std::vector<std::string>& schemes);

class DeepLinks {
 public:
  using Listener = std::function<void(const std::vector<support::Url>&)>;

  DeepLinks(ProgramIdentity identity, std::vector<std::string> schemes);
  DeepLinks(const DeepLinks&) = delete;
  DeepLinks& operator=(const DeepLinks&) = delete;

  // Makes our desktop entry the default handler of each scheme. The entry the desktop sees is kept when it
  // already starts `binary` with a link of each scheme; otherwise the user's own copy is written, pointing at
  // `binary`. Returns "" or what failed.
  std::string register_schemes(const std::string& binary) const;

  void on_new_links(Listener listener) { listener_ = std::move(listener); }
  // A new-link notification; a payload that is not a list of valid addresses is ignored whole.
  void notify(std::string_view payload) const;
  // A later launch's arguments: its links, if any, arrive as a new-link notification.
  void examine_forwarded(const std::vector<std::string>& arguments) const;
  // The links among the first launch's arguments.
  std::vector<support::Url> start_links(const std::vector<std::string>& arguments) const;

  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  ProgramIdentity identity_;
  std::vector<std::string> schemes_;
  Listener listener_;
};

}  // namespace platform
