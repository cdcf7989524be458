// The token in the Secret Service (gnome-keyring, KWallet, KeePassXC...) through
// libsecret. One item per data directory: schema "<application identifier>.token",
// attribute "priecinok" = the absolute path of the data directory.
#include <libsecret/secret.h>

#include <cassert>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>

#include "settings/nastavenia.hpp"
#include "zaklad/konfiguracia.hpp"
#include "zaklad/strazca.hpp"

namespace tarvel::nastavenia {
namespace {

struct UvolniChybu {
  void operator()(GError* e) const { g_error_free(e); }
};
using GChyba = std::unique_ptr<GError, UvolniChybu>;

struct UvolniObjekt {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using Zrusenie = std::unique_ptr<GCancellable, UvolniObjekt>;

struct UvolniHodnotu {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Hodnota = std::unique_ptr<SecretValue, UvolniHodnotu>;

const SecretSchema* schema() {
  static const std::string meno = std::string(konfiguracia::identifikator) + ".token";
  static const SecretSchema s = [] {
    SecretSchema x{};
    x.name = meno.c_str();
    x.flags = SECRET_SCHEMA_NONE;
    x.attributes[0] = {"priecinok", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return x;
  }();
  return &s;
}

// The attribute value: the same directory named relatively or absolutely must find the
// same item.
std::string kluc(const std::filesystem::path& priecinok) {
  std::error_code chyba;
  auto absolutna = std::filesystem::absolute(priecinok, chyba);
  if (chyba) return priecinok.lexically_normal().string();
  return absolutna.lexically_normal().string();
}

// Cancels `zrusenie` when `limit` passes before the guard is destroyed. libsecret's sync
// calls honour the cancellable from any thread.
Strazca strazca(GCancellable* zrusenie, std::chrono::milliseconds limit) {
  return Strazca(limit, [zrusenie] { g_cancellable_cancel(zrusenie); });
}

// Whether a failure says that nobody provides a Secret Service here: the bus named in the
// environment is not there, or nobody on it owns or can start the service. Everything
// else (a time-out, a locked collection, a dismissed prompt, a service that cannot be
// started) means a store exists and did not do it.
bool ziadna_sluzba(const GChyba& e) {
  if (!e) return false;
  return g_error_matches(e.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(e.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
         g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
         g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT);
}

// Every call may block for its whole limit: never on the thread that runs the window
// shell's event loop, which owns GLib's default main context while it runs.
void nie_na_hlavnom_vlakne() {
  assert(!g_main_context_is_owner(g_main_context_default()) &&
         "the secret store is asked on the main thread");
}

Chyba chyba_z(const GChyba& e) {
  // GLib and D-Bus texts name the service and the failure, never the secret.
  return Chyba{std::string("Trezor tokenov neodpovedal: ") +
               (e && e->message ? e->message : "neznáma chyba")};
}

class LibsecretTrezor final : public TrezorTokenov {
 public:
  explicit LibsecretTrezor(std::chrono::milliseconds limit) : limit_(limit) {}

  // Any thread but the main loop's; blocks the caller for at most about `limit_`.
  Vysledok<std::string> nacitaj(const std::filesystem::path& priecinok) override {
    nie_na_hlavnom_vlakne();
    if (!ma_relacnu_zbernicu()) return bez_zbernice();
    const std::string k = kluc(priecinok);
    Zrusenie zrusenie(g_cancellable_new());
    GError* e = nullptr;
    Hodnota hodnota;
    {
      auto straz = strazca(zrusenie.get(), limit_);
      hodnota.reset(secret_password_lookup_binary_sync(schema(), zrusenie.get(), &e,
                                                       "priecinok", k.c_str(), nullptr));
    }
    GChyba chyba(e);
    if (chyba) return chyba_z(chyba);
    if (!hodnota) return std::string();
    gsize dlzka = 0;
    const gchar* data = secret_value_get(hodnota.get(), &dlzka);
    return std::string(data, dlzka);
  }

  // Any thread but the main loop's; blocks the caller for at most about `limit_`.
  Vysledok<Ulozenie> uloz(const std::filesystem::path& priecinok,
                          std::string_view token) override {
    nie_na_hlavnom_vlakne();
    if (!ma_relacnu_zbernicu()) return Ulozenie::ziadny_trezor;
    const std::string k = kluc(priecinok);
    const std::string popis = std::string(konfiguracia::nazov) + " — prístupový token (" + k + ")";
    Hodnota hodnota(secret_value_new(token.data(), static_cast<gssize>(token.size()),
                                     "text/plain"));
    Zrusenie zrusenie(g_cancellable_new());
    GError* e = nullptr;
    gboolean ok = FALSE;
    {
      auto straz = strazca(zrusenie.get(), limit_);
      ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                             popis.c_str(), hodnota.get(), zrusenie.get(),
                                             &e, "priecinok", k.c_str(), nullptr);
    }
    GChyba chyba(e);
    if (ok) return Ulozenie::v_trezore;
    if (ziadna_sluzba(chyba)) return Ulozenie::ziadny_trezor;
    return chyba_z(chyba);
  }

  // Any thread but the main loop's; blocks the caller for at most about `limit_`.
  Vysledok<Hotovo> zmaz(const std::filesystem::path& priecinok) override {
    nie_na_hlavnom_vlakne();
    if (!ma_relacnu_zbernicu()) return bez_zbernice();
    const std::string k = kluc(priecinok);
    Zrusenie zrusenie(g_cancellable_new());
    GError* e = nullptr;
    {
      auto straz = strazca(zrusenie.get(), limit_);
      // FALSE without an error only says there was nothing to remove.
      (void)secret_password_clear_sync(schema(), zrusenie.get(), &e, "priecinok", k.c_str(),
                                       nullptr);
    }
    GChyba chyba(e);
    if (chyba) return chyba_z(chyba);
    return Hotovo{};
  }

 private:
  // Without a session bus GDBus would try to autolaunch one (dbus-launch needs an X
  // display and may wait); a machine without one has no Secret Service for us anyway.
  static bool ma_relacnu_zbernicu() {
    const char* adresa = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return adresa != nullptr && *adresa != '\0';
  }

  static Chyba bez_zbernice() {
    return Chyba{"Trezor tokenov nie je dostupný: proces nemá relačnú zbernicu D-Bus"};
  }

  std::chrono::milliseconds limit_;
};

}  // namespace

std::unique_ptr<TrezorTokenov> systemovy_trezor(std::chrono::milliseconds limit) {
  return std::make_unique<LibsecretTrezor>(limit);
}

}  // namespace tarvel::nastavenia
