#include "shell/gtk/notifications.hpp"

#include <memory>
#include <utility>

namespace shell {
namespace {

// A service that has taken its name but does not answer must not hold the caller long.
constexpr int kCallTimeoutMs = 5000;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

// Blocks the calling thread, never the main loop's (see DesktopNotifications::send).
VariantRef call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                const char* method, GVariant* args, const GVariantType* reply) {
  GError* error = nullptr;
  VariantRef answer(g_dbus_connection_call_sync(bus, name, path, interface, method, args, reply,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                &error));
  // No service, a refusal, no answer in time: the caller needs only that it was not taken.
  g_clear_error(&error);
  return answer;
}

}  // namespace

bool DesktopNotifications::send(GDBusConnection* bus, std::string_view id, std::string_view title,
                                std::string_view body) {
  const std::string id_text(id), title_text(title), body_text(body);
  // The desktop's own service first, as GIO itself uses it outside a sandbox; inside one
  // only the portal may be reachable.
  return send_to_service(bus, id_text, title_text, body_text) ||
         send_to_portal(bus, id_text, title_text, body_text);
}

bool DesktopNotifications::send_to_service(GDBusConnection* bus, const std::string& id,
                                           const std::string& title, const std::string& body) {
  std::uint32_t replaces = 0;
  {
    std::lock_guard lock(mutex_);
    if (auto it = shown_.find(id); it != shown_.end()) replaces = it->second;
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Ties the notification to the menu entry, and so to its name and icon.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id_.c_str()));
  const gchar* app_name = g_get_application_name();
  GVariant* args =
      g_variant_new("(susssasa{sv}i)", app_name != nullptr ? app_name : app_id_.c_str(), replaces,
                    "", title.c_str(), body.c_str(), nullptr, &hints, -1);
  VariantRef answer = call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"));
  if (!answer) return false;
  std::uint32_t number = 0;
  g_variant_get(answer.get(), "(u)", &number);
  std::lock_guard lock(mutex_);
  shown_[id] = number;
  return true;
}

bool DesktopNotifications::send_to_portal(GDBusConnection* bus, const std::string& id,
                                          const std::string& title, const std::string& body) {
  GVariantBuilder notification;
  g_variant_builder_init(&notification, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&notification, "{sv}", "title", g_variant_new_string(title.c_str()));
  g_variant_builder_add(&notification, "{sv}", "body", g_variant_new_string(body.c_str()));
  // The portal replaces a notification of the same id by itself.
  GVariant* args = g_variant_new("(sa{sv})", id.c_str(), &notification);
  return call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
              "org.freedesktop.portal.Notification", "AddNotification", args,
              G_VARIANT_TYPE("()")) != nullptr;
}

}  // namespace shell
