// The GTK/WebKit shell for real, under the test display: what a page in a window can and
// cannot reach, and the window list as other threads see it.
#include <gtest/gtest.h>
#include <glib.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "shell/shell.hpp"

namespace {

using namespace std::string_literals;

std::span<const unsigned char> bajty(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// A page server on another origin than the embedded page.
class CudziServer {
 public:
  using Stranky = std::map<std::string, std::string>;
  // Pages are HTML unless `typy` names another content type for their path.
  explicit CudziServer(const Stranky& stranky, const Stranky& typy = {}) {
    for (auto& [cesta, html] : stranky) {
      auto typ = typy.count(cesta) ? typy.at(cesta) : "text/html; charset=utf-8";
      server_.Get(cesta, [this, html, typ](const httplib::Request& req, httplib::Response& res) {
        ++ziadosti_;
        {
          std::lock_guard z(m_);
          jazyky_ = req.get_header_value("Accept-Language");
        }
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content(html, typ);
      });
    }
    for (auto& [cesta, typ] : typy) {
      if (stranky.count(cesta)) continue;
      server_.Get(cesta, [this, typ](const httplib::Request&, httplib::Response& res) {
        ++ziadosti_;
        res.set_content(std::string(4096, 'b'), typ);
      });
    }
    port_ = server_.bind_to_any_port("127.0.0.1");
    vlakno_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~CudziServer() {
    server_.stop();
    vlakno_.join();
  }
  int pocet_ziadosti() const { return ziadosti_; }
  // Accept-Language of the last request for a page.
  std::string posledne_jazyky() const {
    std::lock_guard z(m_);
    return jazyky_;
  }
  std::string adresa(std::string_view cesta) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(cesta);
  }

 private:
  httplib::Server server_;
  std::atomic<int> ziadosti_{0};
  mutable std::mutex m_;
  std::string jazyky_;
  int port_ = 0;
  std::thread vlakno_;
};

struct Beh {
  std::unique_ptr<shell::Shell> shell;
  std::mutex m;
  std::vector<std::string> prikazy;
};

// Ends the loop if a scenario gets stuck, so a failure is a failure, not a hang.
void poistka(shell::Shell& s) {
  std::thread([&s] {
    std::this_thread::sleep_for(std::chrono::seconds(40));
    s.run_on_main([&s] {
      for (auto& w : s.windows()) s.destroy_window(w.label);
    });
  }).detach();
}

TEST(ShellGtk, MostPrijmeLenSpravyVlastnejStrankyNieIframeBezTokenu) {
  // A sandboxed iframe of our own page is another origin that shares the handler with the
  // page; it tries the raw handler with no token and with a guessed one, then tells the
  // top page it is done. A foreign iframe does not even load in a window with the bridge.
  CudziServer cudzi(CudziServer::Stranky{{"/iframe.html", "<p>cudzí</p>"}});
  std::string iframe = R"(<!doctype html><script>
      var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvel;
      if (h) {
        h.postMessage(JSON.stringify({id: 1, name: 'z_iframe', args: {}}));
        h.postMessage(JSON.stringify({id: 2, name: 'z_iframe', args: {}, token: '0123456789abcdef0123456789abcdef'}));
      }
      parent.postMessage(typeof window.bridge, '*');
    </script>)";
  std::string index = R"(<!doctype html><meta charset="utf-8"><script>
      window.addEventListener('message', function (e) {
        window.bridge.invoke('iframe_hotovy', {most_v_iframe: e.data}).then(function () {
          return window.bridge.invoke('koniec', {});
        });
      });
    </script><iframe src=")" + cudzi.adresa("/iframe.html") + R"("></iframe>
    <iframe sandbox="allow-scripts" src="iframe.html"></iframe>)";
  shell::EmbeddedFile subory[] = {{"index.html", "text/html; charset=utf-8", bajty(index)},
                                  {"iframe.html", "text/html; charset=utf-8", bajty(iframe)}};

  Beh beh;
  shell::Json iframe_args;
  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  spec.on_command = [&](shell::Invocation v) {
    {
      std::lock_guard z(beh.m);
      beh.prikazy.push_back(v.name);
    }
    if (v.name == "iframe_hotovy") iframe_args = v.args;
    v.reply.resolve(nullptr);
    if (v.name == "koniec") beh.shell->destroy_window("main");
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  beh.shell = std::move(*s);
  poistka(*beh.shell);
  EXPECT_EQ(beh.shell->run(), 0);

  EXPECT_EQ(beh.prikazy, (std::vector<std::string>{"iframe_hotovy", "koniec"}));
  EXPECT_EQ(iframe_args, shell::Json({{"most_v_iframe", "undefined"}}));
  EXPECT_EQ(cudzi.pocet_ziadosti(), 0);
}

// A restart whose program cannot be started returns (the process image stays) and says
// why, for the caller to tell the technician.
TEST(ShellGtk, NeuspesnyRestartVratiPopis) {
  std::string index = "<!doctype html><p>test</p>";
  shell::EmbeddedFile subory[] = {{"index.html", "text/html", bajty(index)}};
  std::unique_ptr<shell::Shell> sh;
  std::optional<std::string> popis;
  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  spec.executable = "/neexistuje/tarvel-rivivod";
  spec.on_ready = [&] {
    auto r = sh->restart();
    popis = r ? std::string("(bez chyby)") : r.chyba();
    sh->destroy_window("main");
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  sh = std::move(*s);
  poistka(*sh);
  EXPECT_EQ(sh->run(), 0);
  EXPECT_EQ(popis, "program /neexistuje/tarvel-rivivod sa nedá spustiť (súbor neexistuje)");
}

// Runs `index` in the main window with `on_command`; the page ends the run with the command
// `koniec`, whose arguments come back.
shell::Json spusti_most(const std::string& index, std::function<void(shell::Invocation&, Beh&)> on_command) {
  shell::EmbeddedFile subory[] = {{"index.html", "text/html; charset=utf-8", bajty(index)}};
  Beh beh;
  shell::Json koniec;
  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  spec.on_command = [&](shell::Invocation v) {
    if (v.name == "koniec") {
      koniec = v.args;
      v.reply.resolve(nullptr);
      beh.shell->destroy_window("main");
      return;
    }
    on_command(v, beh);
  };
  auto s = shell::create_shell(std::move(spec));
  EXPECT_TRUE(s) << s.chyba();
  if (!s) return nullptr;
  beh.shell = std::move(*s);
  poistka(*beh.shell);
  EXPECT_EQ(beh.shell->run(), 0);
  return koniec;
}

TEST(ShellGtk, OdpovedeZInychVlakienAOdpovedBezOdpovede) {
  // Answers given later from other threads, a rejection, and a reply dropped unanswered on
  // a worker (the page must not wait for ever); invalid UTF-8 in an answer arrives as
  // U+FFFD, and the JSON of an answer is the value, not text.
  std::string index = R"(<!doctype html><meta charset="utf-8"><script>
      function vysledok(p) {
        return p.then(function (v) { return {ok: v}; }, function (e) { return {chyba: e}; });
      }
      Promise.all([vysledok(window.bridge.invoke('neskor', {})),
                   vysledok(window.bridge.invoke('odmietni', {})),
                   vysledok(window.bridge.invoke('zahod', {})),
                   vysledok(window.bridge.invoke('hned', {}))]).then(function (r) {
        window.bridge.invoke('koniec', {vysledky: r});
      });
    </script>)";
  std::vector<std::thread> vlakna;
  auto koniec = spusti_most(index, [&](shell::Invocation& v, Beh&) {
    auto odpoved = std::make_shared<shell::Reply>(std::move(v.reply));
    const std::string meno = v.name;
    if (meno == "hned") {
      odpoved->resolve(shell::Json{{"a", {1, "ž"}}, {"b", nullptr}});
      return;
    }
    vlakna.emplace_back([meno, odpoved]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(meno == "neskor" ? 300 : 100));
      if (meno == "neskor") odpoved->resolve(shell::Json("zlé \xff bajty"));
      if (meno == "odmietni") odpoved->reject("Server neodpovedá");
      // "zahod": the last reference goes here, unanswered.
      odpoved.reset();
    });
  });
  for (auto& t : vlakna) t.join();
  EXPECT_EQ(koniec, shell::Json({{"vysledky",
                                  {{{"ok", "zlé \xEF\xBF\xBD bajty"}},
                                   {{"chyba", "Server neodpovedá"}},
                                   {{"chyba", "Príkaz skončil bez odpovede"}},
                                   {{"ok", {{"a", {1, "ž"}}, {"b", nullptr}}}}}}}));
}

TEST(ShellGtk, PoradieOdpovediAUdalosti) {
  // Commands answered at once come back in the order they were invoked, all of them sent
  // before the first answer; an event a command emits reaches the page before that
  // command's answer. (Answers and events travel different ways: an event may overtake
  // the answers of earlier commands.)
  std::string index = R"(<!doctype html><meta charset="utf-8"><script>
      var poradie = [];
      window.bridge.listen('udalost', function (p) { poradie.push('udalost ' + p); });
      var cakane = [];
      for (var i = 0; i < 50; i++) {
        cakane.push(window.bridge.invoke(i === 25 ? 's_udalostou' : 'cislo', {i: i}).then(function (v) {
          poradie.push(v);
        }));
      }
      Promise.all(cakane).then(function () { window.bridge.invoke('koniec', {poradie: poradie}); });
    </script>)";
  auto koniec = spusti_most(index, [&](shell::Invocation& v, Beh& beh) {
    if (v.name == "s_udalostou") beh.shell->emit("udalost", v.args["i"]);
    v.reply.resolve(v.args["i"]);
  });
  ASSERT_TRUE(koniec.contains("poradie")) << koniec.dump();
  shell::Json odpovede = shell::Json::array();
  std::optional<std::size_t> udalost, odpoved_25;
  const shell::Json& poradie = koniec["poradie"];
  for (std::size_t k = 0; k < poradie.size(); ++k) {
    if (poradie[k] == "udalost 25") {
      udalost = k;
      continue;
    }
    if (poradie[k] == 25) odpoved_25 = k;
    odpovede.push_back(poradie[k]);
  }
  shell::Json ocakavane = shell::Json::array();
  for (int i = 0; i < 50; ++i) ocakavane.push_back(i);
  EXPECT_EQ(odpovede, ocakavane);
  ASSERT_TRUE(udalost && odpoved_25) << poradie.dump();
  EXPECT_LT(*udalost, *odpoved_25) << poradie.dump();
}

TEST(ShellGtk, OdpovedPreStaryDokumentNedostaneNovy) {
  // The page asks for something slow and replaces itself with a fresh copy of itself at
  // once; the answer meant for the old document must not settle the new document's call.
  std::string index = R"(<!doctype html><meta charset="utf-8"><script>
      if (location.search !== '?znova') {
        window.bridge.invoke('pomaly', {ktory: 'stary'});
        location.replace('index.html?znova');
      } else {
        window.bridge.invoke('pomaly', {ktory: 'novy'}).then(function (v) {
          window.bridge.invoke('koniec', {dostal: v});
        });
      }
    </script>)";
  std::vector<std::thread> vlakna;
  auto koniec = spusti_most(index, [&](shell::Invocation& v, Beh&) {
    auto odpoved = std::make_shared<shell::Reply>(std::move(v.reply));
    const std::string ktory = v.args["ktory"];
    vlakna.emplace_back([odpoved, ktory] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ktory == "stary" ? 400 : 1200));
      odpoved->resolve(shell::Json(ktory));
    });
  });
  for (auto& t : vlakna) t.join();
  EXPECT_EQ(koniec, shell::Json({{"dostal", "novy"}}));
}

TEST(ShellGtk, OknoSMostomZostaneNaVlastnejStranke) {
  // Our page is made to leave for a foreign document, in place and in a new window; it is
  // still there afterwards, and the foreign server never saw a request.
  CudziServer cudzi(CudziServer::Stranky{{"/cudzia.html", "<p>cudzia</p>"}});
  std::string index = R"(<!doctype html><script>
      location.href = ')" + cudzi.adresa("/cudzia.html") + R"(';
      window.open(')" + cudzi.adresa("/cudzia.html") + R"(', '_blank');
      setTimeout(function () { window.bridge.invoke('este_doma', {}); }, 800);
    </script>)";
  shell::EmbeddedFile subory[] = {{"index.html", "text/html", bajty(index)}};

  Beh beh;
  std::size_t okien = 0;
  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  spec.on_command = [&](shell::Invocation v) {
    beh.prikazy.push_back(v.name);
    okien = beh.shell->windows().size();
    v.reply.resolve(nullptr);
    beh.shell->destroy_window("main");
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  beh.shell = std::move(*s);
  poistka(*beh.shell);
  EXPECT_EQ(beh.shell->run(), 0);
  EXPECT_EQ(beh.prikazy, (std::vector<std::string>{"este_doma"}));
  EXPECT_EQ(okien, 1u);
  EXPECT_EQ(cudzi.pocet_ziadosti(), 0);
}

// Under a throw-away HOME and XDG folders, so that what WebKit writes by default can be
// seen: downloads go to the home folder, persistent web data under the program's name.
class SDocasnymDomovom : public testing::Test {
 protected:
  void SetUp() override {
    std::string vzor = (std::filesystem::temp_directory_path() / "tarvel-shell-XXXXXX").string();
    ASSERT_NE(::mkdtemp(vzor.data()), nullptr);
    domov_ = vzor;
    ::setenv("HOME", domov_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (domov_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (domov_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (domov_ / "config").c_str(), 1);
  }
  void TearDown() override {
    std::error_code e;
    std::filesystem::remove_all(domov_, e);
  }
  // Every file below the home folder whose name contains `cast`.
  std::vector<std::string> subory(std::string_view cast) const {
    std::vector<std::string> najdene;
    std::error_code e;
    for (auto it = std::filesystem::recursive_directory_iterator(domov_, e);
         it != std::filesystem::recursive_directory_iterator(); it.increment(e)) {
      if (it->path().filename().string().find(cast) != std::string::npos) najdene.push_back(it->path());
    }
    return najdene;
  }
  std::filesystem::path domov_;
};

// Loads `url` in a window without the bridge, as a desktop window, and ends when the page
// navigates to the report host.
void spusti_vzdialenu(const std::string& url) {
  std::string index = "<!doctype html><p>main</p>";
  shell::EmbeddedFile subory[] = {{"index.html", "text/html", bajty(index)}};
  std::unique_ptr<shell::Shell> sh;
  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  spec.on_ready = [&] {
    shell::WindowSpec w{.label = "plocha-123456789", .title = "Plocha", .size = {400, 300}};
    w.url = url;
    w.file_drop = false;
    w.navigation = [&](const std::string& ciel) {
      if (ciel.find("hotovo.invalid") == std::string::npos) return true;
      sh->run_on_main([&] {
        sh->destroy_window("plocha-123456789");
        sh->destroy_window("main");
      });
      return false;
    };
    EXPECT_TRUE(sh->create_window(std::move(w)));
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  sh = std::move(*s);
  poistka(*sh);
  EXPECT_EQ(sh->run(), 0);
}

TEST_F(SDocasnymDomovom, StranaNicNeulozi) {
  CudziServer cudzi(CudziServer::Stranky{
      {"/plocha.html", R"(<a id="a" download href="/tajne.txt">a</a><script>
          document.getElementById('a').click();
          setTimeout(function () { location.href = '/tajne.bin'; }, 300);
          setTimeout(function () { location.href = 'https://hotovo.invalid/'; }, 1500);
        </script>)"},
      {"/tajne.txt", "stiahnutý súbor"}},
      {{"/tajne.bin", "application/octet-stream"}});
  spusti_vzdialenu(cudzi.adresa("/plocha.html"));
  EXPECT_EQ(subory("tajne"), std::vector<std::string>{});
}

TEST_F(SDocasnymDomovom, WebovaRelaciaNezostaneNaDisku) {
  // What an instance's page keeps between visits: a cookie, local storage, IndexedDB.
  CudziServer cudzi(CudziServer::Stranky{{"/plocha.html", R"(<script>
      document.cookie = 'relacia=1; max-age=86400';
      localStorage.setItem('tajne', 'x'.repeat(1000));
      var r = indexedDB.open('tajne', 1);
      r.onupgradeneeded = function () { r.result.createObjectStore('s'); };
      r.onsuccess = function () { setTimeout(function () { location.href = 'https://hotovo.invalid/'; }, 500); };
      r.onerror = r.onsuccess;
    </script>)"}});
  spusti_vzdialenu(cudzi.adresa("/plocha.html"));
  const std::string program = g_get_prgname();
  EXPECT_FALSE(std::filesystem::exists(domov_ / "data" / program));
  EXPECT_FALSE(std::filesystem::exists(domov_ / "cache" / program));
  EXPECT_EQ(subory("localstorage"), std::vector<std::string>{});
  EXPECT_EQ(subory("cookies"), std::vector<std::string>{});
}

TEST(ShellGtk, VzdialeneOknoNemaMostDostaneSkriptAHakMozeZrusitNavigaciu) {
  // The remote page reports what it can see by navigating to a host the hook cancels.
  CudziServer cudzi(CudziServer::Stranky{{"/plocha.html", R"(<script>
      var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarvel;
      location.href = 'https://hlasenie.invalid/?most=' + typeof window.bridge + '&handler=' + typeof h +
          '&skript=' + window.__vlozene;
    </script>)"}});
  std::string index = "<!doctype html><p>main</p>";
  shell::EmbeddedFile subory[] = {{"index.html", "text/html", bajty(index)}};

  std::unique_ptr<shell::Shell> sh;
  std::mutex m;
  std::vector<std::string> hlasenia;
  std::vector<shell::WindowInfo> videne_z_ineho_vlakna;
  tarvel::Vysledok<std::uint64_t> znova = tarvel::Chyba{"nespustené"};

  auto vzdialene = [&](std::function<void()> po_hlaseni) {
    shell::WindowSpec w{.label = "plocha-123456789", .title = "Plocha", .size = {400, 300}};
    w.url = cudzi.adresa("/plocha.html");
    w.init_script = "window.__vlozene = true;";
    w.navigation = [&, po_hlaseni](const std::string& url) {
      if (url.find("hlasenie.invalid") == std::string::npos) return true;
      {
        std::lock_guard z(m);
        hlasenia.push_back(url);
      }
      // Never destroy from inside the hook: queue it.
      sh->run_on_main(po_hlaseni);
      return false;
    };
    return w;
  };

  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  spec.on_ready = [&] {
    auto prve = sh->create_window(vzdialene([&] {
      // From another thread, as the update loop asks.
      std::thread([&] { videne_z_ineho_vlakna = sh->windows(); }).join();
      EXPECT_TRUE(sh->destroy_window("plocha-123456789"));
      // The label is free the moment destroy returns.
      znova = sh->create_window(vzdialene([&] {
        sh->destroy_window("plocha-123456789");
        sh->destroy_window("main");
      }));
    }));
    EXPECT_TRUE(prve) << prve.chyba();
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  sh = std::move(*s);
  poistka(*sh);
  EXPECT_EQ(sh->run(), 0);

  EXPECT_TRUE(znova) << znova.chyba();
  ASSERT_EQ(hlasenia.size(), 2u);
  for (auto& h : hlasenia) {
    EXPECT_EQ(h, "https://hlasenie.invalid/?most=undefined&handler=undefined&skript=true");
  }
  std::vector<std::string> labels;
  for (auto& w : videne_z_ineho_vlakna) labels.push_back(w.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "plocha-123456789"}));
}

TEST(ShellGtk, UpozornenieZInehoVlaknaOdpovieAjPocasBehuSlucky) {
  // The update loop asks from a thread of its own, with the main loop running: the answer
  // comes, whatever it is. Whether it is true depends on the desktop's notification
  // service; aktualizacie.upozornenie_gtk checks both answers on a bus of its own.
  std::string index = "<!doctype html><p>test</p>";
  shell::EmbeddedFile subory[] = {{"index.html", "text/html", bajty(index)}};
  std::unique_ptr<shell::Shell> sh;
  std::optional<bool> z_vlakna;
  std::thread vlakno;
  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  spec.on_ready = [&] {
    vlakno = std::thread([&] {
      z_vlakna = sh->notify("aktualizacia", "Nová verzia 0.2.3",
                            "Otvorte appku a vyberte Aktualizovať teraz alebo Neskôr.");
      sh->run_on_main([&] { sh->destroy_window("main"); });
    });
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  sh = std::move(*s);
  poistka(*sh);
  EXPECT_EQ(sh->run(), 0);
  vlakno.join();
  ASSERT_TRUE(z_vlakna.has_value()) << "answered before the loop ended";
}

}  // namespace

// The desktop's language settings as a page in a window sees them, and as servers hear
// them: navigator.language picks the update dialog's language (ui/src/lib/aktualizacia.ts),
// Accept-Language the language of an instance's pages. WebKit lists only the first
// language in navigator.languages.
struct JazykPripad {
  const char* nazov;
  std::map<std::string, std::string> prostredie;
  std::string jazyk;
  std::string accept_language;
};

void PrintTo(const JazykPripad& p, std::ostream* os) { *os << p.nazov; }

class JazykStranky : public testing::TestWithParam<JazykPripad> {};

TEST_P(JazykStranky, NavigatorLanguageAAcceptLanguageNasledujuPlochu) {
  const JazykPripad& p = GetParam();
  for (const char* premenna : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(premenna);
  for (const auto& [premenna, hodnota] : p.prostredie) ::setenv(premenna.c_str(), hodnota.c_str(), 1);

  CudziServer server(CudziServer::Stranky{{"/jazyk", "ok"}});
  std::string index = R"(<!doctype html><script>
      fetch(')" + server.adresa("/jazyk") + R"(').then(function (r) { return r.text(); }).finally(function () {
        window.bridge.invoke('jazyk', {jazyk: navigator.language, jazyky: navigator.languages});
      });
    </script>)";
  shell::EmbeddedFile subory[] = {{"index.html", "text/html", bajty(index)}};
  Beh beh;
  shell::Json videne;
  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
  spec.on_command = [&](shell::Invocation v) {
    videne = v.args;
    v.reply.resolve(nullptr);
    beh.shell->destroy_window("main");
  };
  auto s = shell::create_shell(std::move(spec));
  ASSERT_TRUE(s) << s.chyba();
  beh.shell = std::move(*s);
  poistka(*beh.shell);
  EXPECT_EQ(beh.shell->run(), 0);
  EXPECT_EQ(videne, shell::Json({{"jazyk", p.jazyk}, {"jazyky", {p.jazyk}}}));
  EXPECT_EQ(server.pocet_ziadosti(), 1);
  EXPECT_EQ(server.posledne_jazyky(), p.accept_language);
}

INSTANTIATE_TEST_SUITE_P(
    Plocha, JazykStranky,
    testing::Values(
        JazykPripad{"LANGUAGE_sk", {{"LANGUAGE", "sk"}, {"LANG", "C.UTF-8"}}, "sk", "sk"},
        JazykPripad{"LANGUAGE_cs", {{"LANGUAGE", "cs"}, {"LANG", "C.UTF-8"}}, "cs", "cs"},
        JazykPripad{"LANG_de_DE", {{"LANG", "de_DE.UTF-8"}}, "de-DE", "de-DE,de;q=0.90"},
        JazykPripad{"LANG_C", {{"LANG", "C.UTF-8"}}, "en-US", "en-US"},
        JazykPripad{"LC_ALL_pred_LANG", {{"LC_ALL", "sk_SK.UTF-8"}, {"LANG", "en_GB.UTF-8"}},
                    "sk-SK", "sk-SK,sk;q=0.90"},
        JazykPripad{"LANGUAGE_zoznam", {{"LANGUAGE", "sk:en_GB"}, {"LANG", "de_DE.UTF-8"}}, "sk",
                    "sk,en-GB;q=0.90,en;q=0.80"}),
    [](const testing::TestParamInfo<JazykPripad>& info) { return std::string(info.param.nazov); });
