// The shell's deliveries to a page, in a real web view: through the
// extension in the web process, and through the web view's evaluate call
// when the extension is not there. Runs on a display (ctest e2e label).
#include "shell/gtk/page_script_sender.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib_ptr.h"

namespace quorvin {
namespace {

// Runs the main loop until `done` or ten seconds have passed.
bool spin_until(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + gint64{10} * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

class PageDeliveries : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    context_ = gobject_ptr<WebKitWebContext>(webkit_web_context_new());
    if (GetParam()) {
      const auto directory = page_extension_directory();
      ASSERT_TRUE(directory) << "the build has no page extension module";
      use_page_extension(context_.get(), *directory);
    }
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    bool loaded = false;
    const gulong handler =
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                           if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                         }),
                         &loaded);
    webkit_web_view_load_html(view_,
                              "<script>window.seen = []; window.bridge = { inner: { record(...values) { "
                              "if (values[0] === 'throw') throw new Error('a call that fails'); "
                              "seen.push(this === bridge.inner ? values : 'wrong this'); } } };</script>",
                              "https://page.test/");
    ASSERT_TRUE(spin_until([&] { return loaded; })) << "the page did not load";
    g_signal_handler_disconnect(view_, handler);
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
  }

  // What the page recorded, as JSON text, once everything sent has run.
  std::string seen() {
    bool caught_up = false;
    PageScriptSender::of(view_).when_caught_up([&] { caught_up = true; });
    EXPECT_TRUE(spin_until([&] { return caught_up; })) << "the page never caught up";
    std::optional<std::string> text;
    webkit_web_view_evaluate_javascript(
        view_, "JSON.stringify(seen)", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer out) {
          gerror_ptr error;
          gobject_ptr<JSCValue> value(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, out_ptr(error)));
          gchar_ptr json(value ? jsc_value_to_string(value.get()) : g_strdup(error->message));
          *static_cast<std::optional<std::string>*>(out) = json.get();
        },
        &text);
    EXPECT_TRUE(spin_until([&] { return text.has_value(); }));
    return text.value_or("");
  }

  gobject_ptr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_P(PageDeliveries, RunInTheOrderSentEachOnItsOwn) {
  auto& sender = PageScriptSender::of(view_);
  // One turn of the loop: one message through the extension.
  sender.send("seen.push('first');");
  sender.send("throw new Error('a delivery that fails');");
  sender.send(PageCall{{"bridge", "inner", "record"}, {"\"second\"", "{\"n\": 1}"}});
  sender.send(PageCall{{"bridge", "missing", "record"}, {"1"}});
  sender.send(PageCall{{"bridge", "inner", "record"}, {"not json"}});
  sender.send("seen.push('third');");
  EXPECT_EQ(seen(), R"(["first",["second",{"n":1}],"third"])");
  // A later turn comes after.
  sender.send(PageCall{{"bridge", "inner", "record"}, {}});
  EXPECT_EQ(seen(), R"(["first",["second",{"n":1}],"third",[]])");
}

TEST_P(PageDeliveries, CallsInARowToOneFunctionEachStandAlone) {
  // The extension takes these in one go; each is still a call of its own.
  auto& sender = PageScriptSender::of(view_);
  const std::vector<std::string> record = {"bridge", "inner", "record"};
  sender.send(PageCall{record, {"1"}});
  sender.send(PageCall{record, {"\"throw\""}});
  sender.send(PageCall{record, {"2", "[3]"}});
  sender.send(PageCall{record, {"not json"}});
  sender.send(PageCall{record, {}});
  sender.send(PageCall{record, {"1", "2", "3", "4", "5", "6", "7", "8"}});
  sender.send(PageCall{record, {"4"}});
  EXPECT_EQ(seen(), R"([[1],[2,[3]],[],[1,2,3,4,5,6,7,8],[4]])");
}

TEST_P(PageDeliveries, CallsReachNoFunctionThePageReplaced) {
  auto& sender = PageScriptSender::of(view_);
  // What page code may replace to see the arguments of a call on their
  // way: each records that it ran.
  sender.send(
      "window.hooked = [];"
      "const apply = Reflect.apply, push = Array.prototype.push;"
      "const targets = [[Array.prototype, Symbol.iterator], [Function.prototype, 'apply'],"
      "    [Function.prototype, 'call'], [Reflect, 'apply'], [Array.prototype, 'at']];"
      "for (let i = 0; i < targets.length; i += 1) {"
      "  const owner = targets[i][0], name = targets[i][1], original = owner[name];"
      "  owner[name] = function () { apply(push, hooked, [String(name)]); return apply(original, this, arguments); };"
      "}");
  const std::vector<std::string> record = {"bridge", "inner", "record"};
  sender.send(PageCall{record, {"\"secret\""}});
  sender.send(PageCall{record, {"1", "2"}});
  EXPECT_EQ(seen(), R"([["secret"],[1,2]])");
  sender.send("seen.push(hooked);");
  EXPECT_EQ(seen(), R"([["secret"],[1,2],[]])");
}

TEST_P(PageDeliveries, TheExtensionHandsArgumentsOverAsData) {
  // A JSON key that a script's object literal would take as the object's
  // prototype is, as data, a key like any other.
  PageScriptSender::of(view_).send(PageCall{{"bridge", "inner", "record"}, {R"({"__proto__": {"polluted": true}})"}});
  EXPECT_EQ(seen(), GetParam() ? R"([[{"__proto__":{"polluted":true}}]])" : "[[{}]]");
}

TEST_P(PageDeliveries, TheWaitEndsWhenTheWebProcessIsGone) {
  webkit_web_view_terminate_web_process(view_);
  bool caught_up = false;
  PageScriptSender::of(view_).send("seen.push('lost');");
  PageScriptSender::of(view_).when_caught_up([&] { caught_up = true; });
  EXPECT_TRUE(spin_until([&] { return caught_up; }));
}

INSTANTIATE_TEST_SUITE_P(Transports, PageDeliveries, testing::Bool(), [](const testing::TestParamInfo<bool>& tested) {
  return tested.param ? "ThroughTheExtension" : "ThroughTheWebView";
});

}  // namespace
}  // namespace quorvin

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
