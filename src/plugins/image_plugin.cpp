#include "plugins/image_plugin.h"

#include "base/image.h"
#include "bridge/command_args.h"
#include "bridge/resource_table.h"
#include "plugins/image_decoding.h"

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

// The arguments of the commands, each read in the order listed.
struct NewArgs {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct BytesArgs {
  std::vector<std::uint8_t> bytes;
};
struct PathArgs {
  std::string path;
};
struct ImageArgs {
  std::shared_ptr<Image> image;  // `rid`
};

void new_image(const Invocation& call, NewArgs& args) {
  resolve_with_resource(call, Image::from_rgba(std::move(args.rgba), args.width, args.height));
}

void from_bytes(const Invocation& call) {
  // Bytes come either as the raw body of the call or as a JSON array.
  if (const auto* raw = std::get_if<Bytes>(&call.body)) return resolve_with_resource(call, decode_image(*raw));
  static const ArgFields<BytesArgs> fields = {required("bytes", &BytesArgs::bytes)};
  auto args = decode_args(call, fields);
  if (!args) return call.reject(args.error());
  resolve_with_resource(call, decode_image(args->bytes));
}

void from_path(const Invocation& call, const PathArgs& args) {
  resolve_with_resource(call, load_image_file(args.path));
}

void rgba(const Invocation& call, const ImageArgs& args) {
  call.responder->respond(InvokeResponse::raw(args.image->rgba));
}

void size(const Invocation& call, const ImageArgs& args) {
  call.resolve({{"width", args.image->width}, {"height", args.image->height}});
}

class CoreImagePlugin : public Plugin {
 public:
  CoreImagePlugin()
      : table_{
            {"new", with_args({required("rgba", &NewArgs::rgba), required("width", &NewArgs::width),
                               required("height", &NewArgs::height)},
                              new_image)},
            {"from_bytes", from_bytes},
            {"from_path", with_args({required("path", &PathArgs::path)}, from_path)},
            {"rgba", with_args({required("rid", &ImageArgs::image, resource_arg<Image>)}, rgba)},
            {"size", with_args({required("rid", &ImageArgs::image, resource_arg<Image>)}, size)},
        } {}

  std::string name() const override { return "image"; }
  const CommandTable& commands() const override { return table_; }

 private:
  CommandTable table_;
};

}  // namespace

std::unique_ptr<Plugin> make_core_image_plugin() { return std::make_unique<CoreImagePlugin>(); }

}  // namespace quorvin
