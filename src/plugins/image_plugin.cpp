#include "plugins/image_plugin.h"

#include "base/image.h"
#include "bridge/command_args.h"
#include "bridge/resource_table.h"
#include "plugins/image_decoding.h"
#include "shell/async_runtime.h"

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

// Decodes with `decode` through `run_in_background` and answers from there
// with the new image's id. The calling page's table is taken now, on the
// main thread: an image that is ready only after its window went lands in
// that window's table, which nothing reaches any more, never in a later
// window of the same label.
void decode_in_background(const Invocation& call, const BackgroundRunner& run_in_background,
                          std::function<Result<Image>()> decode) {
  auto table = resource_table_of(*call.app, call.webview_label);
  if (!table) return call.reject("the web view `" + call.webview_label + "` is gone");
  run_in_background([responder = call.responder, table = std::move(table), decode = std::move(decode)] {
    auto image = decode();
    if (!image) return responder->respond(InvokeResponse::error(image.error()));
    responder->respond(InvokeResponse::ok(table->add(std::make_shared<Image>(std::move(image).value()))));
  });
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

void from_bytes(const Invocation& call, const BackgroundRunner& run_in_background) {
  // Bytes come either as the raw body of the call or as a JSON array.
  Bytes bytes;
  if (const auto* raw = std::get_if<Bytes>(&call.body)) {
    bytes = *raw;
  } else {
    static const ArgFields<BytesArgs> fields = {required("bytes", &BytesArgs::bytes)};
    auto args = decode_args(call, fields);
    if (!args) return call.reject(args.error());
    bytes = std::move(args->bytes);
  }
  decode_in_background(call, run_in_background, [bytes = std::move(bytes)] { return decode_image(bytes); });
}

void from_path(const Invocation& call, const PathArgs& args, const BackgroundRunner& run_in_background) {
  decode_in_background(call, run_in_background, [path = args.path] { return load_image_file(path); });
}

void rgba(const Invocation& call, const ImageArgs& args) {
  call.responder->respond(InvokeResponse::raw(args.image->rgba));
}

void size(const Invocation& call, const ImageArgs& args) {
  call.resolve({{"width", args.image->width}, {"height", args.image->height}});
}

class CoreImagePlugin : public Plugin {
 public:
  explicit CoreImagePlugin(const BackgroundRunner& run_in_background)
      : table_{
            {"new", with_args({required("rgba", &NewArgs::rgba), required("width", &NewArgs::width),
                               required("height", &NewArgs::height)},
                              new_image)},
            {"from_bytes", [run_in_background](const Invocation& call) { from_bytes(call, run_in_background); }},
            {"from_path", with_args({required("path", &PathArgs::path)},
                                    [run_in_background](const Invocation& call, const PathArgs& args) {
                                      from_path(call, args, run_in_background);
                                    })},
            {"rgba", with_args({required("rid", &ImageArgs::image, resource_arg<Image>)}, rgba)},
            {"size", with_args({required("rid", &ImageArgs::image, resource_arg<Image>)}, size)},
        } {}

  std::string name() const override { return "image"; }
  const CommandTable& commands() const override { return table_; }

 private:
  CommandTable table_;
};

}  // namespace

std::unique_ptr<Plugin> make_core_image_plugin(ImagePluginOptions options) {
  if (!options.run_in_background) options.run_in_background = spawn_detached;
  return std::make_unique<CoreImagePlugin>(options.run_in_background);
}

}  // namespace quorvin
