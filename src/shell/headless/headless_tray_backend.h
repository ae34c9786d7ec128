// The headless backend with tray icons that only record what was asked of
// them, for logic tests of the `tray` plugin. Tests also play the host:
// they report pointer events and menu choices as the desktop would.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "shell/headless/headless_backend.h"

namespace quorvin {

// The state a headless tray icon was last given.
struct HeadlessTrayRecord {
  TrayIconOptions state;  // icon, menu, tooltip, title, temp dir, template, left click
  bool visible = true;
  bool removed = false;  // dropped by its owner
  int icon_changes = 0;  // set_icon calls after creation
};

class HeadlessTrayBackend : public HeadlessBackend {
 public:
  struct TrayOptions {
    bool fail_creation = false;
  };
  HeadlessTrayBackend() = default;
  explicit HeadlessTrayBackend(TrayOptions options) : tray_options_(options) {}

  Result<std::unique_ptr<TrayIcon>> create_tray_icon(const TrayIconOptions& options,
                                                     TrayIconCallbacks callbacks) override;

  // Main thread. A copy of the record of the icon `id` (kept after removal).
  std::optional<HeadlessTrayRecord> tray_record(const std::string& id) const;

  // Main thread. The host reports a pointer event on icon `id`, or the
  // choice of item `item_id` in its menu; nothing happens once it is gone.
  void simulate_tray_event(const std::string& id, nlohmann::json event);
  void simulate_tray_menu_choice(const std::string& id, const std::string& item_id);

 private:
  friend class HeadlessTrayIcon;

  TrayOptions tray_options_;
  std::map<std::string, HeadlessTrayRecord> trays_;
  std::map<std::string, TrayIconCallbacks> live_callbacks_;
};

}  // namespace quorvin
