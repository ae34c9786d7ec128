// The channel-data queue: message bodies too large to embed in a script wait
// here until the page fetches them by data id.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "shell/invocation.h"

namespace quorvin {

// JSON text or raw bytes.
using ChannelBody = std::variant<std::string, Bytes>;

// The document that is to fetch a body: its web view and its delivery key.
struct ChannelDataOwner {
  std::string webview_label;
  std::string delivery_key;
  bool operator==(const ChannelDataOwner&) const = default;
};

class ChannelDataQueue {
 public:
  // Any thread. Stores `body` for the document `owner` under a fresh data id
  // and returns the id.
  std::uint32_t store(ChannelBody body, ChannelDataOwner owner);

  // Any thread. Removes and returns the body stored under `id` for the
  // document `asking`; nothing when it was never stored, was already taken,
  // or is another document's. Data ids are counted up, so any page can
  // name one: only the owner's own fetch may take it, and another's attempt
  // leaves it where it is.
  std::optional<ChannelBody> take(std::uint32_t id, const ChannelDataOwner& asking);

  // Any thread. For each of `ids`, in order, what take() would give when it
  // is a byte body of at most `largest` bytes; nothing for the others, which
  // stay where they are (JSON text is answered as JSON by a single take). All
  // under one lock, so a stream's messages are taken together.
  std::vector<std::optional<Bytes>> take_bytes(std::span<const std::uint32_t> ids, const ChannelDataOwner& asking,
                                               std::size_t largest);

  // Any thread. Drops every body stored for a page of the web view
  // `webview_label`: a new document has committed there, and the channels
  // of the documents before it have ended. Returns how many were dropped.
  std::size_t drop_owned_by(const std::string& webview_label);

  // Any thread. Bodies stored and not yet taken.
  std::size_t size() const;

 private:
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  struct Item {
    ChannelDataOwner owner;
    ChannelBody body;
  };
  std::map<std::uint32_t, Item> items_;
};

}  // namespace quorvin
