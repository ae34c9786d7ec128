// The shell's extension in the web process. The shell hands scripts to the
// page through it (page messages) rather than through the web view's
// evaluate call: that call sends each result back and makes the UI process
// start a script engine of its own to hold it, a cost paid by every window
// for values the shell never reads.
//
// Web process, main thread: WebKit calls everything here on the thread that
// runs the page.
#include <webkit2/webkit-web-extension.h>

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

void run_in_main_frame(WebKitWebPage* page, GVariant* scripts) {
  WebKitFrame* frame = main_frame_of(page);
  if (!frame) return;
  quorvin::gobject_ptr<JSCContext> context(webkit_frame_get_js_context(frame));
  GVariantIter iter;
  g_variant_iter_init(&iter, scripts);
  while (quorvin::gvariant_ptr item{g_variant_iter_next_value(&iter)}) {
    gsize length = 0;
    const gchar* script = g_variant_get_string(item.get(), &length);
    quorvin::gobject_ptr<JSCValue> result(jsc_context_evaluate(context.get(), script, static_cast<gssize>(length)));
    // Each script stands alone: what one throws is dropped here, as the
    // engine drops what an evaluated script throws.
    jsc_context_clear_exception(context.get());
  }
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, quorvin::page_messages::kRunScripts) == 0) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING_ARRAY)) {
      run_in_main_frame(page, parameters);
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
