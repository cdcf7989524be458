// The offer's desktop notification through the real window shell, on a private session
// bus (spusti_s_trezorom.sh --bez-sluzby) on which nothing runs unless a test starts it:
// the desktop's notification service or the desktop portal, played by the test on a
// connection of its own. The offer counts as notified (upozornene_na) only when one of
// them took the notification.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aktualizacie/aktualizacie.hpp"
#include "aktualizacie/kontrola.hpp"
#include "aktualizacie/stav.hpp"
#include "aktualizacie/zaznamy.hpp"
#include "jadro/aplikacia.hpp"
#include "podpora/testovacia_aplikacia.hpp"
#include "tls/testovacia_pki.hpp"
#include "zaklad/subor.hpp"

namespace tarvel::testy_aktualizacii {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTelo = "Otvorte appku a vyberte Aktualizovať teraz alebo Neskôr.";

constexpr const char* kRozhraniePlochy = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
  </interface>
</node>)";

constexpr const char* kRozhraniePortalu = R"(<node>
  <interface name="org.freedesktop.portal.Notification">
    <method name="AddNotification">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    </method>
  </interface>
</node>)";

// What a notification service received.
struct Prijate {
  std::string id;  // the portal's id; the desktop service's replaces_id as text
  std::string titul;
  std::string telo;
  std::string polozka_plochy;  // the hint desktop-entry
};

// The desktop's notification service (org.freedesktop.Notifications) or the desktop
// portal's Notification interface, on a connection and a thread of its own, for as long
// as the object lives.
class FalosnaSluzba {
 public:
  enum class Druh { plocha, portal };

  explicit FalosnaSluzba(Druh druh) : druh_(druh) {
    vlakno_ = std::thread([this] { bez(); });
    std::unique_lock z(m_);
    zmena_.wait(z, [&] { return pripravena_.has_value(); });
  }
  ~FalosnaSluzba() {
    {
      std::lock_guard z(m_);
      if (slucka_) g_main_loop_quit(slucka_);
    }
    vlakno_.join();
  }
  bool pripravena() {
    std::lock_guard z(m_);
    return *pripravena_;
  }
  std::vector<Prijate> prijate() {
    std::lock_guard z(m_);
    return prijate_;
  }

 private:
  void bez() {
    GMainContext* kontext = g_main_context_new();
    g_main_context_push_thread_default(kontext);
    GError* chyba = nullptr;
    const bool plocha = druh_ == Druh::plocha;
    GDBusConnection* spojenie = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &chyba);
    guint registracia = 0;
    bool ok = false;
    if (spojenie != nullptr) {
      GDBusNodeInfo* uzol =
          g_dbus_node_info_new_for_xml(plocha ? kRozhraniePlochy : kRozhraniePortalu, nullptr);
      static const GDBusInterfaceVTable vtable = {&FalosnaSluzba::volanie, nullptr, nullptr, {}};
      registracia = g_dbus_connection_register_object(
          spojenie, plocha ? "/org/freedesktop/Notifications" : "/org/freedesktop/portal/desktop",
          uzol->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(uzol);
      // DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER.
      GVariant* odpoved = g_dbus_connection_call_sync(
          spojenie, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName",
          g_variant_new("(su)",
                        plocha ? "org.freedesktop.Notifications" : "org.freedesktop.portal.Desktop",
                        4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &chyba);
      if (odpoved != nullptr) {
        guint32 vysledok = 0;
        g_variant_get(odpoved, "(u)", &vysledok);
        g_variant_unref(odpoved);
        ok = registracia != 0 && vysledok == 1u;
      }
    }
    if (chyba != nullptr) {
      ADD_FAILURE() << "falošná služba: " << chyba->message;
      g_error_free(chyba);
    }
    GMainLoop* slucka = g_main_loop_new(kontext, FALSE);
    {
      std::lock_guard z(m_);
      pripravena_ = ok;
      slucka_ = slucka;
    }
    zmena_.notify_all();
    if (ok) g_main_loop_run(slucka);
    {
      std::lock_guard z(m_);
      slucka_ = nullptr;
    }
    g_main_loop_unref(slucka);
    if (spojenie != nullptr) {
      if (registracia != 0) g_dbus_connection_unregister_object(spojenie, registracia);
      // Closing gives the name back to the bus.
      g_dbus_connection_close_sync(spojenie, nullptr, nullptr);
      g_object_unref(spojenie);
    }
    g_main_context_pop_thread_default(kontext);
    g_main_context_unref(kontext);
  }

  static void volanie(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* metoda, GVariant* parametre, GDBusMethodInvocation* vyvolanie,
                      gpointer data) {
    auto* self = static_cast<FalosnaSluzba*>(data);
    Prijate p;
    if (g_str_equal(metoda, "Notify")) {
      const gchar *aplikacia, *ikona, *titul, *telo;
      guint32 nahradza = 0;
      GVariant* akcie = nullptr;
      GVariant* napovedy = nullptr;
      gint32 trvanie = 0;
      g_variant_get(parametre, "(&su&s&s&s@as@a{sv}i)", &aplikacia, &nahradza, &ikona, &titul,
                    &telo, &akcie, &napovedy, &trvanie);
      p = {std::to_string(nahradza), titul, telo, ""};
      const gchar* polozka = nullptr;
      if (g_variant_lookup(napovedy, "desktop-entry", "&s", &polozka)) p.polozka_plochy = polozka;
      g_variant_unref(akcie);
      g_variant_unref(napovedy);
    } else {
      const gchar* id;
      GVariant* upozornenie = nullptr;
      g_variant_get(parametre, "(&s@a{sv})", &id, &upozornenie);
      const gchar *titul = "", *telo = "";
      g_variant_lookup(upozornenie, "title", "&s", &titul);
      g_variant_lookup(upozornenie, "body", "&s", &telo);
      p = {id, titul, telo, ""};
      g_variant_unref(upozornenie);
    }
    std::size_t cislo = 0;
    {
      std::lock_guard z(self->m_);
      self->prijate_.push_back(p);
      cislo = self->prijate_.size();
    }
    g_dbus_method_invocation_return_value(
        vyvolanie, g_str_equal(metoda, "Notify")
                       ? g_variant_new("(u)", static_cast<guint32>(40 + cislo))
                       : nullptr);
  }

  Druh druh_;
  std::mutex m_;
  std::condition_variable zmena_;
  std::optional<bool> pripravena_;
  GMainLoop* slucka_ = nullptr;
  std::vector<Prijate> prijate_;
  std::thread vlakno_;
};

class UpozornenieGtk : public testing::Test {
 protected:
  void SetUp() override {
    aktualizacie::vycisti_pre_testy();
    std::filesystem::create_directories(priecinok());
    // Notified of an older version once: that must stay unless this offer is notified.
    aktualizacie::Ulozene u;
    u.upozornene_na = "0.2.2";
    predtym_ = aktualizacie::serializuj(u);
    ASSERT_TRUE(zaklad::zapis_subor(subor(), predtym_, 0644));
  }
  void TearDown() override { aktualizacie::vycisti_pre_testy(); }

  std::filesystem::path priecinok() const { return docasny_.cesta() / "data"; }
  std::filesystem::path subor() const { return priecinok() / "aktualizacie.json"; }

  // Offers each version in turn through the real shell: the offer step on a thread of its
  // own, as the update loop runs it, while the main loop runs. Returns once the shell has
  // ended.
  void ponukni_cez_shell(const std::vector<std::string>& verzie = {"0.2.3"}) {
    std::unique_ptr<shell::Shell> sh;
    std::unique_ptr<Aplikacia> app;
    runtime::Runtime runtime(1);
    Jadro jadro{Nastavenia{}};
    std::thread vlakno;
    std::string index = "<!doctype html><p>test</p>";
    shell::EmbeddedFile subory[] = {
        {"index.html",
         "text/html",
         {reinterpret_cast<const unsigned char*>(index.data()), index.size()}}};
    shell::AppSpec spec = ::testy::testovacia_aplikacia(subory);
    spec.on_ready = [&] {
      vlakno = std::thread([&] {
        for (const auto& verzia : verzie) {
          aktualizacie::uprav_stav(*app, [&](aktualizacie::StavAktualizacie& s) {
            s.faza = "ponuka";
            s.verzia = verzia;
          });
          aktualizacie::ponukni(*app);
        }
        sh->run_on_main([&] { sh->destroy_window("main"); });
      });
    };
    auto s = shell::create_shell(std::move(spec));
    ASSERT_TRUE(s) << s.chyba();
    sh = std::move(*s);
    app = std::make_unique<Aplikacia>(Aplikacia{jadro, *sh, runtime});

    aktualizacie::Prepojenie p;
    p.adresa = "https://aktualizacie.rurodev.example/aktualizacie/videzed";
    p.je_relacia = [](Aplikacia&) { return false; };
    p.priecinok = [cesta = priecinok()](Aplikacia&) { return cesta; };
    p.zapis_dennika = [](std::string_view) {};
    p.upozorni = aktualizacie::upozornenie_shellu();
    aktualizacie::nastav_prepojenie(p);

    EXPECT_EQ(sh->run(), 0);
    vlakno.join();
    // The offer itself is shown in the window either way.
    EXPECT_TRUE(aktualizacie::snimka_stavu(*app).ukaz);
  }

  std::string upozornene_na() const {
    const auto text = zaklad::precitaj_subor(subor());
    const auto u = text ? aktualizacie::precitaj_ulozene(*text) : std::nullopt;
    return u ? u->upozornene_na : "(súbor sa nedá prečítať)";
  }

  std::string predtym_;

  testy::DocasnyPriecinok docasny_;
};

TEST_F(UpozornenieGtk, BezSluzbyNaZberniciNieJeUpozorneneASuborOstane) {
  ponukni_cez_shell();
  EXPECT_EQ(zaklad::precitaj_subor(subor()), predtym_);
}

TEST_F(UpozornenieGtk, SluzbaPlochyHoPrevezmeRazZaVerziuANovsiaNahradiStarsiu) {
  FalosnaSluzba sluzba(FalosnaSluzba::Druh::plocha);
  ASSERT_TRUE(sluzba.pripravena());
  // 0.2.3 shown twice in a row, as kolo may show it again: notified once. Then 0.2.4.
  ponukni_cez_shell({"0.2.3", "0.2.3", "0.2.4"});
  EXPECT_EQ(upozornene_na(), "0.2.4");
  const auto prijate = sluzba.prijate();
  ASSERT_EQ(prijate.size(), 2u);
  EXPECT_EQ(prijate[0].id, "0");
  EXPECT_EQ(prijate[0].titul, "Nová verzia 0.2.3");
  EXPECT_EQ(prijate[0].telo, kTelo);
  EXPECT_EQ(prijate[0].polozka_plochy, "com.brenvik.movrin.videzed.test");
  // The newer offer takes the place of the older one, which the service numbered 41.
  EXPECT_EQ(prijate[1].id, "41");
  EXPECT_EQ(prijate[1].titul, "Nová verzia 0.2.4");
}

TEST_F(UpozornenieGtk, PortalHoPrevezmeKedSluzbaPlochyChyba) {
  FalosnaSluzba portal(FalosnaSluzba::Druh::portal);
  ASSERT_TRUE(portal.pripravena());
  ponukni_cez_shell();
  const auto prijate = portal.prijate();
  ASSERT_EQ(prijate.size(), 1u);
  EXPECT_EQ(prijate[0].id, "aktualizacia");
  EXPECT_EQ(prijate[0].titul, "Nová verzia 0.2.3");
  EXPECT_EQ(prijate[0].telo, kTelo);
  EXPECT_EQ(upozornene_na(), "0.2.3");
}

}  // namespace
}  // namespace tarvel::testy_aktualizacii
