// A channel used from a worker thread: what it sends while the main loop is
// busy reaches the page in one evaluation, in order, and one delivery whose
// page callback throws does not cost the page the deliveries after it.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>

#include "bridge/channel.h"
#include "bridge/document_epochs.h"
#include "event_page_runner.h"
#include "support/dispatch_driver.h"

namespace quorvin {
namespace {

// `plugin:stream|open {onData}` keeps the channel for the test to use.
class OpenPlugin : public Plugin {
 public:
  explicit OpenPlugin(std::optional<Channel>& opened) : opened_(opened) {
    commands_["open"] = [this](const Invocation& call) {
      auto channel = Channel::from_arg(call, "onData");
      if (!channel) return call.reject(channel.error());
      opened_.emplace(std::move(channel).value());
      call.resolve(nullptr);
    };
  }
  std::string name() const override { return "stream"; }
  const CommandTable& commands() const override { return commands_; }

 private:
  std::optional<Channel>& opened_;
  CommandTable commands_;
};

// Runs `scenario` once the main page has opened channel 42 through
// `plugin:stream|open`, which leaves it in `opened`.
void with_open_channel(std::optional<Channel>& opened, const std::function<void(testing::DispatchDriver&)>& scenario) {
  testing::DispatchDriver::Setup setup;
  setup.plugins.push_back(std::make_unique<OpenPlugin>(opened));
  setup.permissions = testing::grant_to_main({"plugin:stream|open"});
  testing::DispatchDriver::run(std::move(setup), [&](testing::DispatchDriver& driver) {
    ASSERT_EQ(driver.call("plugin:stream|open", {{"onData", "__CHANNEL__:42"}}).kind,
              InvokeResponse::Kind::JsonSuccess);
    ASSERT_TRUE(opened.has_value());
    scenario(driver);
  });
}

TEST(ChannelBatch, SendsFromAWorkerInOneTurnRunAsOneEvaluationInOrder) {
  ASSERT_TRUE(testing::node_available()) << "node is needed to run the page side";
  std::optional<Channel> opened;
  std::vector<std::string> scripts;
  with_open_channel(opened, [&](testing::DispatchDriver& driver) {
    const std::size_t before = driver.scripts().size();
    // The main loop is held while this thread sends, so every delivery
    // waits for the same turn.
    std::promise<void> holding, release;
    driver.app()->post([&] {
      holding.set_value();
      release.get_future().wait();
    });
    holding.get_future().wait();
    opened->send("first");
    opened->send(nlohmann::json{{"second", 2}});
    opened->send_raw(Bytes{1, 2, 3});
    opened->close();
    release.set_value();
    driver.settle();
    const auto all = driver.scripts();
    scripts.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  });
  ASSERT_EQ(scripts.size(), 1u);

  // The handler throws after taking each delivery.
  const auto page = testing::run_in_page(scripts, {{42, "channel!throws"}});
  const nlohmann::json expected = {
      {{"handler", "channel!throws"}, {"data", {{"message", "first"}, {"index", 0}}}},
      {{"handler", "channel!throws"}, {"data", {{"message", {{"second", 2}}}, {"index", 1}}}},
      {{"handler", "channel!throws"}, {"data", {{"message", {{"bytes", {1, 2, 3}}}}, {"index", 2}}}},
      {{"handler", "channel!throws"}, {"data", {{"end", true}, {"index", 3}}}},
  };
  EXPECT_EQ(page["received"], expected);
  EXPECT_EQ(page["logged"].size(), 4u) << page["logged"];
}

// Sends that waited for the main loop while the page was replaced are for
// the page that went: the new document must not run them.
TEST(ChannelBatch, DeliveriesWaitingWhenANewDocumentCommitsAreDropped) {
  std::optional<Channel> opened;
  std::size_t delivered = 1;
  with_open_channel(opened, [&](testing::DispatchDriver& driver) {
    const std::size_t before = driver.scripts().size();
    std::promise<void> holding, release;
    driver.app()->post([&] {
      holding.set_value();
      release.get_future().wait();
      // What the page bridge does at a commit, before the waiting sends run.
      DocumentEpochs::instance().advance("main");
    });
    holding.get_future().wait();
    opened->send("first");
    opened->send_raw(Bytes{1, 2, 3});
    release.set_value();
    driver.settle();
    delivered = driver.scripts().size() - before;
    opened.reset();
  });
  EXPECT_EQ(delivered, 0u);
}

}  // namespace
}  // namespace quorvin
