#include "bridge/resource_table.h"

#include <vector>

namespace quorvin {

ResourceTable::Id ResourceTable::add_any(std::any resource) {
  std::lock_guard lock(mutex_);
  Id id = next_id_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

bool ResourceTable::close(Id id) {
  std::any dropped;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto found = resources_.find(id);
  if (found == resources_.end()) return false;
  dropped = std::move(found->second);
  resources_.erase(found);
  return true;
}

void ResourceTable::clear() {
  std::map<Id, std::any> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(resources_);
  }
}

std::string invalid_resource_text(ResourceTable::Id id) { return "resource id " + std::to_string(id) + " is invalid"; }

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

namespace {

struct TableEntry {
  const Application* app;
  std::string webview_label;
  std::weak_ptr<Window> window;
  std::shared_ptr<ResourceTable> table;
};

struct Registry {
  std::mutex mutex;
  std::vector<TableEntry> entries;
};

Registry& registry() {
  // Leaked on purpose: tables may be reached from worker threads at exit.
  static auto* instance = new Registry;
  return *instance;
}

}  // namespace

std::shared_ptr<ResourceTable> resource_table_of(const Application& app, const std::string& webview_label) {
  auto window = app.find_window(webview_label);
  std::vector<std::shared_ptr<ResourceTable>> gone;
  std::shared_ptr<ResourceTable> table;
  {
    auto& tables = registry();
    std::lock_guard lock(tables.mutex);
    std::erase_if(tables.entries, [&](TableEntry& entry) {
      // A window that has gone takes its page's resources with it; so does
      // one that was replaced by a new window of the same label.
      bool stale = entry.window.expired() ||
                   (entry.app == &app && entry.webview_label == webview_label && entry.window.lock() != window);
      if (stale) gone.push_back(std::move(entry.table));
      return stale;
    });
    for (auto& entry : tables.entries) {
      if (window && entry.app == &app && entry.webview_label == webview_label) table = entry.table;
    }
    if (window && !table) {
      table = std::make_shared<ResourceTable>();
      tables.entries.push_back({&app, webview_label, window, table});
    }
  }
  // Emptied outside the registry's lock: a page may still hold a copy of
  // the table in a running command.
  for (auto& stale : gone) stale->clear();
  return table;
}

std::size_t resource_count(const Application& app) {
  std::vector<std::shared_ptr<ResourceTable>> tables;
  {
    auto& all = registry();
    std::lock_guard lock(all.mutex);
    for (const auto& entry : all.entries) {
      if (entry.app == &app && !entry.window.expired()) tables.push_back(entry.table);
    }
  }
  std::size_t count = 0;
  for (const auto& table : tables) count += table->size();
  return count;
}

}  // namespace quorvin
