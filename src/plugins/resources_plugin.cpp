/*
 * Lets a page give up a resource by id, looking only in the table of the web view that made the
 * call.
 */
#include "plugins/resources_plugin.h"

#include "bridge/command_args.h"
#include "bridge/resource_table.h"

namespace quorvin {
namespace {

void close(const Invocation& call) {
  auto rid = arg<ResourceTable::Id>(call, "rid");
  if (!rid) return call.reject(rid.error());
  auto table = resource_table_of(*call.app, call.webview_label);
  // A web view without a table and a failed close are rejected with the same text.
  if (!table || !table->close(*rid)) return call.reject(invalid_resource_text(*rid));
  call.resolve(nullptr);
}

class CoreResourcesPlugin : public Plugin {
 public:
  CoreResourcesPlugin() : table_{{"close", close}} {}

  std::string name() const override { return "resources"; }
  const CommandTable& commands() const override { return table_; }

 private:
  CommandTable table_;
};

}  // namespace

std::unique_ptr<Plugin> make_core_resources_plugin() { return std::make_unique<CoreResourcesPlugin>(); }

}  // namespace quorvin
