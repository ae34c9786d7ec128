// How a page is told to fetch the channel messages that wait for it in the
// channel-data queue: one message by the single fetch, or several byte
// messages that became ready together by one fetch_many request, in groups
// small enough that no answer holds much memory at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_call.h"

namespace quorvin {

// The most data ids one fetch_many call may name.
inline constexpr std::size_t kFetchManyMostIds = 1024;

// In the answer of fetch_many, the length that stands for a message not
// taken (no byte message of the calling document under that id).
inline constexpr std::uint32_t kFetchManyNotTaken = 0xFFFFFFFF;

// A message of a channel stored in the queue under `data_id`.
struct StoredMessage {
  std::uint32_t index = 0;
  std::uint32_t data_id = 0;
  std::size_t size = 0;
};

// A group adds up to no more than this many bytes (a message larger than
// that goes alone) and holds no more than this many messages. Each request
// costs the page about as much as some tens of KiB of body, so a group of
// 4 KiB messages pays it once for 1 MiB rather than once for each.
inline constexpr std::size_t kFetchGroupBytes = 1 << 20;
inline constexpr std::size_t kFetchGroupMessages = 256;
static_assert(kFetchGroupMessages <= kFetchManyMostIds);

// Any thread. `messages`, in order, cut into the groups that are fetched
// with one request each.
std::vector<std::span<const StoredMessage>> fetch_groups(std::span<const StoredMessage> messages);

// Any thread. The delivery call that has the document with `delivery_key`
// fetch `group` for page callback `callback`: the single fetch for one
// message, fetch_many for several. Only byte messages may share a group.
// The call names the group's bytes together: the page keeps only a few MiB
// of a channel's messages on their way at once.
PageCall fetch_call(std::string_view delivery_key, std::uint32_t callback, std::span<const StoredMessage> group);

}  // namespace quorvin
