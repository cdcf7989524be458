// The component as the self-update subsystem uses it: create, check a local update server,
// download with progress and verification, install. Every failure comes back as one
// Slovak description, and nothing unverified is ever written.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "pomocky.hpp"
#include "server/testovaci_server.hpp"
#include "tls/testovacia_pki.hpp"
#include "updater/base64.hpp"
#include "updater/minisign.hpp"
#include "updater/updater.hpp"

namespace {

using namespace testy_updater;
namespace fs = std::filesystem;
using tarvel::testy::Naspat;
using tarvel::testy::PrijataZiadost;
using tarvel::testy::TestovaciServer;
using updater::Json;

// Gives the failure text, or "(bez chyby)" for a success, so any Vysledok can be streamed into an
// assertion message without first checking which it holds.
template <class T>
std::string chyba(const tarvel::Vysledok<T>& v) {
  return v.ok() ? "(bez chyby)" : v.chyba();
}

// Each test gets a fresh temporary folder holding an executable fake old program, a new signing
// key, a package signed with it, a manifest offering 0.2.3, and a local server whose answers come
// from obsluz. Members are initialized in declaration order, so kluc_, balik_ and server_ all
// exist before the constructor body calls manifest().
class Aktualizator : public testing::Test {
 protected:
  Aktualizator() {
    zapis(program_, "stary program 0.2.2");
    // Install is later expected to leave exactly these 0755 permissions on the replaced file.
    fs::permissions(program_, fs::perms(0755));
    // With .vypln = 200'000 the package is large enough to reach the progress callback in more
    // than one chunk, which StiahniOverANainstaluj asserts.
    balik_ = elf({.vypln = 200'000});
    // The default manifest offers 0.2.3 with a signature from kluc_; tests that need another
    // release overwrite manifest_ before creating an updater.
    manifest_ = manifest("0.2.3", kluc_.podpis_base64(balik_));
  }

  // Handlers run on the server's threads; tests set these before any request.
  Naspat obsluz(const PrijataZiadost& z) {
    // Precedence for each path: a raw answer override wins over the built value. For /balik it is
    // balik_odpoved_, then servovany_, then balik_; any other path gets 404, which is what
    // ViacAdries relies on for /chyba.json.
    if (z.ciel == "/latest.json") return manifest_odpoved_ ? Naspat{*manifest_odpoved_} : json(manifest_);
    if (z.ciel == "/balik") return balik_odpoved_ ? Naspat{*balik_odpoved_} : Naspat{tarvel::testy::odpoved(200, "application/octet-stream", text(servovany_ ? *servovany_ : balik_))};
    return Naspat{tarvel::testy::odpoved(404, "text/plain", "nie je")};
  }
  static Naspat json(const std::string& telo) { return Naspat{tarvel::testy::odpoved(200, "application/json", telo)}; }

  // One platform entry, linux-x86_64, pointing at this fixture's /balik; keys in navyse are merged
  // on top with update(), so a top-level key given there replaces the default one.
  std::string manifest(const std::string& verzia, const std::string& podpis, Json navyse = Json::object()) {
    Json m = {{"version", verzia},
              {"notes", "Opravy a zlepšenia."},
              {"platforms", {{"linux-x86_64", {{"url", server_.adresa() + "/balik"}, {"signature", podpis}}}}}};
    m.update(navyse);
    return m.dump();
  }

  // A configuration create() accepts; tests change one field of it to provoke a single failure.
  updater::Config config() {
    updater::Config c;
    c.endpoints = {server_.adresa() + "/latest.json"};
    c.public_key = kluc_.base64_pub;
    c.current_version = "0.2.2";
    c.target = "linux-x86_64";
    // A failure here is recorded as a failed expectation, yet the configuration is still returned,
    // only without a program.
    auto program = updater::program_file(program_.string());
    EXPECT_TRUE(program.ok()) << chyba(program);
    if (program) c.program = *program;
    // No package manager's lists: the file is nobody's.
    c.package_lists = (priecinok_.cesta() / "dpkg-info").string();
    return c;
  }

  // Creates an updater and runs one check; any failure, or a check that finds nothing newer (a
  // null pointer), records a failed expectation and yields nullptr, so callers assert it is not
  // null before use.
  std::shared_ptr<const updater::Update> najdi() {
    auto u = updater::create(config());
    EXPECT_TRUE(u.ok()) << chyba(u);
    if (!u.ok()) return nullptr;
    auto r = (*u)->check();
    EXPECT_TRUE(r.ok()) << chyba(r);
    EXPECT_TRUE(r.ok() && *r != nullptr);
    return r.ok() ? *r : nullptr;
  }

  // Counts every recorded request to one target over the server's whole lifetime in this test, so
  // it proves the package was never fetched by earlier checks either.
  std::size_t ziadosti_na(const std::string& ciel) const {
    std::size_t n = 0;
    for (const auto& z : server_.ziadosti()) n += z.ciel == ciel;
    return n;
  }

  // A new key pair per test, so signatures from one test never verify in another.
  Kluc kluc_ = Kluc::novy();
  Bytes balik_;
  std::string manifest_;
  std::optional<std::string> manifest_odpoved_;  // raw answer instead of manifest_
  std::optional<Bytes> servovany_;               // served instead of balik_
  std::optional<std::string> balik_odpoved_;     // raw answer instead of the package
  // The handler captures this; the server threads read the override fields, which tests only set
  // before starting a request.
  TestovaciServer server_{[this](const PrijataZiadost& z) { return obsluz(z); }};
  tarvel::testy::DocasnyPriecinok priecinok_;
  // The program lives inside the temporary folder, so install writes only there and
  // InstalaciaOveruje can count the folder's files.
  fs::path program_ = priecinok_.cesta() / "tarvel-rivivod";
};

TEST_F(Aktualizator, NepouzitelneNastavenie) {
  using Zmena = std::function<void(updater::Config&)>;
  // Each case breaks one field of a valid configuration and names the exact description create()
  // must return.
  const std::vector<std::pair<Zmena, std::string>> pripady = {
      {[](auto& c) { c.endpoints.clear(); }, "nie je zadaná adresa manifestu"},
      {[](auto& c) { c.public_key.clear(); }, "zostava nemá verejný kľúč aktualizácií"},
      {[](auto& c) { c.public_key = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"; },
       "verejný kľúč aktualizácií je neplatný: verejný kľúč má byť celý súbor .pub v Base64, nie len riadok kľúča"},
      {[this](auto& c) { c.public_key = tarvel::podpis::base64(kluc_.subor_pub.substr(kluc_.subor_pub.find('\n') + 1)); },
       "verejný kľúč aktualizácií je neplatný: verejný kľúč nemá dva riadky (komentár a kľúč)"},
      {[](auto& c) { c.public_key = "nie je kľúč"; }, "verejný kľúč aktualizácií je neplatný: verejný kľúč nie je Base64"},
      {[](auto& c) { c.current_version.clear(); }, "nie je zadaná vlastná verzia"},
      {[](auto& c) { c.current_version = "v0.2.2"; },
       "vlastná verzia: „v0.2.2“ nie je verzia SemVer (bez „v“ na začiatku)"},
      {[](auto& c) { c.target.clear(); }, "nie je zadaný cieľ balíka (napr. linux-x86_64)"},
  };
  // A fresh configuration per case, so only the one changed field differs from a valid one.
  for (const auto& [zmena, popis] : pripady) {
    auto c = config();
    zmena(c);
    auto u = updater::create(c);
    ASSERT_FALSE(u.ok()) << popis;
    EXPECT_EQ(u.chyba(), popis);
  }
  // Rejected configurations never reach the network.
  EXPECT_TRUE(server_.ziadosti().empty());
  // The whole fixture targets linux-x86_64, so these tests assume they run on such a machine.
  EXPECT_EQ(updater::this_target(), "linux-x86_64");
}

// Only a strictly newer version is a release; an older or equal one needs no entry for
// this platform.
TEST_F(Aktualizator, ZiadnaNovsiaVerzia) {
  // Equal (also with only build metadata added), lower, and a pre-release of the same version:
  // none of these counts as newer.
  for (std::string verzia : {"0.2.2", "0.2.2+zostava.5", "0.2.1", "0.2.2-rc.1", "0.1.99"}) {
    // A manifest with only a version and no platforms: when it is not newer, the missing package
    // entry is no error.
    manifest_ = Json{{"version", verzia}}.dump();
    auto u = updater::create(config());
    ASSERT_TRUE(u.ok()) << chyba(u);
    auto r = (*u)->check();
    ASSERT_TRUE(r.ok()) << verzia << ": " << chyba(r);
    // A successful check with a null update means there is nothing to install.
    EXPECT_EQ(*r, nullptr) << verzia;
  }
  ASSERT_FALSE(server_.ziadosti().empty());
  // The first request of the loop carried an Accept header for JSON.
  EXPECT_EQ(server_.ziadosti()[0].hodnota("accept"), "application/json");
}

TEST_F(Aktualizator, NovaVerzia) {
  manifest_ = manifest("0.2.3", kluc_.podpis_base64(balik_),
                       {{"pub_date", 20261201}, {"dolezita", "true"}, {"vlastny", {1, 2}}});
  auto u = najdi();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->version(), "0.2.3");
  EXPECT_EQ(u->notes(), "Opravy a zlepšenia.");
  EXPECT_EQ(u->download_url(), server_.adresa() + "/balik");
  // The application's own keys, and pub_date of any type, reach it as they were.
  EXPECT_EQ(u->manifest()["dolezita"], "true");
  EXPECT_EQ(u->manifest()["pub_date"], 20261201);
  EXPECT_EQ(u->manifest()["vlastny"], Json::array({1, 2}));
  EXPECT_EQ(ziadosti_na("/balik"), 0u);  // a check downloads nothing else

  // A pre-release of a higher version is newer than the running normal version.
  manifest_ = manifest("0.2.3-rc.1", kluc_.podpis_base64(balik_, true, "0.2.3-rc.1"));
  auto rc = najdi();
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(rc->version(), "0.2.3-rc.1");
  EXPECT_EQ(rc->notes(), "Opravy a zlepšenia.");
}

TEST_F(Aktualizator, ZlyhanaKontrola) {
  // 100 000 opening brackets nest far past the limit of 64 levels named in the expected
  // description.
  std::string hlboky(100'000, '[');
  std::string velky = manifest("0.2.3", "c2ln");
  // Two MiB of spaces inserted before the closing brace keep the JSON valid but push it past 1
  // MiB, so only the size limit can refuse it.
  velky.insert(velky.size() - 1, 2 * 1024 * 1024, ' ');
  const std::vector<std::pair<std::string, std::string>> pripady = {
      {tarvel::testy::odpoved(404, "text/html", "<h1>404</h1>"), "HTTP 404"},
      {tarvel::testy::odpoved(503, "text/html", "údržba"), "HTTP 503"},
      {tarvel::testy::odpoved(200, "text/html", "<html>prihláste sa do Wi-Fi</html>"), "manifest nie je JSON"},
      {tarvel::testy::odpoved(200, "application/json", R"({"notes": "bez verzie"})"), "v manifeste chýba version"},
      {tarvel::testy::odpoved(200, "application/json", R"({"version": "0.2.3", "platforms": {"windows-x86_64": {}}})"),
       "manifest nemá balík pre linux-x86_64"},
      {tarvel::testy::odpoved(200, "application/json", hlboky), "manifest je vnorený hlbšie ako 64 úrovní"},
      {tarvel::testy::odpoved(200, "application/json", velky), "manifest je väčší ako 1 MiB"},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + velky, "manifest je väčší ako 1 MiB"},
  };
  // The override replaces the manifest for every request; the configuration itself stays valid, so
  // create() succeeds each time.
  for (const auto& [odpoved, popis] : pripady) {
    manifest_odpoved_ = odpoved;
    auto u = updater::create(config());
    ASSERT_TRUE(u.ok());
    auto r = (*u)->check();
    ASSERT_FALSE(r.ok()) << popis;
    EXPECT_EQ(r.chyba(), popis);
  }
}

// Addresses are tried in order until one answers with a manifest; that one decides.
TEST_F(Aktualizator, ViacAdries) {
  // Answers with nothing at all, which the check reports as a broken connection.
  TestovaciServer mrtvy([](const PrijataZiadost&) { return Naspat{""}; });
  // Nothing is expected to listen on loopback port 1, giving an unreachable server.
  const std::string nikto = "http://127.0.0.1:1/latest.json";
  auto c = config();
  // The first two addresses fail and the third answers, so the check succeeds with that third
  // manifest.
  c.endpoints = {nikto, server_.adresa() + "/chyba.json", server_.adresa() + "/latest.json"};
  auto u = updater::create(c);
  ASSERT_TRUE(u.ok());
  auto r = (*u)->check();
  ASSERT_TRUE(r.ok()) << chyba(r);
  ASSERT_NE(*r, nullptr);
  EXPECT_EQ((*r)->version(), "0.2.3");

  // When all addresses fail, the description joins each address's failure in order with "; ".
  c.endpoints = {nikto, server_.adresa() + "/chyba.json", mrtvy.adresa() + "/latest.json"};
  auto vsetky = (*updater::create(c))->check();
  ASSERT_FALSE(vsetky.ok());
  EXPECT_TRUE(vsetky.chyba().starts_with("server nie je dostupný: ")) << vsetky.chyba();
  EXPECT_NE(vsetky.chyba().find("; HTTP 404; spojenie sa prerušilo: "), std::string::npos) << vsetky.chyba();

  // An unusable manifest is an answer: the next address is not asked.
  manifest_odpoved_ = tarvel::testy::odpoved(200, "application/json", "{");
  c.endpoints = {server_.adresa() + "/latest.json", mrtvy.adresa() + "/latest.json"};
  auto zly = (*updater::create(c))->check();
  ASSERT_FALSE(zly.ok());
  EXPECT_EQ(zly.chyba(), "manifest nie je JSON");
  EXPECT_EQ(mrtvy.ziadosti().size(), 1u);  // only the earlier round's request
}

TEST_F(Aktualizator, StiahniOverANainstaluj) {
  // Both signature forms; the false one is labelled the old form in OverenieZaPrenosom.
  for (bool prehashed : {true, false}) {
    manifest_ = manifest("0.2.3", kluc_.podpis_base64(balik_, prehashed));
    auto u = najdi();
    ASSERT_NE(u, nullptr);
    std::uint64_t prijate = 0;
    std::size_t volania = 0;
    // The server sends Content-Length, so each call reports the same known total, and the chunk
    // sizes must add up to the package.
    auto bajty = u->download([&](std::uint64_t kus, std::optional<std::uint64_t> celok) {
      prijate += kus;
      ++volania;
      EXPECT_EQ(celok, balik_.size());
    });
    ASSERT_TRUE(bajty.ok()) << chyba(bajty);
    EXPECT_EQ(*bajty, balik_);
    EXPECT_EQ(prijate, balik_.size());
    EXPECT_GT(volania, 1u);

    // install() writes the verified bytes over program_, keeping its permissions.
    auto ok = u->install(*bajty);
    ASSERT_TRUE(ok.ok()) << chyba(ok);
    EXPECT_EQ(citaj(program_), text(balik_));
    EXPECT_EQ(fs::status(program_).permissions(), fs::perms(0755));
    // Restores the old program so the second signature form starts from the same state.
    zapis(program_, "stary program 0.2.2");
  }
  // Without a progress function too.
  auto u = najdi();
  // A null progress function is accepted.
  EXPECT_TRUE(u->download(nullptr).ok());
}

// A signature that cannot be this release's is refused by the check, before anything is
// offered or fetched.
TEST_F(Aktualizator, PodpisOdmietnutyPriKontrole) {
  Kluc iny = Kluc::novy();
  auto riadky = kluc_.podpis(balik_);
  std::string neznamy_alg = riadky;
  // Start of the second line, the signature line of the file.
  std::size_t riadok2 = neznamy_alg.find('\n') + 1;
  // 100 Base64 characters decode to exactly 75 bytes without padding, so re-encoding gives back
  // 100 characters and the rest of the line stays aligned.
  Bytes surovy = *updater::base64::decode(neznamy_alg.substr(riadok2, 100));
  // Changes the second byte of the algorithm marker; the expected description then reports it as
  // "EX".
  surovy[1] = 'X';
  neznamy_alg.replace(riadok2, 100, updater::base64::encode(surovy));

  // Another key, text that is not Base64, an unknown algorithm, and a file of only one line: each
  // is refused by the check.
  const std::vector<std::pair<std::string, std::string>> pripady = {
      {iny.podpis_base64(balik_), "podpis je iným kľúčom (" + updater::minisign::key_id_text(iny.verejny.id) +
                                      ") než dôveryhodný kľúč (" + updater::minisign::key_id_text(kluc_.verejny.id) + ")"},
      {"%%%% nie Base64 %%%%", "podpis nie je Base64"},
      {updater::base64::encode(bajty(neznamy_alg)), "neznámy algoritmus podpisu (EX)"},
      {updater::base64::encode(bajty("untrusted comment: x\n")), "podpis nemá štyri riadky"},
  };
  for (const auto& [podpis, popis] : pripady) {
    manifest_ = manifest("0.2.3", podpis);
    auto r = (*updater::create(config()))->check();
    ASSERT_FALSE(r.ok()) << popis;
    EXPECT_EQ(r.chyba(), popis);
  }
  // A refused signature stops before the package is requested, and the program is untouched.
  EXPECT_EQ(ziadosti_na("/balik"), 0u);
  EXPECT_EQ(citaj(program_), "stary program 0.2.2");
}

// The trusted comment binds a genuine signature to one version and one target: a server
// that offers an old signed build as a newer version (a rollback that would come back at
// every check), or another system's build, is refused at the check.
TEST_F(Aktualizator, PodpisViazeVerziuACiel) {
  // The signature file with its trusted comment replaced, the global signature kept.
  auto s_komentarom = [&](const std::string& komentar) {
    // A genuine signature whose trusted comment is the release comment for 0.2.1.
    std::string sig = kluc_.podpis(balik_, true, updater::release_comment("0.2.1", "linux-x86_64"));
    // 18 is the length of "\ntrusted comment: ", so od points at the comment's first character;
    // the replacement runs to the next newline.
    const std::size_t od = sig.find("\ntrusted comment: ") + 18;
    sig.replace(od, sig.find('\n', od) - od, komentar);
    return updater::base64::encode(bajty(sig));
  };
  // Signs with exactly the given trusted comment text, for malformed comments.
  auto s = [&](std::string_view komentar) { return tarvel::podpis::base64(kluc_.podpis(balik_, true, komentar)); };
  struct Pripad {
    std::string nazov;
    std::string verzia;  // in the manifest
    std::string podpis;
    std::string popis;  // "" : offered
  };
  // The shared tail of the description for comments that do not carry a version at all.
  const std::string bez_verzie =
      "bez verzie (dôveryhodný komentár nemá tvar „tarvel-rivivod <verzia> <cieľ>“)";
  const std::vector<Pripad> pripady = {
      {"staršia zostava ako 9.9.9", "9.9.9", kluc_.podpis_base64(balik_, true, "0.2.1"),
       "manifest ponúka verziu 9.9.9 pre linux-x86_64, podpis balíka je pre verziu 0.2.1 pre linux-x86_64"},
      {"staršia zostava ako 0.2.3", "0.2.3", kluc_.podpis_base64(balik_, false, "0.2.1"),
       "manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je pre verziu 0.2.1 pre linux-x86_64"},
      {"build metadata sa počítajú", "0.2.3+2", kluc_.podpis_base64(balik_, true, "0.2.3+1"),
       "manifest ponúka verziu 0.2.3+2 pre linux-x86_64, podpis balíka je pre verziu 0.2.3+1 pre linux-x86_64"},
      {"iný cieľ", "0.2.3", kluc_.podpis_base64(balik_, true, "0.2.3", "linux-aarch64"),
       "manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je pre verziu 0.2.3 pre linux-aarch64"},
      {"bez cieľa", "0.2.3", s("tarvel-rivivod 0.2.3"),
       "manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je pre verziu 0.2.3 bez cieľa"},
      {"medzera navyše", "0.2.3", s("tarvel-rivivod 0.2.3 linux-x86_64 "),
       "manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je pre verziu 0.2.3 pre iný cieľ"},
      {"komentár minisign", "0.2.3", s("timestamp:1797000000\tfile:tarvel-rivivod\thashed"),
       "manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je " + bez_verzie},
      {"iný program", "0.2.3", s("iny-program 0.2.3 linux-x86_64"),
       "manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je " + bez_verzie},
      {"prázdny komentár", "0.2.3", s(""), "manifest ponúka verziu 0.2.3 pre linux-x86_64, podpis balíka je " + bez_verzie},
      // A comment changed without the secret key: its global signature no longer fits.
      {"prepísaný komentár", "9.9.9", s_komentarom("tarvel-rivivod 9.9.9 linux-x86_64"),
       "podpis dôveryhodného komentára nesedí"},
      {"presne toto vydanie", "0.2.3", kluc_.podpis_base64(balik_, true, "0.2.3"), ""},
  };
  // An empty expected description means the check must offer this exact version.
  for (const auto& p : pripady) {
    manifest_ = manifest(p.verzia, p.podpis);
    auto r = (*updater::create(config()))->check();
    if (p.popis.empty()) {
      ASSERT_TRUE(r.ok()) << p.nazov << ": " << chyba(r);
      ASSERT_NE(*r, nullptr) << p.nazov;
      EXPECT_EQ((*r)->version(), p.verzia);
      continue;
    }
    ASSERT_FALSE(r.ok()) << p.nazov;
    EXPECT_EQ(r.chyba(), p.popis) << p.nazov;
  }
  // No case, accepted or refused, made the check fetch the package.
  EXPECT_EQ(ziadosti_na("/balik"), 0u);
}

TEST_F(Aktualizator, ZlyhaneStiahnutie) {
  Bytes zmeneny = balik_;
  // Flips one bit in the middle byte; the length and the transfer stay intact, only the signature
  // can catch it.
  zmeneny[zmeneny.size() / 2] ^= 0x40;
  Bytes dlhsi = balik_;
  dlhsi.push_back('!');
  struct Pripad {
    std::string nazov;
    std::optional<Bytes> servovany;
    std::optional<std::string> odpoved;
    std::string popis;
  };
  const std::vector<Pripad> pripady = {
      {"zmenený bajt", zmeneny, std::nullopt, "podpis nesedí"},
      {"bajt navyše", dlhsi, std::nullopt, "podpis nesedí"},
      {"404", std::nullopt, tarvel::testy::odpoved(404, "text/plain", "nie"), "HTTP 404"},
      {"skrátený", std::nullopt,
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(balik_.size()) + "\r\nConnection: close\r\n\r\n" +
           text(balik_).substr(0, 1000),
       "prenos sa prerušil (prijatých 1000 B z " + std::to_string(balik_.size()) + " B)"},
  };
  // One update is found once and reused; the server reads the overrides on each request, so each
  // download sees its case.
  auto u = najdi();
  ASSERT_NE(u, nullptr);
  for (const auto& p : pripady) {
    // Both overrides are set in every case, so no earlier case's answer leaks into the next.
    servovany_ = p.servovany;
    balik_odpoved_ = p.odpoved;
    auto r = u->download(nullptr);
    ASSERT_FALSE(r.ok()) << p.nazov;
    EXPECT_EQ(r.chyba(), p.popis) << p.nazov;
  }
  // No failed download changed the program.
  EXPECT_EQ(citaj(program_), "stary program 0.2.2");
}

// The signature's hash reads the body behind the transfer, on its own thread: whatever the
// framing and the growth of the buffer, a changed first or last byte is refused, a
// genuine package passes, and a transfer broken off or over the limit half-way through
// fails as the transfer, not as the signature.
TEST_F(Aktualizator, OverenieZaPrenosom) {
  // A 3 MB package makes a buffer without an announced length grow several times while the hash
  // reads behind it.
  const Bytes velky = elf({.vypln = 3'000'000});
  const std::string cely = text(velky);
  std::string prvy = cely;
  prvy[0] ^= 0x01;
  std::string posledny = cely;
  posledny.back() ^= 0x80;
  const std::string polovica = cely.substr(0, cely.size() / 2);
  // The full and half sizes as text, for the exact transfer descriptions.
  const std::string n = std::to_string(cely.size());
  const std::string h = std::to_string(polovica.size());
  auto s_dlzkou = [](const std::string& telo) {
    return tarvel::testy::odpoved(200, "application/octet-stream", telo);
  };
  struct Pripad {
    std::string nazov;
    std::string odpoved;
    std::string popis;  // "" : the package arrives verified
    // The 32 MiB default lets every case through except the last, whose 2 MiB cap the 3 MB chunked
    // body passes half-way.
    std::uint64_t limit = updater::default_max_package_size;
  };
  const std::vector<Pripad> pripady = {
      {"Content-Length", s_dlzkou(cely), ""},
      {"chunked, buffer rastie", chunked(cely, 65'536), ""},
      {"do zatvorenia spojenia", bez_dlzky(cely), ""},
      {"zmenený prvý bajt", s_dlzkou(prvy), "podpis nesedí"},
      {"zmenený posledný bajt", s_dlzkou(posledny), "podpis nesedí"},
      {"zmenený prvý bajt, chunked", chunked(prvy, 65'536), "podpis nesedí"},
      {"zmenený posledný bajt, chunked", chunked(posledny, 65'536), "podpis nesedí"},
      {"prerušený v polovici",
       "HTTP/1.1 200 OK\r\nContent-Length: " + n + "\r\nConnection: close\r\n\r\n" + polovica,
       "prenos sa prerušil (prijatých " + h + " B z " + n + " B)"},
      {"chunked prerušený v polovici", chunked(polovica, 65'536, false),
       "prenos sa prerušil (prijatých " + h + " B)"},
      {"chunked nad limit v polovici", chunked(cely, 65'536), "balík je väčší ako 2 MiB", 2u << 20},
  };
  for (bool prehashed : {true, false}) {
    // The manifest is signed over the 3 MB package, not balik_, in the current form of the loop.
    manifest_ = manifest("0.2.3", kluc_.podpis_base64(velky, prehashed));
    for (const auto& p : pripady) {
      const std::string nazov = p.nazov + (prehashed ? "" : ", starý tvar podpisu");
      balik_odpoved_ = p.odpoved;
      auto c = config();
      c.max_package_size = p.limit;
      // A new updater per case, so each case's max_package_size takes effect.
      auto u = (*updater::create(c))->check();
      ASSERT_TRUE(u.ok() && *u != nullptr) << nazov << ": " << chyba(u);
      std::uint64_t prijate = 0;
      auto r = (*u)->download([&](std::uint64_t kus, std::optional<std::uint64_t>) { prijate += kus; });
      if (p.popis.empty()) {
        ASSERT_TRUE(r.ok()) << nazov << ": " << chyba(r);
        // A successful download returns exactly the signed bytes, and progress summed to their
        // full size.
        EXPECT_TRUE(*r == velky) << nazov;
        EXPECT_EQ(prijate, velky.size()) << nazov;
      } else {
        ASSERT_FALSE(r.ok()) << nazov;
        EXPECT_EQ(r.chyba(), p.popis) << nazov;
      }
    }
  }
  EXPECT_EQ(citaj(program_), "stary program 0.2.2");
}

// The program is about 8 MB: a package of 40 MiB is refused, whether the server announces
// its length or not.
TEST_F(Aktualizator, BalikVacsiAkoLimitProgramu) {
  // 40 MiB of random bytes, more than the default 32 MiB cap.
  const std::string velky = text(nahodne(40 * 1024 * 1024, 5));
  auto u = najdi();
  ASSERT_NE(u, nullptr);
  // With Content-Length the cap can refuse from the header; without it, only while the body grows;
  // both give the same description.
  for (const std::string& odpoved : {tarvel::testy::odpoved(200, "application/octet-stream", velky),
                                     "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + velky}) {
    balik_odpoved_ = odpoved;
    auto r = u->download(nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.chyba(), "balík je väčší ako 32 MiB");
  }
}

// install() checks the bytes it is given against the release's signature again, and the
// package's architecture: neither a changed package nor a signed one for another machine
// is written.
TEST_F(Aktualizator, InstalaciaOveruje) {
  auto u = najdi();
  ASSERT_NE(u, nullptr);
  Bytes zmeneny = balik_;
  zmeneny.back() ^= 1;
  // The package's signature is checked again at install, so one changed last byte is refused
  // before anything is written.
  auto r = u->install(zmeneny);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.chyba(), "podpis nesedí");

  // A correctly signed package for another machine: download verifies it, only install refuses it
  // by its architecture.
  Bytes arm = elf({.stroj = EM_AARCH64, .vypln = 1000});
  manifest_ = manifest("0.2.3", kluc_.podpis_base64(arm));
  servovany_ = arm;
  auto u_arm = najdi();
  auto bajty = u_arm->download(nullptr);
  ASSERT_TRUE(bajty.ok()) << chyba(bajty);
  auto i = u_arm->install(*bajty);
  ASSERT_FALSE(i.ok());
  EXPECT_EQ(i.chyba(), "balík je pre inú architektúru (AArch64), tento počítač je x86-64");

  EXPECT_EQ(citaj(program_), "stary program 0.2.2");
  std::size_t subory = 0;
  // Only the program itself remains in the folder: refused installs leave no other files behind.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(priecinok_.cesta())) ++subory;
  EXPECT_EQ(subory, 1u);

  auto c = config();
  // Without a program path the check still offers the update, but install has nowhere to write.
  c.program = {};
  auto bez_cesty = (*(*updater::create(c))->check())->install(*bajty);
  ASSERT_FALSE(bez_cesty.ok());
  EXPECT_EQ(bez_cesty.chyba(), "nie je známe, kam inštalovať");
}

// An update outlives the updater that found it (the subsystem keeps only the update).
TEST_F(Aktualizator, AktualizaciaPrezijeUpdater) {
  std::shared_ptr<const updater::Update> u;
  {
    // The updater lives only inside this block; the update it found is kept after it is destroyed.
    auto a = updater::create(config());
    ASSERT_TRUE(a.ok());
    u = *(*a)->check();
  }
  ASSERT_NE(u, nullptr);
  auto bajty = u->download(nullptr);
  ASSERT_TRUE(bajty.ok()) << chyba(bajty);
  // Download and install still work through the update alone.
  EXPECT_TRUE(u->install(*bajty).ok());
}

}  // namespace
