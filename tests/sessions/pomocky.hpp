#pragma once
// What the session tests share: an application around the fake shell with its own data
// directory, the page's way of invoking a command, the journal as a list of messages,
// and a local HTTP server that answers what a test tells it and remembers every request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jadro/aplikacia.hpp"
#include "lib/prikazy.hpp"
#include "podpora/falosny_shell.hpp"
#include "tls/testovacia_pki.hpp"

namespace tarvel::testy_relacii {

using Json = shell::Json;
using namespace std::chrono_literals;

inline const std::string kToken(40, 't');

using ::tarvel::testy::DocasnyPriecinok;

struct PrijataZiadost {
  std::string metoda;
  std::string cesta;
  std::string autorizacia;  // the Authorization header, "" when absent
  bool ma_autorizaciu = false;
  std::string content_type;
  std::string telo;
};

struct Naspat {
  int status = 200;
  std::string telo;
  std::string typ = "application/json";
};

// cpp-httplib on 127.0.0.1 and a free port. Answers by "METHOD path"; a request nobody
// planned for gets 599, so that a wrong path cannot pass for a planned failure.
class MiestnyServer {
 public:
  MiestnyServer() {
    const auto obsluha = [this](const httplib::Request& req, httplib::Response& res) {
      Naspat naspat{599, R"({"statusMessage":"nečakaná žiadosť"})"};
      {
        std::lock_guard z(m_);
        ziadosti_.push_back({req.method, req.path, req.get_header_value("Authorization"),
                             req.has_header("Authorization"), req.get_header_value("Content-Type"),
                             req.body});
        auto it = odpovede_.find(req.method + " " + req.path);
        if (it != odpovede_.end()) naspat = it->second;
      }
      res.status = naspat.status;
      if (!naspat.telo.empty()) res.set_content(naspat.telo, naspat.typ);
    };
    server_.Get(".*", obsluha);
    server_.Post(".*", obsluha);
    server_.Delete(".*", obsluha);
    port_ = server_.bind_to_any_port("127.0.0.1");
    vlakno_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing to a server that is not running yet, so the destructor could
    // wait for ever; the listening socket itself exists since bind_to_any_port.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~MiestnyServer() {
    server_.stop();
    vlakno_.join();
  }

  std::string adresa() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // `ziadost` is "METHOD /path".
  void odpovedz(const std::string& ziadost, Naspat naspat) {
    std::lock_guard z(m_);
    odpovede_[ziadost] = std::move(naspat);
  }
  std::vector<PrijataZiadost> ziadosti() const {
    std::lock_guard z(m_);
    return ziadosti_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread vlakno_;
  mutable std::mutex m_;
  std::map<std::string, Naspat> odpovede_;
  std::vector<PrijataZiadost> ziadosti_;
};

struct Odpoved {
  bool ok = false;
  Json hodnota;
};

// The application handle over the fake shell, in a data directory of its own. The test's
// thread stands in for the shell's main thread.
class SAplikaciou : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VIDEZED_DATA_DIR", priecinok_.cesta().c_str(), 1);
    // A forgotten sign-in rewrites the settings; the tests must never reach the keyring
    // of whoever runs them.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  void prihlas(const std::string& instancia) {
    jadro_.zmen_nastavenia([&](Nastavenia& n) {
      n.instancia = instancia;
      n.token = kToken;
      n.email = "technik@rurodev.example";
      n.meno = "Technik";
    });
  }
  void odhlas_na_instancii(const std::string& instancia) {
    jadro_.zmen_nastavenia([&](Nastavenia& n) { n = Nastavenia{instancia, "", "", "", ""}; });
  }

  // Invokes a command the way the page does, through the command table, and waits for
  // its one answer.
  Odpoved zavolaj(const std::string& meno, Json argumenty) {
    auto slub = std::make_shared<std::promise<Odpoved>>();
    auto buducnost = slub->get_future();
    shell::Reply odpoved([slub](bool ok, Json v) { slub->set_value({ok, std::move(v)}); });
    prikazy::vybav(app_, {meno, std::move(argumenty), std::move(odpoved)});
    if (buducnost.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << meno << " neodpovedal";
      return {false, Json("neodpovedal")};
    }
    return buducnost.get();
  }

  // The journal's messages, without their time stamps.
  std::vector<std::string> dennik() const {
    std::vector<std::string> spravy;
    std::ifstream subor(priecinok_.cesta() / "dennik.log");
    for (std::string riadok; std::getline(subor, riadok);) {
      const auto medzera = riadok.find(' ');
      spravy.push_back(medzera == std::string::npos ? riadok : riadok.substr(medzera + 1));
    }
    return spravy;
  }

  std::vector<std::string> mena_udalosti() const {
    std::vector<std::string> mena;
    for (const auto& u : shell_.udalosti()) mena.push_back(u.meno);
    return mena;
  }

  // Waits until the deferred window work has been queued for the main thread, then runs
  // it there.
  void dobehni_odlozene(std::size_t ocakavane = 1) {
    const auto koniec = std::chrono::steady_clock::now() + 5s;
    while (shell_.cakajuce_ulohy() < ocakavane && std::chrono::steady_clock::now() < koniec) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(shell_.cakajuce_ulohy(), ocakavane);
    shell_.spracuj();
  }

  // The close-request host a desktop window's script navigates to.
  std::string strazca(const std::string& oznacenie = "plocha-123456789") const {
    const std::string skript = shell_.okno(oznacenie)->init_script;
    const std::string uvod = "location.href='https://";
    const auto zaciatok = skript.find(uvod);
    if (zaciatok == std::string::npos) return "";
    const auto od = zaciatok + uvod.size();
    const auto po = skript.find("/zavri", od);
    return po == std::string::npos ? "" : skript.substr(od, po - od);
  }
  std::string zavri_url(const std::string& dotaz, const std::string& oznacenie = "plocha-123456789") const {
    return "https://" + strazca(oznacenie) + "/zavri?" + dotaz;
  }

  // The runtime is declared last so that it goes first: its workers and timers stop
  // before the shell and the state record they use are destroyed.
  DocasnyPriecinok priecinok_;
  ::testy::FalosnyShell shell_;
  Jadro jadro_{Nastavenia{}};
  runtime::Runtime runtime_{2};
  Aplikacia app_{jadro_, shell_, runtime_};
};

}  // namespace tarvel::testy_relacii
