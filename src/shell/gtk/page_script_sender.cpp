#include "shell/gtk/page_script_sender.h"

#include <cassert>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/beside_executable.h"
#include "shell/glib_ptr.h"
#include "shell/gtk/page_messages.h"
#include "shell/main_thread.h"

namespace quorvin {
namespace {

constexpr const char* kSenderKey = "quorvin-page-script-sender";
// Set on a web context whose web processes load the extension.
constexpr const char* kExtensionInUseKey = "quorvin-page-extension";

bool extension_in_use(WebKitWebView* view) {
  return g_object_get_data(G_OBJECT(webkit_web_view_get_context(view)), kExtensionInUseKey) != nullptr;
}

}  // namespace

std::optional<std::filesystem::path> page_extension_directory() {
  const std::filesystem::path module_path = std::filesystem::path("web-extensions") / page_messages::kModuleFileName;
  const auto module = find_beside_executable(module_path, "src" / module_path);
  if (!module) return std::nullopt;
  return module->parent_path();
}

void use_page_extension(WebKitWebContext* context, const std::filesystem::path& directory) {
  assert_main_thread();
  webkit_web_context_set_web_extensions_directory(context, directory.c_str());
  g_object_set_data(G_OBJECT(context), kExtensionInUseKey, GINT_TO_POINTER(1));
}

PageScriptSender& PageScriptSender::of(WebKitWebView* view) {
  assert_main_thread();
  auto* sender = static_cast<PageScriptSender*>(g_object_get_data(G_OBJECT(view), kSenderKey));
  if (!sender) {
    sender = new PageScriptSender(view);
    g_object_set_data_full(G_OBJECT(view), kSenderKey, sender, release);
  }
  return *sender;
}

void PageScriptSender::release(gpointer sender) { delete static_cast<PageScriptSender*>(sender); }

void PageScriptSender::send(std::string script) { queue(std::move(script)); }

void PageScriptSender::send(PageCall call) {
  assert(call.json_arguments.size() <= kMostPageCallArguments);
  queue(std::move(call));
}

void PageScriptSender::queue(Delivery delivery) {
  assert_main_thread();
  queued_.push_back(std::move(delivery));
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  // At the default priority, so the deliveries leave in this turn of the
  // loop, behind the other work already due in it, and ahead of drawing.
  // The source holds the view, and with it this sender.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer view) -> gboolean {
        PageScriptSender::of(WEBKIT_WEB_VIEW(view)).flush();
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view_), g_object_unref);
}

namespace {

// A message's strings must be UTF-8; ours are built from JSON and are.
GVariant* utf8_string(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return g_variant_new_string(text.c_str());
  gchar_ptr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return g_variant_new_string(valid.get());
}

}  // namespace

void PageScriptSender::flush() {
  assert_main_thread();
  flush_scheduled_ = false;
  if (queued_.empty()) return;
  std::vector<Delivery> deliveries;
  deliveries.swap(queued_);
  if (!extension_in_use(view_)) {
    for (const auto& delivery : deliveries) {
      const auto* call = std::get_if<PageCall>(&delivery);
      const std::string script = call ? page_call_script(*call) : std::get<std::string>(delivery);
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
    return;
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE(page_messages::kDeliveriesType));
  for (std::size_t i = 0; i < deliveries.size();) {
    const auto* call = std::get_if<PageCall>(&deliveries[i]);
    g_variant_builder_open(&builder, G_VARIANT_TYPE("(asas)"));
    g_variant_builder_open(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    if (call) {
      for (const auto& name : call->path) g_variant_builder_add_value(&builder, utf8_string(name));
    }
    g_variant_builder_close(&builder);
    g_variant_builder_open(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    if (!call) {
      g_variant_builder_add_value(&builder, utf8_string(std::get<std::string>(deliveries[i])));
      ++i;
    } else {
      // The calls in a row to this function share the pair.
      const std::vector<std::string>& path = call->path;
      for (; i < deliveries.size(); ++i) {
        const auto* next = std::get_if<PageCall>(&deliveries[i]);
        if (!next || next->path != path) break;
        g_variant_builder_add_value(&builder, utf8_string(page_call_arguments(*next)));
      }
    }
    g_variant_builder_close(&builder);
    g_variant_builder_close(&builder);
  }
  // The message takes over the floating parameters.
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(page_messages::kDeliver, g_variant_builder_end(&builder)), nullptr, nullptr,
      nullptr);
}

void PageScriptSender::when_caught_up(std::function<void()> done) {
  assert_main_thread();
  flush();
  auto* pending = new std::function<void()>(std::move(done));
  if (!extension_in_use(view_)) {
    // Scripts run in the web process in the order they were sent: when this
    // empty one answers, everything sent before it has run.
    webkit_web_view_evaluate_javascript(
        view_, "0", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> notify(static_cast<std::function<void()>*>(data));
          // Only the answer's arrival counts; its value and any error are dropped.
          gerror_ptr error;
          gobject_ptr<JSCValue> value(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, out_ptr(error)));
          (*notify)();
        },
        pending);
    return;
  }
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(page_messages::kCaughtUp, nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> notify(static_cast<std::function<void()>*>(data));
        // The extension answers after what came before; a view or web
        // process that went away answers with an error, which ends the wait
        // as well.
        gerror_ptr error;
        gobject_ptr<WebKitUserMessage> reply(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, out_ptr(error)));
        (*notify)();
      },
      pending);
}

}  // namespace quorvin
