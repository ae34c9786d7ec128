/*
 * Keeps two sets of listeners behind one mutex, page records by web view and native callbacks in a
 * list, and carries emissions to both. An emission turns its payload into JSON text, moves to the
 * main thread, calls the matching native listeners and then runs one script in each web view that
 * has matches. Both deliveries copy what they need under the lock and release it before calling
 * out, since `mutex_` is not recursive.
 */
#include "bridge/event_bus.h"

#include <algorithm>

#include "bridge/event_scripts.h"
#include "shell/application.h"

namespace quorvin {

std::string event_payload_json(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

EventBus::EventBus(std::weak_ptr<Application> app) : app_(std::move(app)) {}

std::uint32_t EventBus::next_event_id() {
  static std::atomic<std::uint32_t> counter{0};
  // `fetch_add` returns the old value, so the first id is 1. Relaxed order is enough because only
  // the uniqueness of the number matters.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void EventBus::add_page_listener(const std::string& webview_label, std::string event, std::uint32_t event_id,
                                 EventTarget target, std::uint32_t handler_id) {
  std::lock_guard lock(mutex_);
  page_listeners_[webview_label].push_back({std::move(event), event_id, std::move(target), handler_id});
}

bool EventBus::remove_page_listener(const std::string& webview_label, std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  auto found = page_listeners_.find(webview_label);
  if (found == page_listeners_.end()) return false;
  auto& listeners = found->second;
  auto gone = std::remove_if(listeners.begin(), listeners.end(), [&](const PageListener& listener) {
    // Both must match: the right id under another event name removes nothing.
    return listener.id == event_id && listener.event == event;
  });
  const bool removed = gone != listeners.end();
  // The web view's entry stays even when its list is now empty; delivery skips such a list.
  listeners.erase(gone, listeners.end());
  return removed;
}

void EventBus::drop_page_listeners(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  page_listeners_.erase(webview_label);
}

std::size_t EventBus::page_listener_count() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [label, listeners] : page_listeners_) count += listeners.size();
  return count;
}

std::size_t EventBus::native_listener_count() const {
  std::lock_guard lock(mutex_);
  return native_listeners_.size();
}

std::uint32_t EventBus::listen(std::string event, EventTarget target, NativeListener listener) {
  // Taken before the lock, so two threads registering at once may be stored in an order other than
  // that of their ids.
  const std::uint32_t id = next_event_id();
  std::lock_guard lock(mutex_);
  native_listeners_.push_back(
      {std::move(event), id, std::move(target), std::make_shared<NativeListener>(std::move(listener))});
  return id;
}

void EventBus::unlisten(std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(native_listeners_, [event_id](const NativeRecord& record) { return record.id == event_id; });
}

void EventBus::emit(std::string event, const nlohmann::json& payload) {
  emit_any_thread(std::move(event), std::nullopt, payload);
}

void EventBus::emit_to(EventTarget target, std::string event, const nlohmann::json& payload) {
  emit_any_thread(std::move(event), std::move(target), payload);
}

void EventBus::emit_any_thread(std::string event, std::optional<EventTarget> target, const nlohmann::json& payload) {
  auto app = app_.lock();
  if (!app) return;
  // Serialised here, on the emitter's thread, so the payload is a copy of
  // what was emitted even if the caller changes its value afterwards.
  std::string payload_json = event_payload_json(payload);
  // The captured `app` keeps the application alive until both deliveries have run.
  app->run_on_main_thread(
      [this, app, event = std::move(event), target = std::move(target), payload_json = std::move(payload_json)] {
        deliver_to_native(event, target, payload_json);
        deliver_to_pages(event, target, payload_json);
      });
}

void EventBus::deliver_to_pages(std::string_view event, const std::optional<EventTarget>& target,
                                std::string_view payload_json) const {
  auto app = app_.lock();
  if (!app) return;
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> deliveries;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, listeners] : page_listeners_) {
      std::vector<std::uint32_t> ids;
      for (const auto& listener : listeners) {
        if (listener.event == event && listener_matches(listener.target, target)) ids.push_back(listener.id);
      }
      // Matching ids of one web view share a script: listeners 3 and 5 in the same page give one
      // entry with both.
      if (!ids.empty()) deliveries.emplace_back(label, std::move(ids));
    }
  }
  for (auto& [label, ids] : deliveries) {
    // A web view whose window is no longer found is passed over; its records are left as they are.
    if (auto window = app->find_window(label)) {
      window->evaluate_script(dispatch_event_script(event, payload_json, ids));
    }
  }
}

void EventBus::deliver_to_native(std::string_view event, const std::optional<EventTarget>& target,
                                 const std::string& payload_json) const {
  // Copied out of the lock: a listener may register or drop listeners.
  std::vector<std::pair<std::uint32_t, std::shared_ptr<NativeListener>>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& record : native_listeners_) {
      if (record.event == event && listener_matches(record.target, target)) {
        matching.emplace_back(record.id, record.listener);
      }
    }
  }
  // The shared pointers keep each callback alive if a listener unregisters itself or another
  // meanwhile; one dropped during this loop still gets this event, and one added is not called for
  // it.
  for (const auto& [id, listener] : matching) (*listener)(NativeEvent{std::string(event), payload_json, id});
}

}  // namespace quorvin
