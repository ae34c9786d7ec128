// The channel-data queue: message bodies too large to embed in a script wait
// here until the page fetches them by data id.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "shell/invocation.h"

namespace quorvin {

// JSON text or raw bytes.
using ChannelBody = std::variant<std::string, Bytes>;

class ChannelDataQueue {
 public:
  // Any thread. The process-wide queue.
  static ChannelDataQueue& instance();

  // Any thread. Stores `body` under a fresh data id and returns the id.
  // `owner` is the web view whose page is to fetch it (empty: none named).
  std::uint32_t store(ChannelBody body, std::string owner = {});

  // Any thread. Removes and returns the body stored under `id`; nothing when
  // it was never stored or was already taken.
  std::optional<ChannelBody> take(std::uint32_t id);

  // Any thread. Drops every body stored for the page of the web view
  // `owner`: that document has gone, and with it the fetches it was told
  // to make. Returns how many were dropped.
  std::size_t drop_owned_by(const std::string& owner);

  // Any thread. Bodies stored and not yet taken.
  std::size_t size() const;

 private:
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex mutex_;
  struct Item {
    std::string owner;
    ChannelBody body;
  };
  std::map<std::uint32_t, Item> items_;
};

}  // namespace quorvin
