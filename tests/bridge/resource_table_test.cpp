#include "bridge/resource_table.h"

#include <gtest/gtest.h>

#include "support/headless_app.h"

namespace quorvin {
namespace {

TEST(ResourceTable, IdsFromACounterAndTypedLookup) {
  ResourceTable table;
  auto first = table.add(std::make_shared<std::string>("record"));
  auto second = table.add(std::make_shared<std::vector<int>>(3, 7));
  EXPECT_NE(first, second);
  ASSERT_TRUE(table.get<std::string>(first));
  EXPECT_EQ(*table.get<std::string>(first), "record");
  // The wrong type or an unknown id finds nothing.
  EXPECT_FALSE(table.get<std::string>(second));
  EXPECT_FALSE(table.get<std::string>(second + 100));
  EXPECT_TRUE(table.close(first));
  EXPECT_FALSE(table.close(first));
  EXPECT_FALSE(table.get<std::string>(first));
  // Ids are not reused after a close.
  EXPECT_NE(table.add(std::make_shared<std::string>("again")), first);
}

TEST(ResourceTable, OneTablePerWebViewEmptiedWhenItsWindowGoes) {
  std::weak_ptr<std::string> held;
  std::shared_ptr<ResourceTable> main_table;
  auto run = testing::HeadlessApp::run([&](const AppHandle& app) {
    main_table = resource_table_of(*app, "main");
    ASSERT_TRUE(main_table);
    EXPECT_EQ(resource_table_of(*app, "main"), main_table);
    EXPECT_EQ(resource_table_of(*app, "nowhere"), nullptr);
    auto resource = std::make_shared<std::string>("package");
    held = resource;
    main_table->add(std::move(resource));
    app->find_window("main")->close();
  });
  // "main" has gone; the next lookup finds no window and empties the table
  // it had.
  EXPECT_EQ(resource_table_of(*run.app, "main"), nullptr);
  EXPECT_EQ(main_table->size(), 0u);
  EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace quorvin
