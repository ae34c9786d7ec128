// The shell's extension in the web process. The shell hands scripts to the
// page through it (page messages) rather than through the web view's
// evaluate call: that call sends each result back and makes the UI process
// start a script engine of its own to hold it, a cost paid by every window
// for values the shell never reads.
//
// Web process, main thread: WebKit calls everything here on the thread that
// runs the page.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "shell/glib_ptr.h"
#include "shell/gtk/page_extension/call_each.h"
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

// The call-each function of the document the main frame shows, made once
// per document. Kept on the page and dropped when the frame's window
// object is replaced, so that it never holds a document the page has left.
struct DocumentHelpers {
  quorvin::gobject_ptr<JSCContext> context;
  quorvin::gobject_ptr<JSCValue> call_each;
};

constexpr const char* kHelpersKey = "quorvin-document-helpers";

DocumentHelpers& helpers_of(WebKitWebPage* page) {
  auto* helpers = static_cast<DocumentHelpers*>(g_object_get_data(G_OBJECT(page), kHelpersKey));
  if (!helpers) {
    helpers = new DocumentHelpers();
    g_object_set_data_full(G_OBJECT(page), kHelpersKey, helpers,
                           [](gpointer data) { delete static_cast<DocumentHelpers*>(data); });
  }
  return *helpers;
}

JSCValue* call_each_function(WebKitWebPage* page, JSCContext* context) {
  DocumentHelpers& helpers = helpers_of(page);
  if (helpers.context.get() != context || !helpers.call_each) {
    helpers.context = quorvin::retain(context);
    helpers.call_each = quorvin::gobject_ptr<JSCValue>(jsc_context_evaluate(context, quorvin::kCallEachSource, -1));
    jsc_context_clear_exception(context);
    if (helpers.call_each && !jsc_value_is_function(helpers.call_each.get())) helpers.call_each.reset();
  }
  return helpers.call_each.get();
}

// The JSON array of argument lists for the calls of one delivery: their
// texts joined into one, parsed once. Should one of them not be JSON, each
// is parsed on its own and only the ones that parse are kept, so a bad
// call costs none of the others.
quorvin::gobject_ptr<JSCValue> argument_lists(JSCContext* context, GVariant* texts) {
  const gsize count = g_variant_n_children(texts);
  std::string joined = "[";
  for (gsize i = 0; i < count; ++i) {
    const gchar* text = nullptr;
    g_variant_get_child(texts, i, "&s", &text);
    if (i > 0) joined += ',';
    joined += text;
  }
  joined += ']';
  quorvin::gobject_ptr<JSCValue> lists(jsc_value_new_from_json(context, joined.c_str()));
  jsc_context_clear_exception(context);
  if (lists && jsc_value_is_array(lists.get())) {
    quorvin::gobject_ptr<JSCValue> length(jsc_value_object_get_property(lists.get(), "length"));
    if (static_cast<gsize>(jsc_value_to_int32(length.get())) == count) return lists;
  }
  lists = quorvin::gobject_ptr<JSCValue>(jsc_value_new_array(context, G_TYPE_NONE));
  guint kept = 0;
  for (gsize i = 0; i < count; ++i) {
    const gchar* text = nullptr;
    g_variant_get_child(texts, i, "&s", &text);
    quorvin::gobject_ptr<JSCValue> list(jsc_value_new_from_json(context, text));
    jsc_context_clear_exception(context);
    if (list && jsc_value_is_array(list.get())) jsc_value_object_set_property_at_index(lists.get(), kept++, list.get());
  }
  return lists;
}

// Calls the function at `path` from the global object once for each JSON
// array of arguments in `texts`, the arguments parsed as data: nothing of
// them runs as script.
void call_function(WebKitWebPage* page, JSCContext* context, GVariant* path, GVariant* texts) {
  const gsize steps = g_variant_n_children(path);
  quorvin::gobject_ptr<JSCValue> target(jsc_context_get_global_object(context));
  for (gsize i = 0; i + 1 < steps && target && jsc_value_is_object(target.get()); ++i) {
    const gchar* name = nullptr;
    g_variant_get_child(path, i, "&s", &name);
    target = quorvin::gobject_ptr<JSCValue>(jsc_value_object_get_property(target.get(), name));
  }
  if (!target || !jsc_value_is_object(target.get())) return;
  JSCValue* call_each = call_each_function(page, context);
  if (!call_each) return;
  const gchar* method = nullptr;
  g_variant_get_child(path, steps - 1, "&s", &method);
  const quorvin::gobject_ptr<JSCValue> lists = argument_lists(context, texts);
  quorvin::gobject_ptr<JSCValue> result(jsc_value_function_call(call_each, JSC_TYPE_VALUE, target.get(), G_TYPE_STRING,
                                                                method, JSC_TYPE_VALUE, lists.get(), G_TYPE_NONE));
}

void deliver_in_main_frame(WebKitWebPage* page, GVariant* deliveries) {
  WebKitFrame* frame = main_frame_of(page);
  if (!frame) return;
  quorvin::gobject_ptr<JSCContext> context(webkit_frame_get_js_context(frame));
  const gsize count = g_variant_n_children(deliveries);
  for (gsize i = 0; i < count; ++i) {
    // A variadic call takes plain pointers, not out_ptr's.
    GVariant* raw_path = nullptr;
    GVariant* raw_texts = nullptr;
    g_variant_get_child(deliveries, i, "(@as@as)", &raw_path, &raw_texts);
    const quorvin::gvariant_ptr path(raw_path);
    const quorvin::gvariant_ptr texts(raw_texts);
    if (g_variant_n_children(path.get()) == 0) {
      for (gsize j = 0; j < g_variant_n_children(texts.get()); ++j) {
        const gchar* script = nullptr;
        g_variant_get_child(texts.get(), j, "&s", &script);
        quorvin::gobject_ptr<JSCValue> result(jsc_context_evaluate(context.get(), script, -1));
        // Each script stands alone: what one throws is dropped here, as the
        // engine drops what an evaluated script throws.
        jsc_context_clear_exception(context.get());
      }
    } else {
      call_function(page, context.get(), path.get(), texts.get());
      jsc_context_clear_exception(context.get());
    }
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

// A new window object in the main frame: the document the helpers were
// made for is gone.
void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (frame != main_frame_of(page)) return;
  auto* helpers = static_cast<DocumentHelpers*>(g_object_get_data(G_OBJECT(page), kHelpersKey));
  if (helpers) *helpers = DocumentHelpers();
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
