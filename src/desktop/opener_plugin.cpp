#include "desktop/opener_plugin.h"

namespace quorvin {
namespace {

class OpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "opener"; }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace quorvin
