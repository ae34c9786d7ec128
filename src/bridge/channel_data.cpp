#include "bridge/channel_data.h"

namespace quorvin {

std::uint32_t ChannelDataQueue::store(ChannelBody body, ChannelDataOwner owner) {
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  items_.insert_or_assign(id, Item{std::move(owner), std::move(body)});
  return id;
}

std::optional<ChannelBody> ChannelDataQueue::take(std::uint32_t id, const ChannelDataOwner& asking) {
  std::lock_guard lock(mutex_);
  auto found = items_.find(id);
  // A document without a delivery key owns nothing.
  if (found == items_.end() || asking.delivery_key.empty() || !(found->second.owner == asking)) return std::nullopt;
  ChannelBody body = std::move(found->second.body);
  items_.erase(found);
  return body;
}

std::vector<std::optional<Bytes>> ChannelDataQueue::take_bytes(std::span<const std::uint32_t> ids,
                                                               const ChannelDataOwner& asking, std::size_t largest) {
  std::vector<std::optional<Bytes>> taken(ids.size());
  // A document without a delivery key owns nothing.
  if (asking.delivery_key.empty()) return taken;
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto found = items_.find(ids[i]);
    if (found == items_.end() || !(found->second.owner == asking)) continue;
    auto* bytes = std::get_if<Bytes>(&found->second.body);
    if (!bytes || bytes->size() > largest) continue;
    taken[i] = std::move(*bytes);
    items_.erase(found);
  }
  return taken;
}

std::size_t ChannelDataQueue::drop_owned_by(const std::string& webview_label) {
  std::map<std::uint32_t, Item> dropped;  // freed outside the lock
  {
    std::lock_guard lock(mutex_);
    for (auto item = items_.begin(); item != items_.end();) {
      if (item->second.owner.webview_label == webview_label) {
        dropped.insert(items_.extract(item++));
      } else {
        ++item;
      }
    }
  }
  return dropped.size();
}

std::size_t ChannelDataQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace quorvin
