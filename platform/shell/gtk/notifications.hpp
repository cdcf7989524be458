#pragma once
// Desktop notifications, handed over the session bus by the program itself: GIO's own
// sending reports nothing back, so a desktop without a notification service would drop
// them while the caller counts them as shown.
#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

class DesktopNotifications {
 public:
  // `app_id`: the desktop entry the notifications belong to.
  explicit DesktopNotifications(std::string app_id) : app_id_(std::move(app_id)) {}

  // Any thread but the main loop's: waits for the service's answer, up to a few seconds
  // per call. True when a notification service on `bus` took it: the desktop's own
  // (org.freedesktop.Notifications), else the desktop portal's (org.freedesktop.portal.
  // Desktop with its Notification interface). A later one with the same id replaces it.
  bool send(GDBusConnection* bus, std::string_view id, std::string_view title,
            std::string_view body);

 private:
  bool send_to_service(GDBusConnection* bus, const std::string& id, const std::string& title,
                       const std::string& body);
  bool send_to_portal(GDBusConnection* bus, const std::string& id, const std::string& title,
                      const std::string& body);

  std::string app_id_;
  std::mutex mutex_;
  // The service's number of the last notification shown under each id, which the next
  // one with that id replaces.
  std::map<std::string, std::uint32_t, std::less<>> shown_;
};

}  // namespace shell
