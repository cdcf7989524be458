/* A Secret Service that never answers, for tests: takes the name org.freedesktop.secrets
 * on the session bus and swallows every method call sent to it, the way a hung keyring
 * daemon or an unlock prompt nobody answers looks to a client. Prints "pripraveny" once
 * it owns the name, then runs until killed. */
#include <gio/gio.h>
#include <stdio.h>

/* GDBus's worker thread, for every message in and out. */
static GDBusMessage *spolkni(GDBusConnection *spojenie, GDBusMessage *sprava, gboolean prichadzajuca,
                             gpointer data) {
  (void)spojenie;
  (void)data;
  if (prichadzajuca && g_dbus_message_get_message_type(sprava) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(sprava);
    return NULL;
  }
  return sprava;
}

int main(void) {
  GError *chyba = NULL;
  GDBusConnection *spojenie = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &chyba);
  if (spojenie == NULL) {
    fprintf(stderr, "pomaly_trezor: %s\n", chyba->message);
    return 1;
  }
  g_dbus_connection_add_filter(spojenie, spolkni, NULL, NULL);
  /* DBUS_NAME_FLAG_DO_NOT_QUEUE: fail rather than wait behind a real keyring. */
  GVariant *odpoved = g_dbus_connection_call_sync(
      spojenie, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      NULL, &chyba);
  if (odpoved == NULL) {
    fprintf(stderr, "pomaly_trezor: %s\n", chyba->message);
    return 1;
  }
  guint32 vysledok = 0;
  g_variant_get(odpoved, "(u)", &vysledok);
  g_variant_unref(odpoved);
  if (vysledok != 1u) { /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */
    fprintf(stderr, "pomaly_trezor: meno org.freedesktop.secrets už niekto má\n");
    return 1;
  }
  printf("pripraveny\n");
  fflush(stdout);
  GMainLoop *slucka = g_main_loop_new(NULL, FALSE);
  g_main_loop_run(slucka);
  return 0;
}
