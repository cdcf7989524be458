// Times a desktop window the way the technician waits for it, from the moment the server
// has answered `pripoj` to the end of the viewer page's load event, against the same page
// opened in a bare window of the same shell (no script, no hook, no command around it),
// and measures the memory that one more open desktop window adds.
//
//   plocha_bench [--kol N] [--okien K]
//
// N rounds of each kind (interleaved, after two warm-up rounds), K windows for the memory
// figure. Needs a display (xvfb-run). The app runs with the real command table, the real
// HTTP client and the GTK shell; a local server plays the instance and serves the page.
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jadro/aplikacia.hpp"
#include "lib/prikazy.hpp"

namespace {

using namespace std::chrono_literals;
using shell::Json;

// Wall-clock milliseconds since the epoch: the page reports its load end on the same clock
// (performance.timeOrigin + loadEventEnd), so the two sides can be subtracted.
double teraz_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A viewer-like page: a bar, a desktop with icons and a window, overlays, a clock and a
// status poll. At the end of its load event it reports the time.
const char* kStranka = R"HTML(<!doctype html><html lang="sk"><head><meta charset="utf-8">
<title>Pokladňa 2 — vzdialená plocha</title><style>
*{box-sizing:border-box}body{margin:0;font:15px system-ui,sans-serif;overflow:hidden;height:100vh;
display:flex;flex-direction:column}#pruh{background:#2f5bd3;color:#fff;padding:6px 12px;display:flex;gap:12px}
#pruh .m{flex:1}#plocha{flex:1;position:relative;background:linear-gradient(135deg,#1c2c52,#3b5b9a);color:#fff}
.ikona{position:absolute;width:84px;text-align:center;font-size:13px}.ikona span{display:block;font-size:34px}
.okno{position:absolute;left:22%;top:12%;width:56%;height:62%;background:#f7f7f9;color:#1d2233;
border-radius:8px;box-shadow:0 10px 40px #0008;display:flex;flex-direction:column}
.okno header{background:#e4e6ee;border-radius:8px 8px 0 0;padding:8px 12px;font-weight:600}
.obsah{padding:16px;flex:1;display:grid;grid-template-columns:repeat(3,1fr);gap:10px}
.p{background:#fff;border:1px solid #dde0ea;border-radius:8px;padding:14px;text-align:center}
.lista{position:absolute;left:0;right:0;bottom:0;height:40px;background:#0d1426cc;display:flex;
align-items:center;gap:16px;padding:0 12px}.prekryv{position:absolute;inset:0;display:flex;
align-items:center;justify-content:center;background:#000b;font-size:20px}.prekryv[hidden]{display:none}
</style></head><body>
<div id="pruh"><strong>Pripojený technik</strong><span>Technik</span><span class="m"></span>
<span id="stav">pripája sa…</span><button id="ukoncit-klient">Ukončiť z klienta</button></div>
<div id="plocha">
<div class="ikona" style="left:18px;top:18px"><span>🗂</span>Dokumenty</div>
<div class="ikona" style="left:18px;top:110px"><span>🧾</span>Uzávierka</div>
<div class="ikona" style="left:18px;top:202px"><span>⚙</span>Nastavenia</div>
<div class="okno"><header>Pokladňa 2 — predaj</header><div class="obsah">
<div class="p">Rožok<br>0,12 €</div><div class="p">Mlieko<br>0,99 €</div><div class="p">Káva<br>1,80 €</div>
<div class="p">Voda<br>0,65 €</div><div class="p">Noviny<br>1,20 €</div><div class="p">Platba<br>kartou</div>
</div></div>
<div class="lista"><strong>Štart</strong><span>Pokladňa 2</span><span class="m"></span><span id="hodiny"></span></div>
<div id="koniecOkno" class="prekryv" hidden><p id="koniecDovod"></p></div>
</div><script>
"use strict";
const n = location.pathname.split('/').pop();
function hodiny() { document.getElementById('hodiny').textContent = new Date().toLocaleTimeString('sk-SK'); }
async function skontroluj() {
  try { const o = await fetch('/stav', {cache: 'no-store'}); document.getElementById('stav').textContent = (await o.json()).stav; } catch (e) {}
}
hodiny(); setInterval(hodiny, 15000); skontroluj(); setInterval(skontroluj, 1000);
addEventListener('load', () => setTimeout(() => {
  const nav = performance.getEntriesByType('navigation')[0];
  fetch('/hotovo/' + n, {method: 'POST', body: String(performance.timeOrigin + nav.loadEventEnd)});
}, 0));
</script></body></html>)HTML";

const unsigned char kHlavna[] =
    "<!doctype html><meta charset=utf-8><title>plocha_bench</title><p>bench";
const shell::EmbeddedFile kSubory[] = {{"index.html", "text/html", {kHlavna, sizeof kHlavna - 1}}};

// The stand-in instance and the page's server, on 127.0.0.1.
class Server {
 public:
  Server() {
    server_.Get(R"(/prehliadac/(\d+))", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_content(kStranka, "text/html; charset=utf-8");
    });
    server_.Get("/stav", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"stav":"pripojené"})", "application/json");
    });
    server_.Post(R"(/hotovo/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard z(m_);
        hotovo_[std::stoi(req.matches[1].str())] = std::stod(req.body);
      }
      cv_.notify_all();
      res.status = 204;
    });
    server_.Post("/api/brenvik/podpora", [this](const httplib::Request&, httplib::Response& res) {
      const int n = dalsie_.fetch_add(1);
      res.set_content(Json{{"url", adresa() + "/prehliadac/" + std::to_string(n)},
                           {"zariadenie", "Pokladňa 2"},
                           {"plati", "2030-01-01 00:00:00"},
                           {"signal", true}}
                          .dump(),
                      "application/json");
      std::lock_guard z(m_);
      odpovedane_[n] = teraz_ms();
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    vlakno_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Server() {
    server_.stop();
    vlakno_.join();
  }

  std::string adresa() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int dalsie_cislo() { return dalsie_.fetch_add(1); }
  int posledne_cislo() const { return dalsie_.load() - 1; }

  // The load end that page `n` reported, waiting for it at most 30 s.
  std::optional<double> pockaj_na_nacitanie(int n) {
    std::unique_lock z(m_);
    if (!cv_.wait_for(z, 30s, [&] { return hotovo_.count(n) > 0; })) return std::nullopt;
    return hotovo_[n];
  }
  double odpovedane(int n) {
    std::lock_guard z(m_);
    return odpovedane_.at(n);
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread vlakno_;
  std::atomic<int> dalsie_{1};
  std::mutex m_;
  std::condition_variable cv_;
  std::map<int, double> hotovo_;
  std::map<int, double> odpovedane_;
};

// PSS in kB of a process and all its descendants (the web, network and sandbox processes).
long pss_stromu(pid_t pid) {
  long spolu = 0;
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string riadok; std::getline(rollup, riadok);) {
    if (riadok.rfind("Pss:", 0) == 0) spolu += std::stol(riadok.substr(4));
  }
  std::error_code ec;
  for (const auto& vlakno :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream deti(vlakno.path() / "children");
    for (pid_t dieta; deti >> dieta;) spolu += pss_stromu(dieta);
  }
  return spolu;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Beh {
  int kol = 15;
  int okien = 3;
};

class Meranie {
 public:
  Meranie(tarvel::Aplikacia& app, Server& server) : app_(app), server_(server) {}

  // A bare window with the page: the engine's own time. Worker thread.
  std::optional<double> holy(const std::string& label) {
    const int n = server_.dalsie_cislo();
    shell::WindowSpec spec;
    spec.label = label;
    spec.title = "holé okno";
    spec.size = {1280, 860};
    spec.url = server_.adresa() + "/prehliadac/" + std::to_string(n);
    const double zaciatok = teraz_ms();
    if (!app_.shell.create_window(std::move(spec))) return std::nullopt;
    const auto koniec = server_.pockaj_na_nacitanie(n);
    if (!koniec) return std::nullopt;
    return *koniec - zaciatok;
  }

  // The command as the page invokes it; timed from the server's answer. Worker thread.
  std::optional<double> pripoj(const std::string& id) {
    auto slub = std::make_shared<std::promise<std::pair<bool, Json>>>();
    auto odpoved = slub->get_future();
    app_.shell.run_on_main([this, slub, id] {
      tarvel::prikazy::vybav(app_, {"pripoj", Json{{"id", id}, {"kod", "123456"}},
                                    shell::Reply([slub](bool ok, Json v) {
                                      slub->set_value({ok, std::move(v)});
                                    })});
    });
    const auto [ok, hodnota] = odpoved.get();
    if (!ok) {
      std::fprintf(stderr, "pripoj zlyhal: %s\n", hodnota.dump().c_str());
      return std::nullopt;
    }
    const int n = server_.posledne_cislo();
    const auto koniec = server_.pockaj_na_nacitanie(n);
    if (!koniec) return std::nullopt;
    return *koniec - server_.odpovedane(n);
  }

  void zrus(const std::string& label) {
    (void)app_.shell.destroy_window(label);
    // Let the web process of the closed view go before the next round.
    std::this_thread::sleep_for(400ms);
  }

 private:
  tarvel::Aplikacia& app_;
  Server& server_;
};

int meraj(tarvel::Aplikacia& app, Server& server, const Beh& beh) {
  Meranie m(app, server);
  std::vector<double> holy, plocha;
  for (int i = -2; i < beh.kol; ++i) {
    // Which kind goes first alternates, so that neither always follows the other's teardown.
    std::optional<double> h, p;
    for (int krok = 0; krok < 2; ++krok) {
      if ((krok == 0) == (i % 2 == 0)) {
        h = m.holy("holy");
        m.zrus("holy");
      } else {
        p = m.pripoj("123456789");
        m.zrus("plocha-123456789");
      }
    }
    if (!h || !p) {
      std::fprintf(stderr, "kolo %d: stránka sa nenačítala\n", i);
      return 1;
    }
    if (i < 0) continue;  // warm-up: the first web processes start cold
    holy.push_back(*h);
    plocha.push_back(*p);
  }

  // Memory: K more windows of each kind on top of the idle app, once things settle.
  const pid_t ja = getpid();
  std::this_thread::sleep_for(1500ms);
  const long zaklad = pss_stromu(ja);
  for (int i = 0; i < beh.okien; ++i) {
    if (!m.holy("holy-" + std::to_string(i))) return 1;
  }
  std::this_thread::sleep_for(2000ms);
  const long s_holymi = pss_stromu(ja);
  for (int i = 0; i < beh.okien; ++i) m.zrus("holy-" + std::to_string(i));
  std::this_thread::sleep_for(1500ms);
  const long zaklad2 = pss_stromu(ja);
  for (int i = 0; i < beh.okien; ++i) {
    if (!m.pripoj("12345678" + std::to_string(i))) return 1;
  }
  std::this_thread::sleep_for(2000ms);
  const long s_plochami = pss_stromu(ja);

  const double mh = median(holy), mp = median(plocha);
  std::printf("okno plochy: od odpovede servera po koniec načítania stránky (%d kôl)\n", beh.kol);
  std::printf("  holé okno shellu   medián %7.1f ms  (min %.1f, max %.1f)\n", mh,
              *std::min_element(holy.begin(), holy.end()),
              *std::max_element(holy.begin(), holy.end()));
  std::printf("  pripoj → plocha    medián %7.1f ms  (min %.1f, max %.1f)\n", mp,
              *std::min_element(plocha.begin(), plocha.end()),
              *std::max_element(plocha.begin(), plocha.end()));
  std::printf("  pomer              %.3f×\n", mp / mh);
  std::printf("pamäť (PSS procesu a jeho potomkov, %d okien)\n", beh.okien);
  std::printf("  holé okno          %+.1f MB na okno\n", (s_holymi - zaklad) / 1024.0 / beh.okien);
  std::printf("  okno plochy        %+.1f MB na okno\n",
              (s_plochami - zaklad2) / 1024.0 / beh.okien);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Beh beh;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string volba = argv[i];
    if (volba == "--kol")
      beh.kol = std::max(1, std::atoi(argv[i + 1]));
    else if (volba == "--okien")
      beh.okien = std::max(1, std::atoi(argv[i + 1]));
  }
  // The journal lines of the connects go to a directory of their own.
  std::string priecinok = (std::filesystem::temp_directory_path() / "plocha-bench-XXXXXX").string();
  if (!mkdtemp(priecinok.data())) return 1;
  setenv("VIDEZED_DATA_DIR", priecinok.c_str(), 1);

  Server server;
  runtime::Runtime runtime(4);
  tarvel::Jadro jadro(tarvel::Nastavenia{server.adresa(), std::string(40, 'b'), "", "", ""});
  std::unique_ptr<tarvel::Aplikacia> app;
  std::thread meranie;
  std::atomic<int> vysledok{1};

  shell::AppSpec spec;
  spec.app_id = "sk.tarvel.plocha-bench";
  spec.main_window.label = "main";
  spec.main_window.title = "plocha_bench";
  spec.main_window.size = {640, 480};
  spec.files = kSubory;
  spec.on_command = [](shell::Invocation) {};
  spec.on_ready = [&] {
    meranie = std::thread([&] {
      vysledok = meraj(*app, server, beh);
      std::fflush(stdout);
      std::error_code ec;
      std::filesystem::remove_all(priecinok, ec);
      // The web processes notice their parent's end and go with it.
      _exit(vysledok);
    });
  };
  auto vytvoreny = shell::create_shell(std::move(spec));
  if (!vytvoreny) {
    std::fprintf(stderr, "shell: %s\n", vytvoreny.chyba().c_str());
    return 1;
  }
  app = std::make_unique<tarvel::Aplikacia>(tarvel::Aplikacia{jadro, **vytvoreny, runtime});
  (*vytvoreny)->run();
  if (meranie.joinable()) meranie.join();
  return vysledok;
}
