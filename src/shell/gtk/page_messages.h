// The messages the shell sends to its extension in the web process
// (page_extension/page_extension.cpp). Both sides include this header, so
// the names cannot drift apart.
#pragma once

namespace quorvin::page_messages {

// Carries deliveries for the main frame's document of the page, to be run in
// order and each on its own: one that throws keeps none of the others from
// running. Each is a pair of a path and texts ("(asas)"): with an empty
// path, each text is a script; otherwise the path names a function from
// the global object (the name before the last, the object it is called on)
// and each text is a JSON array of arguments, one call of the function.
// Calls in a row to the same function travel as one pair, which the
// extension parses and enters the page for once.
inline constexpr const char* kDeliver = "quorvin-deliver";
inline constexpr const char* kDeliveriesType = "a(asas)";

// Carries nothing; the extension replies with a message of the same name
// once it has handled every message sent before it.
inline constexpr const char* kCaughtUp = "quorvin-caught-up";

// The file name of the extension module inside its directory.
inline constexpr const char* kModuleFileName = "libquorvin-page-extension.so";

}  // namespace quorvin::page_messages
