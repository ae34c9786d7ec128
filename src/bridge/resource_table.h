// Objects a page holds by number between calls (an update record, a
// downloaded package): one table per web view, emptied when that web view
// goes away and when a new document commits in it (the page bridge does
// that), so nothing a page left open outlives it.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/command_args.h"
#include "shell/application.h"
#include "shell/invocation.h"

namespace quorvin {

class ResourceTable {
 public:
  using Id = std::uint32_t;

  // Any thread. Keeps `resource` under a new id from the table's counter.
  template <class T>
  Id add(std::shared_ptr<T> resource) {
    return add_any(std::any(std::move(resource)));
  }

  // Any thread. The resource under `id` if it is there and of type T, else
  // null.
  template <class T>
  std::shared_ptr<T> get(Id id) const {
    std::lock_guard lock(mutex_);
    auto found = resources_.find(id);
    if (found == resources_.end()) return nullptr;
    auto* typed = std::any_cast<std::shared_ptr<T>>(&found->second);
    return typed ? *typed : nullptr;
  }

  // Any thread. Drops the resource under `id`; false when there was none.
  bool close(Id id);

  // Any thread. Drops every resource.
  void clear();

  // Any thread.
  std::size_t size() const;

 private:
  Id add_any(std::any resource);

  mutable std::mutex mutex_;
  Id next_id_ = 1;
  std::map<Id, std::any> resources_;
};

// The tables of one application's web views.
class ResourceTables {
 public:
  // Any thread. The table of the web view `webview_label` of `app`, or null
  // when no window of that label exists; see resource_table_of.
  std::shared_ptr<ResourceTable> table_of(const Application& app, const std::string& webview_label);

  // Any thread. Resources held by all the live tables.
  std::size_t resource_count() const;

 private:
  struct Entry {
    std::string webview_label;
    std::weak_ptr<Window> window;
    std::shared_ptr<ResourceTable> table;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Any thread. The table of the web view `webview_label` of `app`, or null
// when no window of that label exists. A table belongs to one window: when
// the window goes, its table is emptied (at the latest on the next call of
// this function) and a later window of the same label gets a new one.
std::shared_ptr<ResourceTable> resource_table_of(const Application& app, const std::string& webview_label);

// Any thread. Resources held by all the live tables of `app`'s web views.
std::size_t resource_count(const Application& app);

// Any thread. The one refusal text for a resource id that names nothing the
// calling page holds (never made, closed already, or of another kind):
// "resource id 7 is invalid".
std::string invalid_resource_text(ResourceTable::Id id);

// Any thread. The resource `id` of type T in the calling web view's table.
template <class T>
Result<std::shared_ptr<T>> find_resource(const Invocation& call, ResourceTable::Id id) {
  auto table = resource_table_of(*call.app, call.webview_label);
  auto resource = table ? table->get<T>(id) : nullptr;
  if (!resource) return fail(invalid_resource_text(id));
  return resource;
}

// Any thread. Reads the resource id argument `name` and finds it as above.
template <class T>
Result<std::shared_ptr<T>> resource_arg(const Invocation& call, std::string_view name) {
  auto id = TRY(arg<ResourceTable::Id>(call, name));
  return find_resource<T>(call, id);
}

}  // namespace quorvin
