// A desktop window in the real WebKitGTK shell: only the viewer page's own top document
// can end the session; an iframe of it cannot, whatever it navigates to.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "jadro/aplikacia.hpp"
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

  shell::AppSpec spec;
  spec.app_id = "com.brenvik.movrin.videzed.test";
  spec.main_window = {.label = "main", .title = "Test", .size = {400, 300}};
  spec.files = subory;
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

}  // namespace
}  // namespace tarvel::testy_relacii
