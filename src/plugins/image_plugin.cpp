#include "plugins/image_plugin.h"

#include "bridge/command_args.h"
#include "bridge/resource_table.h"
#include "plugins/image_decoding.h"
#include "shell/image.h"

namespace quorvin {
namespace {

// Keeps `image` in the calling page's table and answers with its id. Images
// never change once made, but are kept as plain `Image` (not const) so that
// every lookup names the same type.
void resolve_with_resource(const Invocation& call, Result<Image> image) {
  if (!image) return call.reject(image.error());
  auto table = resource_table_of(*call.app, call.webview_label);
  if (!table) return call.reject("the web view `" + call.webview_label + "` is gone");
  call.resolve(table->add(std::make_shared<Image>(std::move(image).value())));
}

void new_image(const Invocation& call) {
  auto rgba = arg<std::vector<std::uint8_t>>(call, "rgba");
  if (!rgba) return call.reject(rgba.error());
  auto width = arg<std::uint32_t>(call, "width");
  if (!width) return call.reject(width.error());
  auto height = arg<std::uint32_t>(call, "height");
  if (!height) return call.reject(height.error());
  resolve_with_resource(call, Image::from_rgba(std::move(rgba).value(), *width, *height));
}

void from_bytes(const Invocation& call) {
  // Bytes come either as the raw body of the call or as a JSON array.
  if (const auto* raw = std::get_if<Bytes>(&call.body)) return resolve_with_resource(call, decode_image(*raw));
  auto bytes = arg<std::vector<std::uint8_t>>(call, "bytes");
  if (!bytes) return call.reject(bytes.error());
  resolve_with_resource(call, decode_image(*bytes));
}

void from_path(const Invocation& call) {
  auto path = arg<std::string>(call, "path");
  if (!path) return call.reject(path.error());
  resolve_with_resource(call, load_image_file(*path));
}

void rgba(const Invocation& call) {
  auto image = resource_arg<Image>(call, "rid");
  if (!image) return call.reject(image.error());
  call.responder->respond(InvokeResponse::raw((*image)->rgba));
}

void size(const Invocation& call) {
  auto image = resource_arg<Image>(call, "rid");
  if (!image) return call.reject(image.error());
  call.resolve({{"width", (*image)->width}, {"height", (*image)->height}});
}

class CoreImagePlugin : public Plugin {
 public:
  CoreImagePlugin()
      : table_{
            {"new", new_image}, {"from_bytes", from_bytes}, {"from_path", from_path}, {"rgba", rgba}, {"size", size}} {}

  std::string name() const override { return "image"; }
  const CommandTable& commands() const override { return table_; }

 private:
  CommandTable table_;
};

}  // namespace

std::unique_ptr<Plugin> make_core_image_plugin() { return std::make_unique<CoreImagePlugin>(); }

}  // namespace quorvin
