// The floor of the bridge's round trip: a bare window set up as the shell sets up its main
// window (ephemeral web context with the sandbox, the page from the same custom scheme, a
// reply-capable script message handler, the same view settings), whose handler answers
// every message at once with undefined and looks at nothing. bench/most.sh runs it beside
// the app on the same page (bench/most-stranka).
//
//   most_bench STRANKA.html
//
// Runs until it is killed. Needs a display (xvfb-run).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string stranka;

void na_poziadavku(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(stranka.data(), static_cast<gssize>(stranka.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(stranka.size()), "text/html");
  g_object_unref(stream);
}

gboolean na_spravu(WebKitUserContentManager*, JSCValue* hodnota, WebKitScriptMessageReply* odpoved, gpointer) {
  JSCValue* nic = jsc_value_new_undefined(jsc_value_get_context(hodnota));
  webkit_script_message_reply_return_value(odpoved, nic);
  g_object_unref(nic);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s STRANKA.html\n", argv[0]);
    return 2;
  }
  std::ifstream subor(argv[1], std::ios::binary);
  stranka.assign(std::istreambuf_iterator<char>(subor), {});
  if (stranka.empty()) {
    std::fprintf(stderr, "%s: prázdna alebo nečitateľná\n", argv[1]);
    return 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) return 1;

  WebKitWebContext* kontext = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(kontext, TRUE);
  webkit_web_context_register_uri_scheme(kontext, "tarvel", na_poziadavku, nullptr, nullptr);
  auto* bezpecnost = webkit_web_context_get_security_manager(kontext);
  webkit_security_manager_register_uri_scheme_as_secure(bezpecnost, "tarvel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(bezpecnost, "tarvel");

  WebKitUserContentManager* obsah = webkit_user_content_manager_new();
  g_signal_connect(obsah, "script-message-with-reply-received::tarvel", G_CALLBACK(na_spravu), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(obsah, "tarvel", nullptr);

  WebKitSettings* nastavenia = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(nastavenia, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(nastavenia, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(nastavenia, FALSE);

  auto* pohlad = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", kontext,
                                              "user-content-manager", obsah, "settings", nastavenia, nullptr));
  g_object_unref(nastavenia);
  GtkWidget* okno = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(okno), 760, 720);
  gtk_container_add(GTK_CONTAINER(okno), GTK_WIDGET(pohlad));
  g_signal_connect(okno, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(pohlad, "tarvel://app/index.html");
  gtk_widget_show_all(okno);
  gtk_main();
  return 0;
}
