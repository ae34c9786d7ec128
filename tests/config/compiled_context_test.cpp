/*
 * Builds the compiled context and checks the values it carries: product and package data, the
 * icon, the asset table and the plugin sections. Each test builds a context of its own, so none
 * depends on another. The last one builds it through the helper that uses a separate thread, and
 * measures that thread from inside the callback.
 */
#include "config/compiled_context.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include "config/deployer.h"

namespace quorvin {
namespace {

TEST(CompiledContext, HoldsTheShippedValues) {
  auto context = make_compiled_context();
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->config.product_name, "Quorvin");
  EXPECT_EQ(context->config.version, "0.1.11");
  EXPECT_EQ(context->config.identifier, "com.oskvargroup.quorvin");
  EXPECT_FALSE(context->config.executable_name.has_value());
  EXPECT_EQ(context->config.frontend_url, std::string(deployer::kServiceUrl) + "/");
  EXPECT_FALSE(context->config.freeze_prototype);
  EXPECT_FALSE(context->config.global_api);
  EXPECT_EQ(context->config.bridge_pattern, "brownfield");

  EXPECT_EQ(context->package.name, "Quorvin");
  EXPECT_EQ(context->package.authors, "Oskvar Group");
  EXPECT_EQ(context->package.description, "Quorvin desktop wrapper");
  EXPECT_EQ(context->package.package_name, "quorvin");

  EXPECT_EQ(context->icon.width, 32u);
  EXPECT_EQ(context->icon.height, 32u);
  // Four bytes for each pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(context->icon.rgba.size(), 4096u);
}

TEST(CompiledContext, TheAssetTableFindsNothing) {
  auto context = make_compiled_context();
  ASSERT_TRUE(context.ok());
  // Tries the root, a name with and without its leading slash, and an empty path, so that no
  // spelling finds an asset.
  for (const char* path : {"/", "index.html", "/index.html", ""}) {
    EXPECT_FALSE(context->assets.lookup(path).has_value()) << path;
  }
}

TEST(CompiledContext, ShippedPluginSectionsDecode) {
  auto context = make_compiled_context();
  ASSERT_TRUE(context.ok());
  EXPECT_TRUE(context->plugin_section("updater").is_object());
  // A section can be JSON null instead of an object, so code that reads one must accept both.
  EXPECT_TRUE(context->plugin_section("opener").is_null());
  EXPECT_TRUE(context->plugin_section("notification").is_null());
  EXPECT_TRUE(context->plugin_section("deep-link").is_object());
}

TEST(CompiledContext, IsBuiltOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  bool on_other_thread = false;
  const pthread_t caller = pthread_self();
  // The callback writes to locals of this test by reference. That works because the helper hands
  // back the callback's result, so the callback has finished by then.
  auto context = build_context_on_large_stack([&]() -> Result<CompiledContext> {
    pthread_attr_t attributes;
    // Reads the attributes of the running thread, the stack size it really has included. They must
    // be destroyed after use.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    // Thread ids are opaque, so they are compared with pthread_equal and not with an operator.
    on_other_thread = !pthread_equal(caller, pthread_self());
    return make_compiled_context();
  });
  ASSERT_TRUE(context.ok());
  EXPECT_TRUE(on_other_thread);
  EXPECT_EQ(stack_size, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace quorvin
