/*
 * Keeps two maps by icon id: records, which stay after an icon is destroyed, and callbacks, which
 * go with it. Icon methods write straight into the record, and the simulate methods look up the
 * callbacks and call them directly, without the task queue. No mutex guards the maps; creation,
 * lookup and simulation assert the main thread instead.
 */
#include "shell/headless/headless_tray_backend.h"

#include "shell/main_thread.h"

namespace quorvin {

class HeadlessTrayIcon : public TrayIcon {
 public:
  HeadlessTrayIcon(HeadlessTrayBackend& backend, std::string id) : backend_(backend), id_(std::move(id)) {}

  ~HeadlessTrayIcon() override {
    // The record is only marked, so tests can still read its last state. Dropping the callbacks is
    // what makes later simulated events do nothing.
    record().removed = true;
    backend_.live_callbacks_.erase(id_);
  }

  Result<void> set_icon(const std::optional<Image>& icon) override {
    record().state.icon = icon;
    // Counts a call even when the icon is the same or unset. The icon given at creation is not
    // counted, as that goes into the record directly.
    ++record().icon_changes;
    return success();
  }
  void set_menu(const std::optional<Menu>& menu) override { record().state.menu = menu; }
  void set_tooltip(const std::optional<std::string>& tooltip) override { record().state.tooltip = tooltip; }
  void set_title(const std::optional<std::string>& title) override { record().state.title = title; }
  void set_visible(bool visible) override { record().visible = visible; }
  Result<void> set_temp_dir_path(const std::optional<std::string>& path) override {
    record().state.temp_dir_path = path;
    return success();
  }
  void set_icon_as_template(bool as_template) override { record().state.icon_as_template = as_template; }
  void set_show_menu_on_left_click(bool show) override { record().state.show_menu_on_left_click = show; }

 private:
  // Looked up on each use; the entry is there because create_tray_icon adds it before it makes the
  // icon.
  HeadlessTrayRecord& record() { return backend_.trays_.at(id_); }

  HeadlessTrayBackend& backend_;
  std::string id_;
};

Result<std::unique_ptr<TrayIcon>> HeadlessTrayBackend::create_tray_icon(const TrayIconOptions& options,
                                                                        TrayIconCallbacks callbacks) {
  assert_main_thread();
  if (tray_options_.fail_creation) return fail("no tray on this desktop");
  // Starts visible, not removed and with no icon changes. An id used again gets a fresh record in
  // place of the old one.
  trays_[options.id] = HeadlessTrayRecord{options, true, false, 0};
  live_callbacks_[options.id] = std::move(callbacks);
  return std::unique_ptr<TrayIcon>(std::make_unique<HeadlessTrayIcon>(*this, options.id));
}

std::optional<HeadlessTrayRecord> HeadlessTrayBackend::tray_record(const std::string& id) const {
  assert_main_thread();
  auto found = trays_.find(id);
  if (found == trays_.end()) return std::nullopt;
  return found->second;
}

void HeadlessTrayBackend::simulate_tray_event(const std::string& id, nlohmann::json event) {
  assert_main_thread();
  auto found = live_callbacks_.find(id);
  // Either callback may have been left empty, and calling an empty std::function throws.
  if (found != live_callbacks_.end() && found->second.icon_event) found->second.icon_event(std::move(event));
}

void HeadlessTrayBackend::simulate_tray_menu_choice(const std::string& id, const std::string& item_id) {
  assert_main_thread();
  auto found = live_callbacks_.find(id);
  if (found != live_callbacks_.end() && found->second.menu_item_activated) {
    found->second.menu_item_activated(item_id);
  }
}

}  // namespace quorvin
