// What the pages of one application's web views hold between calls: which
// document each web view shows, the channel messages waiting to be
// fetched, the resource tables, and the event bus with their listeners.
// The application keeps one of these (Application::layer_state), so
// nothing of it is shared by the process: a second application, as each
// test case builds, starts empty.
#pragma once

#include <memory>
#include <mutex>

#include "bridge/channel_data.h"
#include "bridge/document_epochs.h"
#include "bridge/event_bus.h"
#include "bridge/resource_table.h"
#include "shell/application.h"

namespace quorvin {

struct PageState {
  DocumentEpochs epochs;
  ChannelDataQueue channel_data;
  ResourceTables resource_tables;

  // Any thread. The application's event bus, once the `event` plugin has
  // made it; null in an application without that plugin.
  std::shared_ptr<EventBus> event_bus() const {
    std::lock_guard lock(event_bus_mutex_);
    return event_bus_;
  }

  // Main thread, while the application is built (the `event` plugin).
  void set_event_bus(std::shared_ptr<EventBus> bus) {
    assert_main_thread();
    std::lock_guard lock(event_bus_mutex_);
    event_bus_ = std::move(bus);
  }

 private:
  mutable std::mutex event_bus_mutex_;
  std::shared_ptr<EventBus> event_bus_;
};

// Any thread. The page state of `app`.
inline std::shared_ptr<PageState> page_state(const Application& app) { return app.layer_state<PageState>(); }

}  // namespace quorvin
