// The reserved plugin behind "plugin:__quorvin_channel__|fetch": pages fetch
// large channel messages from the channel-data queue with it. The
// dispatcher lets it through without a permission check.
#pragma once

#include <memory>

#include "shell/plugin.h"

namespace quorvin {

// Main thread.
std::unique_ptr<Plugin> make_channel_plugin();

// Any thread. The fetch command itself: reads the channel-id header, takes
// the body from the queue and answers with it (JSON as JSON, bytes as raw).
void fetch_channel_data(const Invocation& call);

}  // namespace quorvin
