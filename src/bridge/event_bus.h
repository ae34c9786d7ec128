// Events: named broadcasts to page listeners (kept per web view) and to
// listeners that native code registers. Native code reaches the bus of the
// running application through event_bus(app).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/event_target.h"

namespace quorvin {

class Application;

// What a native listener receives: the name, the payload as JSON text
// ("null" when the emitter gave none) and the listener's own event id.
struct NativeEvent {
  std::string name;
  std::string payload_json;
  std::uint32_t id = 0;
};
using NativeListener = std::function<void(const NativeEvent&)>;

class EventBus {
 public:
  // Any thread. `app` is where page deliveries go (its windows by label).
  explicit EventBus(std::weak_ptr<Application> app);

  // Any thread. A fresh event id, unique within the process run.
  static std::uint32_t next_event_id();

  // Which document a page listener belongs to: the delivery key of the
  // document that registered it, and whether that document was of the
  // service's own origin (a local page).
  struct ListeningDocument {
    std::string delivery_key;
    bool local = false;
  };

  // How many documents of one web view keep their listener records when
  // another document commits. A page the view leaves may come back as it
  // was (the back/forward cache keeps a few), and its listeners must hear
  // again then; documents beyond these are not coming back.
  static constexpr std::size_t kKeptDocuments = 4;

  // Any thread. Records a page listener of the web view `webview_label`.
  void add_page_listener(const std::string& webview_label, ListeningDocument document, std::string event,
                         std::uint32_t event_id, EventTarget target, std::uint32_t handler_id);
  // Any thread. Drops the page listener record, if the document with
  // `delivery_key` registered it; false when there was none.
  bool remove_page_listener(const std::string& webview_label, std::string_view delivery_key, std::string_view event,
                            std::uint32_t event_id);

  // Any thread. A new document committed in the web view: the listener
  // records of all but the kKeptDocuments documents that registered most
  // recently are dropped.
  void document_committed(const std::string& webview_label);

  // Any thread. How many page listener records (of every web view) and
  // native listeners the bus holds.
  std::size_t page_listener_count() const;
  std::size_t native_listener_count() const;

  // Any thread. Registers a native listener; it runs on the main thread,
  // synchronously within each matching emission. Returns its event id.
  std::uint32_t listen(std::string event, EventTarget target, NativeListener listener);
  // Any thread.
  void unlisten(std::uint32_t event_id);

  // Any thread. Emits to everyone (or to `target`): native listeners first,
  // then each page with matching listeners. Emissions are carried out on the
  // main thread in the order they were made; the caller does not wait for
  // pages. Made on the main thread, native listeners run before this returns.
  void emit(std::string event, const nlohmann::json& payload = nullptr);
  void emit_to(EventTarget target, std::string event, const nlohmann::json& payload = nullptr);

  // Which documents' page listeners an emission may reach.
  enum class Documents { Any, ServiceOnly };

  // Main thread only. The two halves of an emission, for emitters that must
  // reach pages before native listeners. `target` nullopt means everyone.
  // With Documents::ServiceOnly, only listeners that documents of the
  // service's own origin registered hear it.
  void deliver_to_pages(std::string_view event, const std::optional<EventTarget>& target, std::string_view payload_json,
                        Documents documents = Documents::Any) const;
  void deliver_to_native(std::string_view event, const std::optional<EventTarget>& target,
                         const std::string& payload_json) const;

 private:
  struct PageListener {
    ListeningDocument document;
    std::uint64_t registered;  // the order of registration, for keeping the newest documents
    std::string event;
    std::uint32_t id;
    EventTarget target;
    std::uint32_t handler_id;
  };
  struct NativeRecord {
    std::string event;
    std::uint32_t id;
    EventTarget target;
    std::shared_ptr<NativeListener> listener;
  };

  void emit_any_thread(std::string event, std::optional<EventTarget> target, const nlohmann::json& payload);

  std::weak_ptr<Application> app_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<PageListener>, std::less<>> page_listeners_;  // by web-view label
  std::vector<NativeRecord> native_listeners_;                                    // in registration order
  std::uint64_t registrations_ = 0;
};

// Any thread. The bus the application's `event` plugin made, or null when it
// has none (bridge/page_state.h keeps it).
std::shared_ptr<EventBus> event_bus(const Application& app);

// Any thread. The payload as JSON text for pages: bytes that are not UTF-8
// are replaced rather than refused.
std::string event_payload_json(const nlohmann::json& payload);

}  // namespace quorvin
