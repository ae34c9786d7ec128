// The messages the shell sends to its extension in the web process
// (page_extension/page_extension.cpp). Both sides include this header, so
// the names cannot drift apart.
#pragma once

namespace quorvin::page_messages {

// Carries an array of strings ("as"): scripts to run, in order and each on
// its own, in the main frame's document of the page. A script that throws
// does not keep the ones after it from running.
inline constexpr const char* kRunScripts = "quorvin-run-scripts";

// Carries nothing; the extension replies with a message of the same name
// once it has handled every message sent before it.
inline constexpr const char* kCaughtUp = "quorvin-caught-up";

// The file name of the extension module inside its directory.
inline constexpr const char* kModuleFileName = "libquorvin-page-extension.so";

}  // namespace quorvin::page_messages
