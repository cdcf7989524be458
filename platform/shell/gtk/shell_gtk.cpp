// GTK 3 + WebKitGTK 4.1 backend of the window shell.
//
// Threading: every GTK and WebKit call happens on the main thread (the one that called
// create_shell and run). Other threads reach it through run_on_main; the window list is
// mirrored under a mutex so any thread can read it without a round trip.
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/notifications.hpp"
#include "shell/languages.hpp"
#include "shell/shell.hpp"
#include "zaklad/json.hpp"
#include "zaklad/nahoda.hpp"

namespace shell {
namespace {

constexpr const char* kScheme = "tarvel";
constexpr const char* kPageUrl = "tarvel://app/index.html";
// Everything of our own page lives below this; bridge windows show nothing else.
constexpr const char* kPagePrefix = "tarvel://app/";
constexpr const char* kHandlerName = "tarvel";

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GChars = std::unique_ptr<gchar, GFreeDeleter>;

// The bridge token: unguessable by frames that share the handler.
std::string random_token() { return tarvel::nahodny_hex(16); }

// Values embedded in scripts: JSON is valid JavaScript. Answers carry whatever a server
// sent, so the writer neither throws on invalid UTF-8 nor recurses.
std::string to_js(const Json& value) { return tarvel::do_textu(value); }

// Whether the icon theme's icon named `name` is a picture of its own rather than the
// hicolor SVG that the install step puts there. Looking it up loads nothing.
bool theme_restyles_icon(const std::string& name) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!gtk_icon_theme_has_icon(theme, name.c_str())) return false;
  // GTK asks the theme for 48 pixels when it makes the window's icon from a scalable one.
  GRef<GtkIconInfo> info(gtk_icon_theme_lookup_icon(theme, name.c_str(), 48, GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!info) return false;
  const gchar* file = gtk_icon_info_get_filename(info.get());
  if (file == nullptr) return true;
  const std::string path(file);
  return path.find("/hicolor/scalable/apps/" + name + ".svg") == std::string::npos;
}

// Every window carries the icon: the icon theme's, when a theme restyles it; else the PNG
// images built into the program (the installed hicolor SVG is the same picture, and
// rendering it would load an SVG renderer of several megabytes into every running copy).
void set_default_icon(const AppSpec& spec) {
  if (theme_restyles_icon(spec.app_id)) {
    gtk_window_set_default_icon_name(spec.app_id.c_str());
    return;
  }
  GList* icons = nullptr;
  // Window managers and task bars pick the nearest size and scale it.
  for (const auto& png : spec.icon) {
    GRef<GInputStream> stream(
        g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr)) {
      icons = g_list_append(icons, pixbuf);
    }
  }
  if (icons) gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

// WebKit takes navigator.language and Accept-Language from the C library's locale ("C"
// under LANG=C.UTF-8) and never reads LANGUAGE; give it the languages GLib resolves from
// the desktop's settings, as every translated program on the desktop uses them.
void set_desktop_languages(WebKitWebContext* context) {
  std::vector<std::string_view> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  const std::vector<std::string> tags = bcp47_languages(names);
  std::vector<const gchar*> list;
  for (const std::string& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

class GtkShell;
struct Window;
bool shows_own_page(const Window* w);

// One call of the page waiting for its answer: WebKit's reply object and the JavaScript
// context its message arrived in (the answer's value is made there). Main thread only:
// WebKit's objects are not thread-safe, and a reply freed unanswered sends its automatic
// answer (undefined, which the bridge script rejects) from the thread that frees it.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitScriptMessageReply* reply;
  GRef<JSCContext> context;
};

struct Window {
  std::uint64_t id = 0;
  std::string label;
  GtkShell* shell = nullptr;
  GtkWidget* toplevel = nullptr;  // owned by GTK until destroyed
  WebKitWebView* view = nullptr;  // child of toplevel
  GRef<WebKitUserContentManager> content;
  std::string token;  // empty: no bridge
  std::function<bool(const std::string&)> navigation;
  std::function<bool(const std::string&)> top_document;
  std::vector<std::pair<gpointer, gulong>> handlers;
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(AppSpec spec)
      : spec_(std::move(spec)),
        main_thread_(std::this_thread::get_id()),
        notifications_(spec_.app_id) {}
  ~GtkShell() override;

  tarvel::Vysledok<bool> init();
  int run() override;
  tarvel::Vysledok<std::uint64_t> create_window(WindowSpec spec) override;
  bool destroy_window(std::string_view label) override;
  bool present_window(std::string_view label) override;
  std::vector<WindowInfo> windows() const override;
  void emit(std::string_view event, const Json& payload) override;
  void run_on_main(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  tarvel::Vysledok<std::monostate> restart() override;

 private:
  template <class F>
  auto on_main_and_wait(F f) -> decltype(f());

  tarvel::Vysledok<std::uint64_t> create_on_main(WindowSpec spec);
  tarvel::Vysledok<std::unique_ptr<Window>> new_view(WindowSpec& spec);
  tarvel::Vysledok<std::uint64_t> show(std::unique_ptr<Window> w, const WindowSpec& spec);
  void forget(Window* w);
  void publish_list();
  Window* find(std::string_view label);
  Window* find(std::uint64_t id);
  void answer(std::uint64_t window_id, std::shared_ptr<PendingReply> pending, bool ok, const Json& value);

  static void on_activate(GtkApplication*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer window);
  static void on_close(WebKitWebView*, gpointer window);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer window);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer window);
  static void on_scheme_request(WebKitURISchemeRequest*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  AppSpec spec_;
  std::thread::id main_thread_;
  GRef<GtkApplication> app_;
  GRef<WebKitWebContext> context_;
  bool automation_views_ = false;
  bool automation_gave_main_ = false;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Window>> windows_;  // main thread only
  std::uint64_t main_window_id_ = 0;
  // The main window's view, made and loading before the main loop runs, until activation
  // puts it into its window; and what its page asked meanwhile, answered after on_ready.
  std::unique_ptr<Window> early_main_;
  WindowSpec early_main_spec_;
  bool ready_ = false;
  std::vector<Invocation> early_calls_;

  mutable std::mutex list_mutex_;
  std::vector<WindowInfo> list_;  // mirror of windows_, any thread

 public:
  bool notify(std::string_view id, std::string_view title, std::string_view body) override;

 private:
  DesktopNotifications notifications_;
};

// Main thread. The window's own check of a response, when it is the top document's own
// resource: WebKit says the frame here, unlike before a navigation.
bool top_document_allowed(const Window* w, WebKitResponsePolicyDecision* decision) {
  if (!w->top_document || !webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    return true;
  }
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const gchar* uri = response != nullptr ? webkit_uri_response_get_uri(response) : nullptr;
  return uri != nullptr && w->top_document(uri);
}

// Main thread. Whether the window's top document is our embedded page.
bool shows_own_page(const Window* w) {
  const gchar* shown = webkit_web_view_get_uri(w->view);
  return shown != nullptr && g_str_has_prefix(shown, kPagePrefix);
}

GtkShell::~GtkShell() {
  for (auto& [id, w] : windows_) {
    for (auto [obj, h] : w->handlers) g_signal_handler_disconnect(obj, h);
  }
  if (early_main_) {
    for (auto [obj, h] : early_main_->handlers) g_signal_handler_disconnect(obj, h);
  }
}

tarvel::Vysledok<bool> GtkShell::init() {
  // The desktop ties windows to the menu entry named like the application id: Wayland by
  // the app id GTK takes from the program name, X11 by WM_CLASS (both parts, as the entry's
  // StartupWMClass may be matched against either). Starting GTK derives the class from the
  // name, capitalised: set it again afterwards.
  g_set_prgname(spec_.app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return tarvel::Chyba{"GTK sa nedá spustiť (chýba displej?)"};
  }
  gdk_set_program_class(spec_.app_id.c_str());
  app_.reset(gtk_application_new(spec_.app_id.c_str(), G_APPLICATION_NON_UNIQUE));
  if (!app_) return tarvel::Chyba{"GtkApplication sa nevytvorila"};
  g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);

  // Ephemeral: the instance's and the viewer's cookies, local storage, IndexedDB and cache
  // live in memory only and go with the process. A sign-out then leaves nothing of the
  // technician's web session on disk, and no second data directory exists beside ours.
  context_.reset(webkit_web_context_new_ephemeral());
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  set_desktop_languages(context_.get());
  // No window of ours saves files: a page (a viewer's link with "download", a file the
  // engine cannot show) would otherwise write into the user's folders without asking.
  g_signal_connect(context_.get(), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  webkit_web_context_register_uri_scheme(context_.get(), kScheme, on_scheme_request, this, nullptr);
  // In-app content: a secure context (so page APIs behave as on https) that nobody
  // else may embed.
  auto* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (spec_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    // Views invisible to the driver unless created as automation-controlled; only do so
    // when a driver can actually attach.
    automation_views_ = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  }

  // The main window's page starts loading now: the engine launches its network and web
  // processes while the application registers and the main loop starts. The window
  // itself comes at activation.
  early_main_spec_ = spec_.main_window;
  early_main_spec_.url.clear();
  early_main_spec_.bridge = true;
  if (auto view = new_view(early_main_spec_)) early_main_ = std::move(*view);
  set_default_icon(spec_);
  return true;
}

int GtkShell::run() {
  int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
  return status;
}

void GtkShell::on_activate(GtkApplication*, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  tarvel::Vysledok<std::uint64_t> created = tarvel::Chyba{"hlavné okno chýba"};
  if (self->early_main_) {
    created = self->show(std::move(self->early_main_), self->early_main_spec_);
  } else {
    WindowSpec main = self->spec_.main_window;
    main.url.clear();
    main.bridge = true;
    created = self->create_on_main(std::move(main));
  }
  if (!created) {
    std::fprintf(stderr, "%s\n", created.chyba().c_str());
    g_application_quit(G_APPLICATION(self->app_.get()));
    return;
  }
  self->main_window_id_ = *created;
  if (self->spec_.on_ready) self->spec_.on_ready();
  self->ready_ = true;
  // Calls of a page that was quicker than the start-up, in the order it made them.
  auto early = std::move(self->early_calls_);
  for (auto& call : early) {
    if (self->spec_.on_command) self->spec_.on_command(std::move(call));
  }
}

template <class F>
auto GtkShell::on_main_and_wait(F f) -> decltype(f()) {
  if (on_main_thread()) return f();
  using R = decltype(f());
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  run_on_main([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
  return future.get();
}

bool GtkShell::notify(std::string_view id, std::string_view title, std::string_view body) {
  // Whether the desktop took it is known only from its notification service's answer, a
  // wait the main loop must never make.
  assert(!on_main_thread() && "a desktop notification is sent from the main thread");
  if (on_main_thread()) return false;
  // The application's own connection, made when it registered on the session bus; none
  // without a bus.
  GRef<GDBusConnection> bus(on_main_and_wait([this]() -> GDBusConnection* {
    GApplication* app = G_APPLICATION(app_.get());
    if (!g_application_get_is_registered(app)) return nullptr;
    GDBusConnection* connection = g_application_get_dbus_connection(app);
    return connection != nullptr ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr;
  }));
  if (!bus) return false;
  return notifications_.send(bus.get(), id, title, body);
}

tarvel::Vysledok<std::uint64_t> GtkShell::create_window(WindowSpec spec) {
  return on_main_and_wait([this, spec = std::move(spec)]() mutable { return create_on_main(std::move(spec)); });
}

tarvel::Vysledok<std::uint64_t> GtkShell::create_on_main(WindowSpec spec) {
  g_assert(on_main_thread());
  if (spec.label.empty()) return tarvel::Chyba{"okno potrebuje označenie"};
  if (find(spec.label)) return tarvel::Chyba{"okno s označením " + spec.label + " už existuje"};
  auto w = new_view(spec);
  if (!w) return std::move(w).vezmi_chybu();
  return show(std::move(*w), spec);
}

// Main thread. A window's web view, loading its page already: the engine starts its
// processes now, before the window is on screen.
tarvel::Vysledok<std::unique_ptr<Window>> GtkShell::new_view(WindowSpec& spec) {
  auto w = std::make_unique<Window>();
  w->id = next_id_++;
  w->label = spec.label;
  w->shell = this;
  w->navigation = std::move(spec.navigation);
  w->top_document = std::move(spec.top_document);
  w->content.reset(webkit_user_content_manager_new());

  if (spec.bridge) {
    w->token = random_token();
    // The reply-capable handler answers the page's own promise: one crossing back per call,
    // with no script to compile in the page and no trip through the main loop for the
    // commands that answer at once.
    gulong h = g_signal_connect(w->content.get(), "script-message-with-reply-received::tarvel",
                                G_CALLBACK(on_script_message), w.get());
    w->handlers.emplace_back(w->content.get(), h);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(),
                                                                                kHandlerName, nullptr)) {
      return tarvel::Chyba{"most sa nedá zaregistrovať"};
    }
    auto script = bridge_script(w->token);
    auto* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  if (!spec.init_script.empty()) {
    auto* user_script = webkit_user_script_new(
        spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content.get(), user_script);
    webkit_user_script_unref(user_script);
  }

  auto* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, spec_.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
      w->content.get(), "settings", settings, "is-controlled-by-automation",
      automation_views_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  w->view = view;
  w->handlers.emplace_back(view, g_signal_connect(view, "decide-policy",
                                                  G_CALLBACK(on_decide_policy), w.get()));
  w->handlers.emplace_back(view, g_signal_connect(view, "close", G_CALLBACK(on_close), w.get()));
  webkit_web_view_load_uri(view, spec.url.empty() ? kPageUrl : spec.url.c_str());
  return w;
}

// Main thread. Puts the view into a window of its own, shows it and lists it.
tarvel::Vysledok<std::uint64_t> GtkShell::show(std::unique_ptr<Window> w, const WindowSpec& spec) {
  WebKitWebView* view = w->view;
  GtkWidget* toplevel = gtk_application_window_new(app_.get());
  w->toplevel = toplevel;
  gtk_window_set_title(GTK_WINDOW(toplevel), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(toplevel), spec.size.width, spec.size.height);
  if (spec.min_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view), spec.min_size->width, spec.min_size->height);
  }
  gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
  // The shell takes file drops for itself and has no use for them: without this, a file
  // dropped on the page replaces it. With the shell's handling off, drops reach the page as
  // ordinary drag-and-drop events.
  if (spec.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));

  w->handlers.emplace_back(toplevel, g_signal_connect(toplevel, "destroy",
                                                      G_CALLBACK(on_destroy), w.get()));

  gtk_widget_show_all(toplevel);
  gtk_window_present(GTK_WINDOW(toplevel));

  std::uint64_t id = w->id;
  windows_.emplace(id, std::move(w));
  publish_list();
  return id;
}

void GtkShell::on_destroy(GtkWidget*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->shell->forget(w);
}

// The page (or a driver) asked to close its window: close it as the title-bar button
// would, but not from inside the view's own signal.
void GtkShell::on_close(WebKitWebView*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  GtkShell* self = w->shell;
  std::uint64_t id = w->id;
  self->run_on_main([self, id] {
    Window* still = self->find(id);
    if (still && still->toplevel) gtk_widget_destroy(still->toplevel);
  });
}

void GtkShell::forget(Window* w) {
  // Disconnect handlers to avoid callbacks invoked during destruction.
  for (auto [obj, h] : w->handlers) g_signal_handler_disconnect(obj, h);
  w->handlers.clear();
  windows_.erase(w->id);  // w is gone from here on
  publish_list();
}

bool GtkShell::destroy_window(std::string_view label) {
  return on_main_and_wait([this, label = std::string(label)] {
    Window* w = find(label);
    if (!w) return false;
    GtkWidget* toplevel = w->toplevel;
    // The destroy handler forgets the window synchronously, so the label is free at once.
    gtk_widget_destroy(toplevel);
    return true;
  });
}

bool GtkShell::present_window(std::string_view label) {
  return on_main_and_wait([this, label = std::string(label)] {
    Window* w = find(label);
    if (!w) return false;
    gtk_window_deiconify(GTK_WINDOW(w->toplevel));
    gtk_widget_show(w->toplevel);
    gtk_window_present(GTK_WINDOW(w->toplevel));
    return true;
  });
}

std::vector<WindowInfo> GtkShell::windows() const {
  std::lock_guard lock(list_mutex_);
  return list_;
}

void GtkShell::publish_list() {
  std::vector<WindowInfo> list;
  for (auto& [id, w] : windows_) list.push_back({id, w->label, w->view != nullptr});
  std::lock_guard lock(list_mutex_);
  list_ = std::move(list);
}

Window* GtkShell::find(std::string_view label) {
  for (auto& [id, w] : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

Window* GtkShell::find(std::uint64_t id) {
  auto it = windows_.find(id);
  if (it != windows_.end()) return it->second.get();
  return early_main_ && early_main_->id == id ? early_main_.get() : nullptr;
}

void GtkShell::emit(std::string_view event, const Json& payload) {
  std::string script = "window.bridge&&window.bridge.__udalost(" + to_js(Json(std::string(event))) +
                       "," + to_js(payload) + ")";
  auto deliver = [this, script = std::move(script)] {
    for (auto& [id, w] : windows_) {
      if (w->token.empty() || !shows_own_page(w.get())) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  };
  // On the main thread at once: an event a command emits then reaches the page before the
  // command's answer, which goes out when the command returns.
  if (on_main_thread()) {
    deliver();
  } else {
    run_on_main(std::move(deliver));
  }
}

// Any thread; the answer itself goes out on the main thread, in the order of the calls to
// this function from any one thread.
void GtkShell::answer(std::uint64_t window_id, std::shared_ptr<PendingReply> pending, bool ok,
                      const Json& value) {
  std::string text = (ok ? "1" : "0") + to_js(value);
  auto deliver = [this, window_id, pending = std::move(pending), text = std::move(text)] {
    // The window may be gone by the time a worker answers, or show something else: the
    // answer is for our page only. Dropped here, the reply answers undefined when freed,
    // and the bridge rejects the call.
    Window* w = find(window_id);
    if (!w || !shows_own_page(w)) return;
    GRef<JSCValue> reply_value(jsc_value_new_string(pending->context.get(), text.c_str()));
    webkit_script_message_reply_return_value(pending->reply, reply_value.get());
  };
  if (on_main_thread()) {
    deliver();
  } else {
    run_on_main(std::move(deliver));
  }
}

void GtkShell::run_on_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer window) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the engine cannot show it would save as a download: refuse it here already. So
    // is a top document the window does not take.
    if (!webkit_response_policy_decision_is_mime_type_supported(
            WEBKIT_RESPONSE_POLICY_DECISION(decision)) ||
        !top_document_allowed(static_cast<Window*>(window),
                              WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* w = static_cast<Window*>(window);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);

  bool allow = true;
  // A window with the bridge shows our own page and nothing else, in no other window.
  if (!w->token.empty()) {
    allow = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(kPagePrefix);
  }
  if (allow && w->navigation) allow = w->navigation(uri);
  if (!allow) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Main thread. Whatever is not a call of our page is left to WebKit's automatic answer
// (undefined) when this returns.
gboolean GtkShell::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer window) {
  auto* w = static_cast<Window*>(window);
  // Only our own document speaks for the window (the bridge script installs nowhere else).
  if (!shows_own_page(w)) return TRUE;
  if (!jsc_value_is_string(value)) return TRUE;
  GChars text(jsc_value_to_string(value));
  auto parsed = tarvel::parsuj_json(text.get());
  if (!parsed || !parsed->is_object()) return TRUE;
  Json& message = *parsed;
  // Frames other than our top document (a cross-origin iframe, say) can reach the same
  // handler; they do not know the token.
  auto token = message.find("token");
  if (token == message.end() || !token->is_string() || *token != w->token) return TRUE;
  auto name = message.find("name");
  auto id = message.find("id");
  if (name == message.end() || !name->is_string() || id == message.end()) return TRUE;
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();

  GtkShell* self = w->shell;
  std::uint64_t window_id = w->id;
  // The sink runs exactly once (an unanswered Reply rejects when destroyed) and hands the
  // reply object on, so that it is always freed on the main thread.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Reply to_page([self, window_id, pending = std::move(pending)](bool ok, Json result) mutable {
    self->answer(window_id, std::move(pending), ok, result);
  });
  Invocation call{name->get<std::string>(), std::move(args), std::move(to_page)};
  if (!self->ready_) {
    self->early_calls_.push_back(std::move(call));
  } else if (self->spec_.on_command) {
    self->spec_.on_command(std::move(call));
  }
  return TRUE;
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  std::string path = webkit_uri_scheme_request_get_path(request);
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  for (const auto& file : self->spec_.files) {
    if (file.path != path) continue;
    GInputStream* stream = g_memory_input_stream_new_from_data(file.bytes.data(),
                                                               static_cast<gssize>(file.bytes.size()), nullptr);
    std::string mime(file.mime);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(file.bytes.size()), mime.c_str());
    g_object_unref(stream);
    return;
  }
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no embedded file %s", path.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "tarvel-rivivod");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  // The driver's first browsing context is our main window; it may not open others.
  if (self->automation_gave_main_) return nullptr;
  Window* main = self->find(self->main_window_id_);
  if (!main) return nullptr;
  self->automation_gave_main_ = true;
  return main->view;
}

tarvel::Vysledok<std::monostate> GtkShell::restart() {
  g_assert(on_main_thread());
  std::string path = spec_.executable.empty() ? std::string("/proc/self/exe") : spec_.executable;
  char* argv[] = {path.data(), nullptr};
  execv(path.c_str(), argv);
  const int error = errno;
  std::string reason;
  switch (error) {
    case ENOENT: reason = "súbor neexistuje"; break;
    case EACCES: reason = "prístup zamietnutý"; break;
    case ENOEXEC: reason = "nie je spustiteľný program"; break;
    case ETXTBSY: reason = "súbor sa práve zapisuje"; break;
    case ENOMEM: reason = "nedostatok pamäte"; break;
    default: reason = std::strerror(error); break;
  }
  return tarvel::Chyba{"program " + path + " sa nedá spustiť (" + reason + ")"};
}

// After a restart by execv the old image's web processes are still our children; reap
// exactly those (a blanket waitpid(-1) would steal the statuses GLib waits for).
void reap_inherited_children() {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream children(task.path() / "children");
    pid_t pid;
    while (children >> pid) {
      g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
    }
  }
}

}  // namespace

tarvel::Vysledok<std::unique_ptr<Shell>> create_shell(AppSpec spec) {
  reap_inherited_children();
  auto shell = std::make_unique<GtkShell>(std::move(spec));
  auto ok = shell->init();
  if (!ok) return std::move(ok).vezmi_chybu();
  return std::unique_ptr<Shell>(std::move(shell));
}

}  // namespace shell
