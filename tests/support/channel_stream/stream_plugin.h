// A page plugin `stream` that exists only in test and benchmark builds,
// never in the shipped application: its `send` command streams generated
// bytes to a page channel in messages of a given size. The bytes depend on
// their offset in the stream, so a page that assembled them out of order
// gets another checksum.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "config/compiled_context.h"
#include "shell/plugin.h"

namespace quorvin::testing {

// Any thread. Fills `out` with the bytes of the stream from `offset` on.
void produce_stream_bytes(std::uint64_t offset, std::span<std::uint8_t> out);

// What `send` answers once every message is handed to the channel (the
// channel's end record follows).
enum class StreamAnswer {
  // null: the benchmark measures the transport alone.
  Nothing,
  // {bytes, checksum}: the 32-bit FNV-1a of the bytes, or null when the
  // call passed `checksum: false`.
  BytesAndChecksum,
};

// Any thread. The plugin; `send` takes {onData: channel, total: bytes,
// chunk: bytes per message} (and `checksum` with BytesAndChecksum) and
// produces the bytes on a worker thread.
std::unique_ptr<Plugin> make_stream_plugin(StreamAnswer answer);

// Any thread. The compiled-in context with `plugin:stream|send` granted to
// the service's pages of window "main".
Result<CompiledContext> context_granting_stream();

}  // namespace quorvin::testing
