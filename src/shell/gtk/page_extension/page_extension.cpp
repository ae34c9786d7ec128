// The shell's extension in the web process. The shell hands scripts to the
// page through it (page messages) rather than through the web view's
// evaluate call: that call sends each result back and makes the UI process
// start a script engine of its own to hold it, a cost paid by every window
// for values the shell never reads.
//
// Web process, main thread: WebKit calls everything here on the thread that
// runs the page.
#include <webkit2/webkit-web-extension.h>

#include <vector>

#include "shell/glib_ptr.h"
#include "shell/gtk/page_messages.h"

namespace {

// Current WebKitGTK releases mark the page's main-frame getter deprecated, with no
// replacement yet; it still returns the frame that the web view's own
// evaluate call runs scripts in, which is what the shell relies on.
WebKitFrame* main_frame_of(WebKitWebPage* page) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
}

// Calls the function at `path` from the global object with the arguments
// of the JSON array `arguments`, parsed as data: nothing of them runs as
// script.
void call_function(JSCContext* context, GVariant* path, const char* arguments) {
  const gsize steps = g_variant_n_children(path);
  quorvin::gobject_ptr<JSCValue> target(jsc_context_get_global_object(context));
  for (gsize i = 0; i + 1 < steps && target && jsc_value_is_object(target.get()); ++i) {
    const gchar* name = nullptr;
    g_variant_get_child(path, i, "&s", &name);
    target = quorvin::gobject_ptr<JSCValue>(jsc_value_object_get_property(target.get(), name));
  }
  if (!target || !jsc_value_is_object(target.get())) return;
  quorvin::gobject_ptr<JSCValue> list(jsc_value_new_from_json(context, arguments));
  if (!list || !jsc_value_is_array(list.get())) return;
  quorvin::gobject_ptr<JSCValue> length(jsc_value_object_get_property(list.get(), "length"));
  const auto count = static_cast<guint>(jsc_value_to_int32(length.get()));
  std::vector<quorvin::gobject_ptr<JSCValue>> owned;
  std::vector<JSCValue*> values;
  for (guint i = 0; i < count; ++i) {
    owned.emplace_back(jsc_value_object_get_property_at_index(list.get(), i));
    values.push_back(owned.back().get());
  }
  const gchar* method = nullptr;
  g_variant_get_child(path, steps - 1, "&s", &method);
  quorvin::gobject_ptr<JSCValue> result(jsc_value_object_invoke_methodv(target.get(), method, count, values.data()));
}

void deliver_in_main_frame(WebKitWebPage* page, GVariant* deliveries) {
  WebKitFrame* frame = main_frame_of(page);
  if (!frame) return;
  quorvin::gobject_ptr<JSCContext> context(webkit_frame_get_js_context(frame));
  const gsize count = g_variant_n_children(deliveries);
  for (gsize i = 0; i < count; ++i) {
    // A variadic call takes plain pointers, not out_ptr's.
    GVariant* raw_path = nullptr;
    const gchar* text = nullptr;
    g_variant_get_child(deliveries, i, "(@as&s)", &raw_path, &text);
    const quorvin::gvariant_ptr path(raw_path);
    if (g_variant_n_children(path.get()) == 0) {
      quorvin::gobject_ptr<JSCValue> result(jsc_context_evaluate(context.get(), text, -1));
    } else {
      call_function(context.get(), path.get(), text);
    }
    // Each delivery stands alone: what one throws is dropped here, as the
    // engine drops what an evaluated script throws.
    jsc_context_clear_exception(context.get());
  }
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, quorvin::page_messages::kDeliver) == 0) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(quorvin::page_messages::kDeliveriesType))) {
      deliver_in_main_frame(page, parameters);
    }
    return TRUE;
  }
  if (g_strcmp0(name, quorvin::page_messages::kCaughtUp) == 0) {
    webkit_user_message_send_reply(message, webkit_user_message_new(quorvin::page_messages::kCaughtUp, nullptr));
    return TRUE;
  }
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
