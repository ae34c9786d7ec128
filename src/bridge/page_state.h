// What the pages of one application's web views hold between calls: which
// document each web view shows, the channel messages waiting to be
// fetched, and the resource tables. The application keeps one of these
// (Application::layer_state), so nothing of it is shared by the process:
// a second application, as each test case builds, starts empty.
#pragma once

#include <memory>

#include "bridge/channel_data.h"
#include "bridge/document_epochs.h"
#include "bridge/resource_table.h"
#include "shell/application.h"

namespace quorvin {

struct PageState {
  DocumentEpochs epochs;
  ChannelDataQueue channel_data;
  ResourceTables resource_tables;
};

// Any thread. The page state of `app`.
inline std::shared_ptr<PageState> page_state(const Application& app) { return app.layer_state<PageState>(); }

}  // namespace quorvin
