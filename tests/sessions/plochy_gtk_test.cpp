// A desktop window in the real WebKitGTK shell: only the viewer page's own top document
// can end the session; an iframe of it cannot, whatever it navigates to. The window stays
// on session addresses, whatever its page or its server try.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "jadro/aplikacia.hpp"
#include "podpora/testovacia_aplikacia.hpp"
#include "sessions/plochy.hpp"
#include "sessions/pomocky.hpp"

namespace tarvel::testy_relacii {
namespace {

// Serves the viewer page and, on another port (another origin), an iframe for it.
class DvaPovody {
 public:
  DvaPovody() {
    iframe_.Get("/iframe.html", [](const httplib::Request&, httplib::Response& res) {
      // Everything an iframe of a viewer can try on its own: the bare close host, a
      // guessed one, the native close of the top window. Then it tells the viewer.
      res.set_content(R"(<script>
          var skus = ['https://zavri.tarvel.invalid/zavri?dovod=podvrh',
                      'https://0123456789abcdef.zavri.tarvel.invalid/zavri?dovod=podvrh'];
          skus.forEach(function (u, i) { setTimeout(function () { location.href = u; }, 100 * i); });
          setTimeout(function () { try { top.close(); } catch (e) {} parent.postMessage('hotovo', '*'); }, 400);
        </script>)", "text/html");
    });
    plocha_.Get("/plocha.html", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"(<div id="koniecOkno" hidden><p id="koniecDovod">Klient ukončil reláciu</p></div>
        <iframe src=")" + adresa(iframe_port_, "/iframe.html") + R"("></iframe>
        <script>
          window.addEventListener('message', function () {
            setTimeout(function () {
              document.getElementById('koniecOkno').hidden = false;
              window.close();
              window.close();
            }, 300);
          });
        </script>)", "text/html; charset=utf-8");
    });
    iframe_port_ = iframe_.bind_to_any_port("127.0.0.1");
    plocha_port_ = plocha_.bind_to_any_port("127.0.0.1");
    vlakna_[0] = std::thread([this] { iframe_.listen_after_bind(); });
    vlakna_[1] = std::thread([this] { plocha_.listen_after_bind(); });
    while (!iframe_.is_running() || !plocha_.is_running()) std::this_thread::sleep_for(5ms);
  }
  ~DvaPovody() {
    iframe_.stop();
    plocha_.stop();
    for (auto& v : vlakna_) v.join();
  }
  std::string plocha() const { return adresa(plocha_port_, "/plocha.html"); }

 private:
  static std::string adresa(int port, const char* cesta) {
    return "http://127.0.0.1:" + std::to_string(port) + cesta;
  }
  httplib::Server iframe_, plocha_;
  int iframe_port_ = 0, plocha_port_ = 0;
  std::thread vlakna_[2];
};

TEST(PlochaGtk, ZavrietMozeLenVrchnyDokumentAJedenRaz) {
  DocasnyPriecinok priecinok;
  ::setenv("VIDEZED_DATA_DIR", priecinok.cesta().c_str(), 1);
  DvaPovody servery;

  std::string index = "<!doctype html><p>main</p>";
  shell::EmbeddedFile subory[] = {
      {"index.html", "text/html", {reinterpret_cast<const unsigned char*>(index.data()), index.size()}}};
  runtime::Runtime runtime(2);
  Jadro jadro{Nastavenia{}};
  std::unique_ptr<shell::Shell> sh;
  std::unique_ptr<Aplikacia> app;
  Vysledok<relacie::OtvorenaPlocha> plocha = Chyba{"nespustené"};

  shell::AppSpec spec = ::testy::testovacia_aplikacia(subory);
  spec.on_ready = [&] {
    // The window works on the main thread; open it from a worker, as a command does.
    runtime.spawn([&] {
      plocha = relacie::otvor_plochu(*app, "123456789", Json{{"url", servery.plocha()}});
      // When the desktop window is gone (or after 20 s), the test ends.
      std::thread([&] {
        const auto koniec = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sh->find_window("plocha-123456789") && std::chrono::steady_clock::now() < koniec) {
          std::this_thread::sleep_for(50ms);
        }
        // A moment more, for a close request that should not come.
        std::this_thread::sleep_for(300ms);
        sh->run_on_main([&] {
          for (auto& w : sh->windows()) sh->destroy_window(w.label);
        });
      }).detach();
    });
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  sh = std::move(*s);
  app = std::make_unique<Aplikacia>(Aplikacia{jadro, *sh, runtime});
  EXPECT_EQ(sh->run(), 0);

  ASSERT_TRUE(plocha) << plocha.chyba();
  std::vector<std::string> riadky;
  std::ifstream dennik(priecinok.cesta() / "dennik.log");
  for (std::string r; std::getline(dennik, r);) riadky.push_back(r.substr(r.find(' ') + 1));
  EXPECT_EQ(riadky, (std::vector<std::string>{
                        "relácia: otvorené okno pre ID 123456789 ()",
                        "relácia: okno plocha-123456789 zavreté (Klient ukončil reláciu)",
                    }));
}

// The journal's messages, without their times.
std::vector<std::string> spravy_dennika(const std::filesystem::path& priecinok) {
  std::vector<std::string> riadky;
  std::ifstream dennik(priecinok / "dennik.log");
  for (std::string r; std::getline(dennik, r);) riadky.push_back(r.substr(r.find(' ') + 1));
  return riadky;
}

// The real shell with every window's hooks watched: what each was asked, and what it
// answered, in order. Everything else goes to the real shell unchanged.
class SledovanyShell final : public shell::Shell {
 public:
  struct Otazka {
    std::string okno;
    std::string hak;  // "navigation" or "top_document"
    std::string url;
    bool povolene;
  };

  explicit SledovanyShell(std::unique_ptr<shell::Shell> skutocny) : s_(std::move(skutocny)) {}

  int run() override { return s_->run(); }
  Vysledok<std::uint64_t> create_window(shell::WindowSpec spec) override {
    sleduj(spec.label, "navigation", spec.navigation);
    sleduj(spec.label, "top_document", spec.top_document);
    return s_->create_window(std::move(spec));
  }
  bool destroy_window(std::string_view label) override { return s_->destroy_window(label); }
  bool present_window(std::string_view label) override { return s_->present_window(label); }
  std::vector<shell::WindowInfo> windows() const override { return s_->windows(); }
  void emit(std::string_view event, const shell::Json& payload) override {
    s_->emit(event, payload);
  }
  void run_on_main(std::function<void()> task) override { s_->run_on_main(std::move(task)); }
  bool on_main_thread() const override { return s_->on_main_thread(); }
  tarvel::Vysledok<std::monostate> restart() override { return s_->restart(); }
  bool notify(std::string_view id, std::string_view title, std::string_view body) override {
    return s_->notify(id, title, body);
  }

  std::vector<Otazka> otazky() const {
    std::lock_guard z(m_);
    return otazky_;
  }
  // Waits (at most `limit`) until a hook has been asked about a URL that `hladana` picks.
  bool pockaj_na(const std::function<bool(const Otazka&)>& hladana, std::chrono::seconds limit) {
    std::unique_lock z(m_);
    return zmena_.wait_for(z, limit,
                           [&] { return std::any_of(otazky_.begin(), otazky_.end(), hladana); });
  }

 private:
  void sleduj(const std::string& okno, const char* hak,
              std::function<bool(const std::string&)>& f) {
    if (!f) return;
    f = [this, okno, hak, povodny = std::move(f)](const std::string& url) {
      const bool povolene = povodny(url);
      {
        std::lock_guard z(m_);
        otazky_.push_back({okno, hak, url, povolene});
      }
      zmena_.notify_all();
      return povolene;
    };
  }

  std::unique_ptr<shell::Shell> s_;
  mutable std::mutex m_;
  std::condition_variable zmena_;
  std::vector<Otazka> otazky_;
};

// Names under .invalid resolve nowhere: a navigation that went on would fail later at the
// name lookup and show an error page in place of the viewer.
constexpr const char* kOdkaz = "http://odkaz.rivivod-test.invalid/";
constexpr const char* kSkript = "http://skript.rivivod-test.invalid/cesta?x=1";
constexpr const char* kPresmerovanie = "http://presmerovanie.rivivod-test.invalid/";
constexpr const char* kNecitatelna = "x-rivivod://a%41b/";
constexpr const char* kHttps = "https://ina.rivivod-test.invalid/plocha";

// The viewer tries each way out in `ciele` in turn; after each it asks its server to go
// on, and the server answers once the window's hooks have been asked about that way out.
// Then the viewer reports what it still shows, iframes of its own making included, by
// closing its window.
constexpr const char* kStrankaSKrokmi = R"(
  <div id="koniecOkno" hidden><p id="koniecDovod"></p></div>
  <a id="odkaz">odkaz</a>
  <iframe id="srcdoc" srcdoc="<p>srcdoc</p>"></iframe>
  <iframe id="blob"></iframe>
  <iframe id="data" src="data:text/html,<script>parent.postMessage('data','*')</script>"></iframe>
  <script>
    var data = false;
    window.addEventListener('message', function (e) { if (e.data === 'data') data = true; });
    document.getElementById('odkaz').href = ciele.odkaz;
    document.getElementById('blob').src =
        URL.createObjectURL(new Blob(['<p>blob</p>'], {type: 'text/html'}));
    var kroky = [
      ['odkaz', function () { document.getElementById('odkaz').click(); }],
      ['skript', function () { location.href = ciele.skript; }],
      ['presmerovanie', function () { location.href = '/presmeruj'; }],
      ['necitatelna', function () { location.href = ciele.necitatelna; }],
      ['blob', function () {
        location.href = URL.createObjectURL(new Blob(['<p>von</p>'], {type: 'text/html'}));
      }],
    ];
    function text(id) {
      try { return document.getElementById(id).contentDocument.body.textContent; } catch (e) { return ''; }
    }
    // A navigation stopped while it loads (the redirect) stops the page's own requests
    // with it: ask again.
    function dalej(meno) {
      return fetch('/dalej?krok=' + meno).catch(function () { return dalej(meno); });
    }
    function krok(i) {
      if (i < kroky.length) {
        kroky[i][1]();
        dalej(kroky[i][0]).then(function () { krok(i + 1); });
        return;
      }
      var videne = ['ostala'];
      if (text('srcdoc') === 'srcdoc') videne.push('srcdoc');
      if (text('blob') === 'blob') videne.push('blob');
      if (data) videne.push('data');
      document.getElementById('koniecDovod').textContent = videne.join(' ');
      document.getElementById('koniecOkno').hidden = false;
      window.close();
    }
    window.addEventListener('load', function () { krok(0); });
  </script>)";

TEST(PlochaGtk, OknoOstaneNaAdresachRelacieAjPriOdkazeSkripteAPresmerovani) {
  DocasnyPriecinok priecinok;
  ::setenv("VIDEZED_DATA_DIR", priecinok.cesta().c_str(), 1);
  std::unique_ptr<SledovanyShell> sh;

  // Asked whether to go on, the server waits until the hooks have been asked about the
  // step's way out (at most 30 s).
  httplib::Server server;
  const auto opytane = [&](const std::string& krok) {
    return [krok](const SledovanyShell::Otazka& o) {
      if (krok == "blob") return o.hak == "top_document" && o.url.starts_with("blob:");
      const std::string url = krok == "odkaz"           ? kOdkaz
                              : krok == "skript"        ? kSkript
                              : krok == "presmerovanie" ? kPresmerovanie
                                                        : kNecitatelna;
      return o.hak == "navigation" && o.url == url;
    };
  };
  server.Get("/dalej", [&](const httplib::Request& req, httplib::Response& res) {
    sh->pockaj_na(opytane(req.get_param_value("krok")), std::chrono::seconds(30));
    res.set_content("ok", "text/plain");
  });
  server.Get("/presmeruj", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(kPresmerovanie);
  });
  server.Get("/plocha.html", [](const httplib::Request&, httplib::Response& res) {
    const std::string ciele = std::string("<script>var ciele = {odkaz: '") + kOdkaz +
                              "', skript: '" + kSkript + "', necitatelna: '" + kNecitatelna +
                              "'};</script>";
    res.set_content(ciele + kStrankaSKrokmi, "text/html; charset=utf-8");
  });
  // A viewer that moves on to https elsewhere, which is its right.
  server.Get("/https.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("<script>location.href = '") + kHttps + "';</script>", "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread vlakno([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(5ms);
  const std::string zaklad = "http://127.0.0.1:" + std::to_string(port);

  std::string index = "<!doctype html><p>main</p>";
  shell::EmbeddedFile subory[] = {
      {"index.html",
       "text/html",
       {reinterpret_cast<const unsigned char*>(index.data()), index.size()}}};
  runtime::Runtime runtime(2);
  Jadro jadro{Nastavenia{}};
  std::unique_ptr<Aplikacia> app;
  Vysledok<relacie::OtvorenaPlocha> prva = Chyba{"nespustené"}, druha = Chyba{"nespustené"};

  shell::AppSpec spec = ::testy::testovacia_aplikacia(subory);
  spec.on_ready = [&] {
    runtime.spawn([&] {
      prva = relacie::otvor_plochu(*app, "111111111", Json{{"url", zaklad + "/plocha.html"}});
      druha = relacie::otvor_plochu(*app, "222222222", Json{{"url", zaklad + "/https.html"}});
      // Ends when the first window has closed itself and the second has been let go to
      // https, or after 90 s.
      std::thread([&] {
        const auto koniec = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (sh->find_window("plocha-111111111") && std::chrono::steady_clock::now() < koniec) {
          std::this_thread::sleep_for(50ms);
        }
        sh->pockaj_na([](const SledovanyShell::Otazka& o) { return o.url == kHttps; },
                      std::chrono::seconds(30));
        sh->run_on_main([&] {
          for (auto& w : sh->windows()) sh->destroy_window(w.label);
        });
      }).detach();
    });
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  sh = std::make_unique<SledovanyShell>(std::move(*s));
  app = std::make_unique<Aplikacia>(Aplikacia{jadro, *sh, runtime});
  EXPECT_EQ(sh->run(), 0);
  server.stop();
  vlakno.join();

  ASSERT_TRUE(prva) << prva.chyba();
  ASSERT_TRUE(druha) << druha.chyba();
  const auto otazky = sh->otazky();
  const auto odpoved = [&](const std::string& okno, const std::string& hak,
                           const std::function<bool(const std::string&)>& url) {
    std::vector<bool> odpovede;
    for (const auto& o : otazky) {
      if (o.okno == okno && o.hak == hak && url(o.url)) odpovede.push_back(o.povolene);
    }
    return odpovede;
  };
  const auto presne = [](std::string hladana) {
    return [hladana](const std::string& url) { return url == hladana; };
  };
  // Each way out was cancelled before anything was sent; the redirect only once the
  // viewer's own server had answered with it.
  for (const char* von : {kOdkaz, kSkript, kPresmerovanie, kNecitatelna}) {
    EXPECT_EQ(odpoved("plocha-111111111", "navigation", presne(von)), std::vector<bool>{false})
        << von;
  }
  EXPECT_EQ(odpoved("plocha-111111111", "navigation", presne(zaklad + "/presmeruj")),
            std::vector<bool>{true});
  EXPECT_EQ(odpoved("plocha-111111111", "top_document",
                    [](const std::string& url) { return url.starts_with("blob:"); }),
            std::vector<bool>{false});
  // The viewer itself was the top document, and https elsewhere stays open to it.
  EXPECT_EQ(odpoved("plocha-111111111", "top_document", presne(zaklad + "/plocha.html")),
            std::vector<bool>{true});
  EXPECT_EQ(odpoved("plocha-222222222", "navigation", presne(kHttps)), std::vector<bool>{true});

  // Still the viewer at the end, its own iframes loaded, and its close request worked.
  EXPECT_EQ(spravy_dennika(priecinok.cesta()),
            (std::vector<std::string>{
                "relácia: otvorené okno pre ID 111111111 ()",
                "relácia: otvorené okno pre ID 222222222 ()",
                "relácia: okno plocha-111111111 zavreté (ostala srcdoc blob data)",
            }));
}

}  // namespace
}  // namespace tarvel::testy_relacii
