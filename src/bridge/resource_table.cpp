#include "bridge/resource_table.h"

#include <vector>

#include "bridge/page_state.h"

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

std::shared_ptr<ResourceTable> ResourceTables::table_of(const Application& app, const std::string& webview_label) {
  auto window = app.find_window(webview_label);
  std::vector<std::shared_ptr<ResourceTable>> gone;
  std::shared_ptr<ResourceTable> table;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](Entry& entry) {
      // A window that has gone takes its page's resources with it; so does
      // one that was replaced by a new window of the same label.
      bool stale = entry.window.expired() || (entry.webview_label == webview_label && entry.window.lock() != window);
      if (stale) gone.push_back(std::move(entry.table));
      return stale;
    });
    for (auto& entry : entries_) {
      if (window && entry.webview_label == webview_label) table = entry.table;
    }
    if (window && !table) {
      table = std::make_shared<ResourceTable>();
      entries_.push_back({webview_label, window, table});
    }
  }
  // Emptied outside the lock: a page may still hold a copy of the table in
  // a running command.
  for (auto& stale : gone) stale->clear();
  return table;
}

std::size_t ResourceTables::resource_count() const {
  std::vector<std::shared_ptr<ResourceTable>> tables;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
      if (!entry.window.expired()) tables.push_back(entry.table);
    }
  }
  std::size_t count = 0;
  for (const auto& table : tables) count += table->size();
  return count;
}

std::shared_ptr<ResourceTable> resource_table_of(const Application& app, const std::string& webview_label) {
  return page_state(app)->resource_tables.table_of(app, webview_label);
}

std::size_t resource_count(const Application& app) { return page_state(app)->resource_tables.resource_count(); }

}  // namespace quorvin
