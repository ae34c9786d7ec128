#include "bridge/event_bus.h"

#include <algorithm>

#include "bridge/event_calls.h"
#include "bridge/page_state.h"
#include "shell/application.h"
#include "shell/main_thread.h"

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

void EventBus::add_page_listener(const std::string& webview_label, ListeningDocument document, std::string event,
                                 std::uint32_t event_id, EventTarget target, std::uint32_t handler_id) {
  std::lock_guard lock(mutex_);
  page_listeners_[webview_label].push_back(
      {std::move(document), ++registrations_, std::move(event), event_id, std::move(target), handler_id});
}

bool EventBus::remove_page_listener(const std::string& webview_label, std::string_view delivery_key,
                                    std::string_view event, std::uint32_t event_id) {
  std::lock_guard lock(mutex_);
  auto found = page_listeners_.find(webview_label);
  if (found == page_listeners_.end()) return false;
  auto& listeners = found->second;
  auto gone = std::remove_if(listeners.begin(), listeners.end(), [&](const PageListener& listener) {
    return listener.id == event_id && listener.event == event && listener.document.delivery_key == delivery_key;
  });
  const bool removed = gone != listeners.end();
  listeners.erase(gone, listeners.end());
  return removed;
}

void EventBus::document_committed(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  auto found = page_listeners_.find(webview_label);
  if (found == page_listeners_.end()) return;
  auto& listeners = found->second;
  // Each document's most recent registration, newest first.
  std::map<std::string, std::uint64_t, std::less<>> newest;
  for (const auto& listener : listeners) {
    auto& at = newest[listener.document.delivery_key];
    at = std::max(at, listener.registered);
  }
  if (newest.size() <= kKeptDocuments) return;
  std::vector<std::pair<std::uint64_t, std::string>> documents;
  documents.reserve(newest.size());
  for (const auto& [key, at] : newest) documents.emplace_back(at, key);
  std::sort(documents.begin(), documents.end(), std::greater<>());
  documents.resize(kKeptDocuments);
  std::erase_if(listeners, [&documents](const PageListener& listener) {
    return std::none_of(documents.begin(), documents.end(),
                        [&listener](const auto& kept) { return kept.second == listener.document.delivery_key; });
  });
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
                                std::string_view payload_json, Documents documents) const {
  assert_main_thread();
  auto app = app_.lock();
  if (!app) return;
  // Per web view, the ids of each document's listeners: the view shows one
  // document at a time, and the script lets only that one run its own.
  std::vector<std::pair<std::string, std::vector<DocumentListenerIds>>> deliveries;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, listeners] : page_listeners_) {
      std::vector<DocumentListenerIds> by_document;
      for (const auto& listener : listeners) {
        if (listener.event != event || !listener_matches(listener.target, target)) continue;
        if (documents == Documents::ServiceOnly && !listener.document.local) continue;
        auto same = std::find_if(by_document.begin(), by_document.end(), [&listener](const auto& entry) {
          return entry.first == listener.document.delivery_key;
        });
        if (same == by_document.end()) {
          by_document.emplace_back(listener.document.delivery_key, std::vector<std::uint32_t>{listener.id});
        } else {
          same->second.push_back(listener.id);
        }
      }
      if (!by_document.empty()) deliveries.emplace_back(label, std::move(by_document));
    }
  }
  for (const auto& [label, by_document] : deliveries) {
    if (auto window = app->find_window(label)) {
      window->call_in_page(dispatch_event_call(event, payload_json, by_document));
    }
  }
}

void EventBus::deliver_to_native(std::string_view event, const std::optional<EventTarget>& target,
                                 const std::string& payload_json) const {
  assert_main_thread();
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
  for (const auto& [id, listener] : matching) (*listener)(NativeEvent{std::string(event), payload_json, id});
}

std::shared_ptr<EventBus> event_bus(const Application& app) { return page_state(app)->event_bus(); }

}  // namespace quorvin
