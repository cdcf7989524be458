#pragma once
// The web-view window shell. Only this header is shared with the rest of the program; the
// toolkit lives behind it (gtk/ for GTK 3 + WebKitGTK), so another backend can sit beside.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zaklad/vysledok.hpp"

namespace shell {

// Member order is kept as written: records reach the page in the order they were built or
// received.
using Json = nlohmann::ordered_json;

struct Size {
  int width = 0;
  int height = 0;
};

struct WindowSpec {
  std::string label;
  std::string title;
  Size size;
  std::optional<Size> min_size;
  // Empty: the embedded page "index.html". Otherwise an external absolute URL.
  std::string url;
  // The command bridge and events. Only the main window may have it: the bridge script
  // carries a per-window token and messages without it are dropped. A window with the
  // bridge shows the embedded page only: every other navigation and every new window it
  // asks for is cancelled, and answers and events reach only that page.
  bool bridge = false;
  // Runs in the main frame at document start, before the page's own scripts.
  std::string init_script;
  // The shell's own file-drop handling: on, the shell takes drops (and ignores them); off,
  // they reach the page as its own drag-and-drop events.
  bool file_drop = true;
  // Called on the main thread before every navigation of ANY frame of the window (an
  // iframe's too: the engine does not say which frame navigates) and before every request
  // for a new window, with the target URL; false cancels it. Never destroy the window from
  // inside the hook.
  std::function<bool(const std::string& url)> navigation;
  // Called on the main thread when the response for the top document's own resource
  // arrives, after any redirects, with its URL; false stops that load and the document
  // shown so far stays. Only the top document is asked (here the engine does say which
  // frame a load belongs to). Unset: every top document is allowed.
  std::function<bool(const std::string& url)> top_document;
};

struct WindowInfo {
  std::uint64_t id = 0;
  std::string label;
  bool has_webview = false;
};

// The answer to one invocation. Answer exactly once, from any thread; a reply dropped
// unanswered rejects, so the page never waits for ever.
class Reply {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void resolve(Json value);
  void reject(std::string message);

 private:
  Sink sink_;
};

struct Invocation {
  std::string name;
  Json args;
  Reply reply;
};

struct EmbeddedFile {
  std::string_view path;  // e.g. "index.html"
  std::string_view mime;
  std::span<const unsigned char> bytes;
};

struct AppSpec {
  // Also the program's name on the desktop (X11 WM_CLASS, Wayland app id) and the icon's
  // name in the desktop's icon theme, so that windows, menu entry and icon belong together.
  std::string app_id;
  // The icon as PNG images of several sizes: every window's icon when the icon theme has
  // none named app_id (a copy that was never installed) or has only the hicolor SVG that
  // the install step puts there (the same picture, here without an SVG renderer). Empty:
  // no icon then.
  std::vector<std::span<const unsigned char>> icon;
  WindowSpec main_window;
  std::span<const EmbeddedFile> files;
  // Main thread. Every message of a main-window page that carried the right token.
  std::function<void(Invocation)> on_command;
  // Main thread, once, after the main window exists.
  std::function<void()> on_ready;
  // Let WebKitWebDriver drive the app (test builds only).
  bool automation = false;
  // The program's file, resolved once at startup; restart() starts it. An update renames a
  // new executable over it, and /proc/self/exe would then still name the old, deleted one.
  // Empty: /proc/self/exe.
  std::string executable;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs the main loop until the last window has closed; returns the exit status.
  // Main thread.
  virtual int run() = 0;

  // Any thread; from a worker it waits for the main thread to create the window.
  // Fails when the label is taken or the toolkit refuses.
  virtual tarvel::Vysledok<std::uint64_t> create_window(WindowSpec spec) = 0;
  // Any thread; waits for the main thread. Destroys the window at once, so the label is
  // free when the call returns. False when no such window exists.
  virtual bool destroy_window(std::string_view label) = 0;
  // Any thread; waits for the main thread. Restore if minimised, show, focus.
  virtual bool present_window(std::string_view label) = 0;

  // Any thread; a copy of the current window list.
  virtual std::vector<WindowInfo> windows() const = 0;
  std::optional<WindowInfo> find_window(std::string_view label) const;

  // Any thread. Delivered to every window that has the bridge; failures are ignored.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Any thread; always queued, never run inline.
  virtual void run_on_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  // Main thread. Replaces the process image with a fresh start of the program's file
  // (AppSpec::executable); returns only when that cannot be started, with a short Slovak
  // description ("program /opt/x sa nedá spustiť (súbor neexistuje)").
  virtual tarvel::Vysledok<std::monostate> restart() = 0;

  // Any thread but the main one: it waits for the desktop's answer (a few seconds at most;
  // on the main thread it returns false at once). Shows a desktop notification outside
  // the windows; a later one with the same id replaces it. True only when a notification
  // service of the desktop took it; false without a session bus, without such a service
  // on it, or when the service refused or did not answer.
  virtual bool notify(std::string_view id, std::string_view title, std::string_view body) = 0;
};

// The GTK 3 + WebKitGTK backend. Fails when the toolkit cannot start (no display).
tarvel::Vysledok<std::unique_ptr<Shell>> create_shell(AppSpec spec);

}  // namespace shell
