// The reserved plugin behind "plugin:__quorvin_channel__|fetch" and
// "plugin:__quorvin_channel__|fetch_many": pages fetch large channel
// messages from the channel-data queue with them. The dispatcher lets them
// through without a permission check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bridge/channel_data.h"
#include "bridge/channel_fetch.h"
#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_channel_plugin();

// Any thread. The fetch command itself: reads the channel-id header, takes
// the body from `queue` (the calling application's) and answers with it
// (JSON as JSON, bytes as raw).
void fetch_channel_data(const Invocation& call, ChannelDataQueue& queue);

// Any thread. Several byte messages in one answer: the channel-id header
// holds their data ids in decimal, separated by ",". The answer is bytes:
// for each id, in order, the length of its message as a little-endian
// 32-bit number (kFetchManyNotTaken for one not taken: unknown, already
// fetched, another document's, or JSON, which stays for a single fetch),
// then the messages taken, in the same order.
void fetch_many_channel_data(const Invocation& call, ChannelDataQueue& queue);

}  // namespace quorvin
