// Names shared with the hosted page's scripts. They are part of the contract
// with the service: change them only together with its pages.
#pragma once

namespace quorvin::bridge_names {

inline constexpr const char* kShellName = "Quorvin";
inline constexpr const char* kBridgeObject = "__quorvin_bridge__";
inline constexpr const char* kInsideShellFlag = "__quorvin_shell__";
inline constexpr const char* kCallbackHeader = "Quorvin-Callback";
inline constexpr const char* kErrorHeader = "Quorvin-Error";
inline constexpr const char* kInvokeKeyHeader = "Quorvin-Invoke-Key";
inline constexpr const char* kResponseHeader = "Quorvin-Response";
inline constexpr const char* kChannelIdHeader = "Quorvin-Channel-Id";
inline constexpr const char* kInvokeKeyField = "__quorvin_invoke_key__";
inline constexpr const char* kEventPrefix = "quorvin-shell://";
inline constexpr const char* kChannelPlugin = "__quorvin_channel__";
inline constexpr const char* kFetchChannelDataCommand = "plugin:__quorvin_channel__|fetch";
// Takes several byte messages of one channel in one request (plugins/channel_plugin.h).
inline constexpr const char* kFetchManyChannelDataCommand = "plugin:__quorvin_channel__|fetch_many";
inline constexpr const char* kShellContentAddress = "quorvin-asset://localhost";

// The operating-system name written into the transport script.
#if defined(__APPLE__)
inline constexpr const char* kOsName = "macos";
#else
inline constexpr const char* kOsName = "linux";
#endif

}  // namespace quorvin::bridge_names
