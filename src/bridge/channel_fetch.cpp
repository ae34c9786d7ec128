#include "bridge/channel_fetch.h"

#include "bridge/delivery_key.h"

namespace quorvin {

std::vector<std::span<const StoredMessage>> fetch_groups(std::span<const StoredMessage> messages) {
  std::vector<std::span<const StoredMessage>> groups;
  std::size_t first = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::size_t count = i - first;
    if (count > 0 && (bytes + messages[i].size > kFetchGroupBytes || count == kFetchGroupMessages)) {
      groups.push_back(messages.subspan(first, count));
      first = i;
      bytes = 0;
    }
    bytes += messages[i].size;
  }
  if (first < messages.size()) groups.push_back(messages.subspan(first));
  return groups;
}

PageCall fetch_call(std::string_view delivery_key, std::uint32_t callback, std::span<const StoredMessage> group) {
  if (group.size() == 1) {
    return delivery_call("fetch", delivery_key,
                         {std::to_string(callback), std::to_string(group.front().index),
                          std::to_string(group.front().data_id), std::to_string(group.front().size)});
  }
  // Their indexes, then their data ids, as two arrays of numbers.
  std::string indexes = "[";
  std::string data_ids = "[";
  std::size_t size = 0;
  for (const auto& message : group) {
    size += message.size;
    if (indexes.size() > 1) {
      indexes += ',';
      data_ids += ',';
    }
    indexes += std::to_string(message.index);
    data_ids += std::to_string(message.data_id);
  }
  return delivery_call("fetchMany", delivery_key,
                       {std::to_string(callback), indexes + "]", data_ids + "]", std::to_string(size)});
}

}  // namespace quorvin
