// The data directory and the journal: where it lives, what a line looks like, what the
// page is shown, and that concurrent writers never split each other's lines.
#include "journal/dennik.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "journal/dennik_citanie.hpp"
#include "zaklad/konfiguracia.hpp"

namespace tarvel::dennik {
namespace {

namespace fs = std::filesystem;

// Sets (or removes) an environment variable for the lifetime of the object.
class Premenna {
 public:
  // Records the variable's current value before changing it, so the destructor can put it back; a
  // nullopt value removes the variable instead of setting it to empty. Only the name pointer is
  // stored, so the name must outlive the object, as the string literals used here do.
  Premenna(const char* nazov, std::optional<std::string> hodnota) : nazov_(nazov) {
    // Copied into stara_ right away, because the pointer getenv returns may stop being valid once
    // setenv changes the same variable.
    if (const char* stara = std::getenv(nazov)) stara_ = stara;
    if (hodnota) {
      ::setenv(nazov, hodnota->c_str(), 1);
    } else {
      ::unsetenv(nazov);
    }
  }
  // Restores exactly what the constructor found. Locals are destroyed in reverse order, so a
  // nested Premenna for the same name (a test over the fixture's VIDEZED_DATA_DIR) restores the
  // fixture's value, and the fixture's then restores the outer one.
  ~Premenna() {
    if (stara_) {
      ::setenv(nazov_, stara_->c_str(), 1);
    } else {
      ::unsetenv(nazov_);
    }
  }
  // Not copyable, so no two objects ever restore the same variable.
  Premenna(const Premenna&) = delete;
  Premenna& operator=(const Premenna&) = delete;

 private:
  const char* nazov_;
  std::optional<std::string> stara_;
};

// A fresh directory, removed with everything in it afterwards.
class DocasnyPriecinok {
 public:
  // mkdtemp rewrites the XXXXXX in place, so after the call vzor names the directory it created;
  // failing to create one throws rather than running the test in no directory.
  DocasnyPriecinok() {
    std::string vzor = (fs::temp_directory_path() / "dennik-test-XXXXXX").string();
    if (::mkdtemp(vzor.data()) == nullptr) throw std::runtime_error("mkdtemp");
    cesta_ = vzor;
  }
  // The error_code form keeps the destructor from throwing; a directory that cannot be removed is
  // left behind.
  ~DocasnyPriecinok() {
    std::error_code e;
    fs::remove_all(cesta_, e);
  }
  const fs::path& cesta() const { return cesta_; }

 private:
  fs::path cesta_;
};

// Reads the whole file in binary, so CR bytes and line ends are compared exactly as written.
std::string obsah(const fs::path& subor) {
  std::ifstream f(subor, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Truncates, so each case sees only the text it wrote and never a previous case's tail.
void uloz(const fs::path& subor, std::string_view text) {
  std::ofstream f(subor, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The rule for the shown lines, written the plain way: split everything, keep the tail.
std::string ocakavane_posledne(std::string_view text, std::size_t pocet) {
  // Each entry is one line with its LF removed.
  std::vector<std::string> riadky;
  std::size_t od = 0;
  while (od < text.size()) {
    const std::size_t lf = text.find('\n', od);
    // Text after the last LF is a line of its own; when the text ends with LF the loop stops at
    // the end and adds no empty line, so "a\nb\n" gives ["a","b"].
    if (lf == std::string_view::npos) {
      riadky.emplace_back(text.substr(od));
      break;
    }
    std::string riadok(text.substr(od, lf - od));
    // Only one CR, the one right before the LF, is dropped: "a\r\r\nb" gives "a\r" and "b". A CR
    // at the very end, with no LF after it, stays.
    if (!riadok.empty() && riadok.back() == '\r') riadok.pop_back();
    riadky.push_back(std::move(riadok));
    od = lf + 1;
  }
  std::string vysledok;
  // With pocet 0 the start is the end, so the result is empty; with fewer lines than pocet every
  // line is kept.
  const std::size_t od_riadku = riadky.size() > pocet ? riadky.size() - pocet : 0;
  for (std::size_t i = od_riadku; i < riadky.size(); ++i) {
    // Lines are joined by LF with none after the last, so "\n" (one empty line) yields "".
    if (i > od_riadku) vysledok += '\n';
    vysledok += riadky[i];
  }
  return vysledok;
}

// Lines "<i> riadok č. <i>" for i in od..po, each ended by koniec_riadku.
std::string ocislovane_riadky(int od, int po, std::string_view koniec_riadku = "\n") {
  // Uses seconds equal to the message number, so a line here reads the same as one written by
  // zapis_dennika("riadok č. i", i).
  std::string text;
  for (int i = od; i <= po; ++i) {
    text += std::to_string(i) + " riadok č. " + std::to_string(i);
    text += koniec_riadku;
  }
  return text;
}

// The same lines as they are shown: joined by line feeds, none at the end.
std::string zobrazene(int od, int po) {
  // Drops the final LF; the shown form never ends with one.
  std::string text = ocislovane_riadky(od, po);
  text.pop_back();
  return text;
}

// ---------------------------------------------------------------------------------------
// Data directory

TEST(DennikPriecinok, ChoosesByEnvironment) {
  // The name appended under XDG_DATA_HOME, HOME's .local/share or the current directory.
  const std::string id(konfiguracia::identifikator);
  struct Pripad {
    const char* nazov;
    std::optional<std::string> videzed, xdg, home;
    std::string ocakavany;
  };
  // Each row gives VIDEZED_DATA_DIR, XDG_DATA_HOME, HOME (nullopt meaning unset) and the expected
  // path. A relative XDG or HOME value counts as unset, and an empty own directory falls through
  // to the XDG rule.
  const Pripad pripady[] = {
      {"own directory wins", "/data/videzed", "/xdg", "/home/t", "/data/videzed"},
      {"own directory taken unchanged, relative too", "relativny/../dir/", "/xdg", "/home/t",
       "relativny/../dir/"},
      {"empty own directory is unset", "", "/xdg", "/home/t", "/xdg/" + id},
      {"XDG data home", std::nullopt, "/xdg/data", "/home/t", "/xdg/data/" + id},
      {"no XDG: home", std::nullopt, std::nullopt, "/home/t", "/home/t/.local/share/" + id},
      {"empty XDG: home", std::nullopt, "", "/home/t", "/home/t/.local/share/" + id},
      {"relative XDG is ignored", std::nullopt, "xdg/rel", "/home/t", "/home/t/.local/share/" + id},
      {"neither: under the current directory", std::nullopt, std::nullopt, std::nullopt, "./" + id},
      {"relative home names nothing", std::nullopt, std::nullopt, "home/rel", "./" + id},
  };
  // All three variables are set for each case and restored at the end of the iteration, so no case
  // depends on the one before.
  for (const Pripad& p : pripady) {
    const Premenna videzed("VIDEZED_DATA_DIR", p.videzed);
    const Premenna xdg("XDG_DATA_HOME", p.xdg);
    const Premenna home("HOME", p.home);
    EXPECT_EQ(datovy_priecinok().string(), p.ocakavany) << p.nazov;
  }
}

// Two different XDG values in a row must give two different paths, so the result is not kept from
// an earlier call, and the temporary directory stays empty, so nothing is created.
TEST(DennikPriecinok, IsWorkedOutAnewAndNotCreated) {
  DocasnyPriecinok tmp;
  const Premenna videzed("VIDEZED_DATA_DIR", std::nullopt);
  {
    const Premenna xdg("XDG_DATA_HOME", (tmp.cesta() / "prvy").string());
    EXPECT_EQ(datovy_priecinok(), tmp.cesta() / "prvy" / std::string(konfiguracia::identifikator));
  }
  const Premenna xdg("XDG_DATA_HOME", (tmp.cesta() / "druhy").string());
  EXPECT_EQ(datovy_priecinok(), tmp.cesta() / "druhy" / std::string(konfiguracia::identifikator));
  EXPECT_TRUE(fs::is_empty(tmp.cesta()));
}

// over_priecinky accepts directories that do not exist yet but rejects any path where a regular
// file stands in the way, naming the variable or path in its message.
TEST(DennikPriecinok, OverenieNazvePriecinokKtoryNejdeANicNevytvori) {
  DocasnyPriecinok tmp;
  const fs::path subor = tmp.cesta() / "subor";
  uloz(subor, "x");
  fs::create_directory(tmp.cesta() / "jestvuje");
  const std::string id(konfiguracia::identifikator);
  struct Pripad {
    const char* nazov;
    std::optional<std::string> videzed, data, config, cache;
    // Empty: usable. Otherwise a part of the failure text.
    std::string chyba;
  };
  // Also used as HOME below, so any directory the check might create under a home fallback would
  // land inside tmp and show up in the final listing.
  const std::string t = tmp.cesta().string();
  const Pripad pripady[] = {
      {"existing folder", t + "/jestvuje", std::nullopt, std::nullopt, std::nullopt, ""},
      {"made at the first write", t + "/novy/a/b", std::nullopt, std::nullopt, std::nullopt, ""},
      {"from XDG_DATA_HOME, not there yet", std::nullopt, t + "/xdg", std::nullopt, std::nullopt, ""},
      {"relative XDG values are ignored", t + "/jestvuje", "rel", "rel", "rel", ""},
      {"XDG_DATA_HOME is a file", std::nullopt, subor.string(), std::nullopt, std::nullopt,
       "XDG_DATA_HOME (" + subor.string() + ") nie je priečinok"},
      {"XDG_DATA_HOME is a file, own directory set", t + "/jestvuje", subor.string(), std::nullopt,
       std::nullopt, "XDG_DATA_HOME"},
      {"XDG_CONFIG_HOME is a file", t + "/jestvuje", std::nullopt, subor.string(), std::nullopt,
       "XDG_CONFIG_HOME (" + subor.string() + ") nie je priečinok"},
      {"XDG_CACHE_HOME is a file", t + "/jestvuje", std::nullopt, std::nullopt, subor.string(),
       "XDG_CACHE_HOME"},
      {"own directory is a file", subor.string(), std::nullopt, std::nullopt, std::nullopt,
       subor.string() + " nie je priečinok"},
      {"own directory below a file", subor.string() + "/data", std::nullopt, std::nullopt,
       std::nullopt, "dátový priečinok " + subor.string() + "/data"},
  };
  for (const Pripad& p : pripady) {
    const Premenna videzed("VIDEZED_DATA_DIR", p.videzed);
    const Premenna data("XDG_DATA_HOME", p.data);
    const Premenna config("XDG_CONFIG_HOME", p.config);
    const Premenna cache("XDG_CACHE_HOME", p.cache);
    const Premenna home("HOME", t);
    const auto v = over_priecinky();
    // An empty expected text means the check must pass; otherwise the failure text must contain
    // it.
    if (p.chyba.empty()) {
      EXPECT_TRUE(v) << p.nazov << ": " << v.chyba();
    } else {
      ASSERT_FALSE(v) << p.nazov;
      EXPECT_NE(v.chyba().find(p.chyba), std::string::npos) << p.nazov << ": " << v.chyba();
    }
  }
  // After every case only the two entries the test made itself remain: "novy/a/b" and "xdg" were
  // accepted without being created.
  std::vector<std::string> zostalo;
  for (const auto& polozka : fs::directory_iterator(tmp.cesta())) {
    zostalo.push_back(polozka.path().filename().string());
  }
  std::sort(zostalo.begin(), zostalo.end());
  EXPECT_EQ(zostalo, (std::vector<std::string>{"jestvuje", "subor"}));
}

TEST(DennikPriecinok, OverenieOdmietnePriecinokBezPravaZapisu) {
  // Root writes anywhere; scripts/test.sh shows the same with the installed copy run as
  // an ordinary user.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any folder";
  DocasnyPriecinok tmp;
  const fs::path zamknuty = tmp.cesta() / "zamknuty";
  fs::create_directory(zamknuty);
  // Readable and searchable but not writable by its owner.
  fs::permissions(zamknuty, fs::perms::owner_read | fs::perms::owner_exec);
  // Both the locked directory and a missing child below it are refused, and the message names the
  // locked directory in both cases, the nearest one that exists.
  for (const fs::path& data : {zamknuty, zamknuty / "data"}) {
    const Premenna videzed("VIDEZED_DATA_DIR", data.string());
    const auto v = over_priecinky();
    ASSERT_FALSE(v) << data;
    EXPECT_NE(v.chyba().find("do " + zamknuty.string() + " sa nedá zapisovať"), std::string::npos)
        << v.chyba();
  }
  // Gives write permission back before the temporary directory is removed.
  fs::permissions(zamknuty, fs::perms::owner_all);
}

// ---------------------------------------------------------------------------------------
// Writing

class DennikZapis : public ::testing::Test {
 protected:
  fs::path dennik() const { return tmp_.cesta() / "dennik.log"; }

  // Declared before videzed_, which reads its path; destruction runs the other way, so the
  // variable is restored before the directory is deleted.
  DocasnyPriecinok tmp_;
  Premenna videzed_{"VIDEZED_DATA_DIR", tmp_.cesta().string()};
};

TEST_F(DennikZapis, LineIsSecondsBlankMessageLineFeed) {
  struct Pripad {
    std::int64_t sekundy;
    std::string sprava;
    std::string riadok;
  };
  // Seconds below zero are written as 0, including the smallest int64; the largest is written in
  // full. An empty message still gets the blank, giving "0 \n".
  const Pripad pripady[] = {
      {1718000000, "relácia: otvorené okno pre ID 123456789 (Kiosk Žilina)",
       "1718000000 relácia: otvorené okno pre ID 123456789 (Kiosk Žilina)\n"},
      {0, "prihlásenie: hotovo", "0 prihlásenie: hotovo\n"},
      {-86400 * 180, "clock in 1969", "0 clock in 1969\n"},
      {std::numeric_limits<std::int64_t>::min(), "", "0 \n"},
      {std::numeric_limits<std::int64_t>::max(), "x", "9223372036854775807 x\n"},
  };
  for (const Pripad& p : pripady) {
    // Writes append, so the file is removed first to hold only this case's line.
    fs::remove(dennik());
    zapis_dennika(p.sprava, p.sekundy);
    EXPECT_EQ(obsah(dennik()), p.riadok) << p.sekundy;
  }
}

TEST_F(DennikZapis, UsesTheSystemClock) {
  const auto sekundy = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // zapis_dennika without seconds stamps the line with the system clock; the readings before and
  // after bound what it may write.
  const std::int64_t pred = sekundy();
  zapis_dennika("aktualizácie: kontrola");
  const std::int64_t po = sekundy();

  const std::string riadok = obsah(dennik());
  // The first blank separates the seconds from the message.
  const std::size_t medzera = riadok.find(' ');
  ASSERT_NE(medzera, std::string::npos);
  const std::int64_t zapisane = std::stoll(riadok.substr(0, medzera));
  EXPECT_GE(zapisane, pred);
  EXPECT_LE(zapisane, po);
  EXPECT_EQ(riadok.substr(medzera), " aktualizácie: kontrola\n");
}

TEST_F(DennikZapis, AppendsToWhatIsThere) {
  uloz(dennik(), "1 staré\n");
  zapis_dennika("nové", 2);
  zapis_dennika("ešte novšie", 3);
  EXPECT_EQ(obsah(dennik()), "1 staré\n2 nové\n3 ešte novšie\n");
}

TEST_F(DennikZapis, FirstLineCreatesMissingDirectories) {
  const fs::path hlboko = tmp_.cesta() / "a" / "b" / "c";
  // Overrides the fixture's data directory for this test only; restored when it goes out of scope.
  const Premenna videzed("VIDEZED_DATA_DIR", hlboko.string());
  zapis_dennika("prvý", 5);
  EXPECT_EQ(obsah(hlboko / "dennik.log"), "5 prvý\n");
}

TEST_F(DennikZapis, LineThatCannotBeWrittenIsLostQuietly) {
  uloz(tmp_.cesta() / "subor", "");
  const Premenna videzed("VIDEZED_DATA_DIR", (tmp_.cesta() / "subor" / "dnu").string());
  // Nothing throws and nothing is created: a lost line is the only effect.
  zapis_dennika("stratený", 5);  // the directory cannot exist under a regular file
  EXPECT_FALSE(fs::exists(tmp_.cesta() / "subor" / "dnu"));
}

// ---------------------------------------------------------------------------------------
// Showing the last lines

TEST_F(DennikZapis, ShowsTheLastTwentyWrittenLines) {
  // 21 lines, numbered as ocislovane_riadky numbers them, so the oldest one drops out of the
  // twenty shown.
  for (int i = 1; i <= 21; ++i) zapis_dennika("riadok č. " + std::to_string(i), i);
  EXPECT_EQ(dennik_posledne(), zobrazene(2, 21));
}

TEST_F(DennikZapis, MessageWithLineFeedCountsAsTwoLines) {
  for (int i = 1; i <= 19; ++i) zapis_dennika("riadok č. " + std::to_string(i), i);
  zapis_dennika("kontrola zlyhala: spojenie\nodmietnuté", 20);
  const std::string posledne = dennik_posledne();
  EXPECT_TRUE(posledne.starts_with("2 riadok č. 2\n")) << posledne;
  EXPECT_TRUE(posledne.ends_with("\n19 riadok č. 19\n20 kontrola zlyhala: spojenie\nodmietnuté"))
      << posledne;
}

TEST(DennikCitanie, SplitsLinesAndKeepsTheLast) {
  struct Pripad {
    const char* nazov;
    std::string text;
    std::size_t pocet;
    std::string vysledok;
  };
  const Pripad pripady[] = {
      {"empty file", "", 20, ""},
      {"one line without line feed", "jediný", 20, "jediný"},
      {"line feed ends the text", "a\nb\n", 20, "a\nb"},
      {"text after the last line feed", "a\nb", 20, "a\nb"},
      {"21 lines give 2..21", ocislovane_riadky(1, 21), 20, zobrazene(2, 21)},
      {"exactly 20 lines", ocislovane_riadky(1, 20), 20, zobrazene(1, 20)},
      {"fewer than 20", ocislovane_riadky(1, 3), 20, zobrazene(1, 3)},
      {"CR LF endings", ocislovane_riadky(1, 21, "\r\n"), 20, zobrazene(2, 21)},
      {"CR elsewhere stays", "a\rb\nc\r", 20, "a\rb\nc\r"},
      {"only the CR right before LF goes", "a\r\r\nb", 20, "a\r\nb"},
      {"empty lines count", "\n\n\nx\n", 2, "\nx"},
      {"a lone line feed is one empty line", "\n", 20, ""},
      {"no lines asked", "a\nb\n", 0, ""},
  };
  // One file, overwritten by each case.
  DocasnyPriecinok tmp;
  for (const Pripad& p : pripady) {
    uloz(tmp.cesta() / "d.log", p.text);
    EXPECT_EQ(posledne_riadky(tmp.cesta() / "d.log", p.pocet), p.vysledok) << p.nazov;
  }
}

// Long lines and files of several chunks, against the plain rule: the backward search for
// the last lines crosses block edges, and long lines exceed a whole block.
TEST(DennikCitanie, RandomFilesMatchThePlainRule) {
  DocasnyPriecinok tmp;
  // A fixed seed, so a failing round repeats on every run.
  std::mt19937 nahoda(7);
  for (int kolo = 0; kolo < 40; ++kolo) {
    std::string text;
    const int riadkov = static_cast<int>(nahoda() % 60);
    // Every fourth round allows lines three blocks long, so a single line spans several backward
    // reads.
    const std::size_t najdlhsi = kolo % 4 == 0 ? 3 * velkost_bloku_chvosta : 200;
    for (int r = 0; r < riadkov; ++r) {
      const std::size_t dlzka = nahoda() % (najdlhsi + 1);
      for (std::size_t i = 0; i < dlzka; ++i) {
        // About one character in 30 is a stray CR, to check that only a CR right before LF is
        // removed.
        text += nahoda() % 30 == 0 ? '\r' : static_cast<char>('a' + nahoda() % 26);
      }
      // The last line ends with LF only half the time, covering both ways a file may end.
      if (r + 1 < riadkov || nahoda() % 2 == 0) text += nahoda() % 3 == 0 ? "\r\n" : "\n";
    }
    // In rounds 1, 9, 17 and so on, a run of 'z' four thirds of a chunk long is prepended to the
    // first line, so the file spans more than one chunk.
    if (kolo % 8 == 1) text.insert(0, velkost_kusa + velkost_kusa / 3, 'z');
    uloz(tmp.cesta() / "d.log", text);
    // From 0 to 24 lines, including none and more than the file holds.
    const std::size_t pocet = nahoda() % 25;
    ASSERT_EQ(posledne_riadky(tmp.cesta() / "d.log", pocet), ocakavane_posledne(text, pocet))
        << "round " << kolo << ", " << pocet << " lines";
  }
}

// Lines of exactly 1 KiB put a line feed right before every edge of the backward reads;
// only the one that ends the file may be passed over.
TEST(DennikCitanie, LineFeedsOnTheEdgesOfBackwardReads) {
  // A block size that is a multiple of 1024 makes every block edge fall right after an LF.
  static_assert(velkost_bloku_chvosta % 1024 == 0);
  std::string text;
  for (int i = 1; i <= 40; ++i) {
    // Each line is 1023 bytes plus its LF, exactly 1024 bytes, for example "1 " followed by 1021
    // 'k'.
    std::string riadok = std::to_string(i) + " ";
    riadok.resize(1023, 'k');
    text += riadok + '\n';
  }
  DocasnyPriecinok tmp;
  uloz(tmp.cesta() / "d.log", text);
  const std::string posledne = posledne_riadky(tmp.cesta() / "d.log", 20);
  // The last 20 lines start at byte 20 × 1024 and run to the end, less the final LF.
  EXPECT_EQ(posledne, text.substr(20 * 1024, 20 * 1024 - 1));
}

TEST(DennikCitanie, NothingWhenTheFileCannotBeRead) {
  DocasnyPriecinok tmp;
  // A missing file, a directory and a FIFO; getting "" for the FIFO also shows the call did not
  // wait for a writer.
  fs::create_directory(tmp.cesta() / "priecinok.log");
  ASSERT_EQ(::mkfifo((tmp.cesta() / "fifo.log").c_str(), 0600), 0);
  for (const char* nazov : {"chyba.log", "priecinok.log", "fifo.log"}) {
    EXPECT_EQ(posledne_riadky(tmp.cesta() / nazov, 20), "") << nazov;
  }
  // A data directory that does not exist means no journal and nothing shown.
  const Premenna videzed("VIDEZED_DATA_DIR", (tmp.cesta() / "nic").string());
  EXPECT_EQ(dennik_posledne(), "");
}

// A journal of a few chunks with the given bytes put at the given offset (replacing what
// was there), lines of ASCII otherwise so that each placement is a fair test.
std::string dennik_s(std::size_t kde, std::string_view bajty) {
  std::string text;
  // ASCII lines until the text is past two chunks plus 1000 bytes.
  for (int i = 0; text.size() < 2 * velkost_kusa + 1000; ++i) {
    text += std::to_string(1718000000 + i) + " relacia: okno plocha-123456789 zavrete\n";
  }
  // The bytes overwrite the same number of bytes, so the length never changes and dennik_s(0, "")
  // gives it.
  text.replace(kde, bajty.size(), bajty);
  return text;
}

TEST(DennikCitanie, AnyInvalidByteEmptiesTheResult) {
  struct Pripad {
    const char* nazov;
    std::string bajty;
  };
  // A byte that never occurs in UTF-8, an encoded surrogate, and a lead byte with no continuation.
  const Pripad chybne[] = {
      {"FF", "\xFF"},
      {"surrogate", "\xED\xA0\x80"},
      {"lead followed by ASCII", "\xC3 "},
  };
  const std::size_t dlzka = dennik_s(0, "").size();
  // The start of the file, both sides of the first chunk edge, just before the second edge, and
  // inside the shown tail.
  const std::size_t miesta[] = {
      0,          velkost_kusa - 1, velkost_kusa, velkost_kusa + 1, 2 * velkost_kusa - 2,
      dlzka - 60, dlzka - 3};
  DocasnyPriecinok tmp;
  for (const Pripad& p : chybne) {
    for (std::size_t kde : miesta) {
      uloz(tmp.cesta() / "d.log", dennik_s(kde, p.bajty));
      // Even offset 0, far outside the 20 lines shown, empties the result, so the whole file is
      // checked and not only the tail.
      EXPECT_EQ(posledne_riadky(tmp.cesta() / "d.log", 20), "") << p.nazov << " at " << kde;
    }
  }
  // A sequence cut off by the end of the file.
  uloz(tmp.cesta() / "d.log", dennik_s(0, "") + "\xE2\x82");
  EXPECT_EQ(posledne_riadky(tmp.cesta() / "d.log", 20), "");
}

TEST(DennikCitanie, CharacterAcrossAChunkEdgeIsValid) {
  DocasnyPriecinok tmp;
  // Two-, three- and four-byte characters.
  for (std::string_view znak : {"á", "€", "😀"}) {
    for (std::size_t pred_hranou = 1; pred_hranou < znak.size(); ++pred_hranou) {
      for (std::size_t hrana : {velkost_kusa, 2 * velkost_kusa}) {
        // The character starts pred_hranou bytes before the edge, so it is split at every possible
        // byte; "😀" is tried with 1, 2 and 3 bytes before it.
        const std::string text = dennik_s(hrana - pred_hranou, znak);
        uloz(tmp.cesta() / "d.log", text);
        const std::string posledne = posledne_riadky(tmp.cesta() / "d.log", 20);
        EXPECT_EQ(posledne, ocakavane_posledne(text, 20)) << znak << " " << pred_hranou;
        EXPECT_FALSE(posledne.empty());
      }
    }
  }
}

// A journal large enough to be read in two halves side by side: the cut between them must
// never split a character, and a bad byte in either half still empties the result.
TEST(DennikCitanie, DvePolovicePriVelkomDenniku) {
  std::string zaklad;
  // Just past the size at which the file is read in two halves.
  for (int i = 0; zaklad.size() < prah_dvoch_polovic + 4096; ++i) {
    zaklad += std::to_string(1718000000 + i) + " relacia: okno plocha-123456789 zavrete\n";
  }
  const std::size_t stred = zaklad.size() / 2;
  DocasnyPriecinok tmp;
  const auto subor = tmp.cesta() / "d.log";
  for (std::string_view znak : {"á", "€", "😀"}) {
    // Every way the character can lie over the middle, the middle itself on each byte.
    for (std::size_t posun = 0; posun < znak.size(); ++posun) {
      std::string text = zaklad;
      // The character starts posun bytes before the middle, so the middle byte falls on each of
      // its bytes in turn.
      text.replace(stred - posun, znak.size(), znak);
      uloz(subor, text);
      EXPECT_EQ(posledne_riadky(subor, 20), ocakavane_posledne(text, 20)) << znak << " " << posun;
    }
  }
  // A bad byte near each end and right around the middle, to reach either half.
  for (std::size_t kde : {std::size_t{5}, stred - 1, stred, stred + 1, zaklad.size() - 5}) {
    std::string text = zaklad;
    text[kde] = '\xFF';
    uloz(subor, text);
    EXPECT_EQ(posledne_riadky(subor, 20), "") << kde;
  }
  // Four continuation bytes in a row at the middle: no character has that many.
  std::string text = zaklad;
  // Bytes stred-1 to stred+2, across the middle, so each half on its own holds fewer than four of
  // them.
  text.replace(stred - 1, 4, "\x80\x80\x80\x80");
  uloz(subor, text);
  EXPECT_EQ(posledne_riadky(subor, 20), "");
}

// ---------------------------------------------------------------------------------------
// Concurrent writers

// Each writer's messages are long (several kilobytes, longer than a pipe's atomic limit)
// and recognisable, so a line mixed from two writes cannot pass for a whole one.
std::string sprava(int pisatel, int poradie) {
  // The header makes every message unique. The length is 100 plus (pisatel × 7919 + poradie ×
  // 104729) mod 9000; writer 0, message 1 gives 100 + 5729 = 5829 bytes.
  const std::string hlava = "p" + std::to_string(pisatel) + " č" + std::to_string(poradie) + " ";
  const std::size_t dlzka =
      100 + static_cast<std::size_t>((pisatel * 7919 + poradie * 104729) % 9000);
  std::string s = hlava;
  while (s.size() < dlzka) s += static_cast<char>('a' + (pisatel + s.size()) % 26);
  return s;
}

// Messages each writer sends.
constexpr int sprav_na_pisatela = 300;

// Every line must be "<seconds> <message>" for exactly one expected message.
void over_cele_riadky(const std::string& text, int pisatelov) {
  // Counts each message seen; a mixed line would add an unknown message or leave one missing.
  std::map<std::string, int> videne;
  std::istringstream riadky(text);
  std::string riadok;
  while (std::getline(riadky, riadok)) {
    // Every write in these tests uses 42 seconds.
    ASSERT_TRUE(riadok.starts_with("42 ")) << riadok.substr(0, 80);
    ++videne[riadok.substr(3)];
  }
  // The last line must be whole as well, ended by its LF.
  ASSERT_TRUE(text.ends_with('\n'));
  // Exactly as many distinct messages as were written.
  ASSERT_EQ(videne.size(), static_cast<std::size_t>(pisatelov * sprav_na_pisatela));
  for (int p = 0; p < pisatelov; ++p) {
    for (int i = 0; i < sprav_na_pisatela; ++i) {
      ASSERT_EQ(videne[sprava(p, i)], 1) << "writer " << p << " message " << i;
    }
  }
}

TEST_F(DennikZapis, ThreadsNeverSplitALine) {
  constexpr int vlakien = 4;
  // Releases the four threads together so their writes overlap.
  std::latch start(vlakien);
  std::vector<std::thread> vlakna;
  for (int p = 0; p < vlakien; ++p) {
    vlakna.emplace_back([p, &start] {
      start.arrive_and_wait();
      for (int i = 0; i < sprav_na_pisatela; ++i) zapis_dennika(sprava(p, i), 42);
    });
  }
  for (std::thread& v : vlakna) v.join();
  over_cele_riadky(obsah(dennik()), vlakien);
}

TEST_F(DennikZapis, SecondProcessNeverSplitsALine) {
  // Both processes spin until both are ready: a forked child starts late enough that a
  // plain start would let the parent finish alone.
  void* zdielane = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(zdielane, MAP_FAILED);
  // The counter lives in a shared mapping made before fork, so parent and child see the same one.
  auto* pripravene = new (zdielane) std::atomic<int>(0);
  // A lock-free atomic works across processes in shared memory; one using a lock might not.
  static_assert(std::atomic<int>::is_always_lock_free);

  const pid_t dieta = ::fork();
  ASSERT_GE(dieta, 0);
  // Parent and child write as different writers, so their messages differ.
  const int pisatel = dieta == 0 ? 1 : 0;
  pripravene->fetch_add(1);
  while (pripravene->load() < 2) {
  }
  for (int i = 0; i < sprav_na_pisatela; ++i) zapis_dennika(sprava(pisatel, i), 42);
  // The child leaves at once and never reaches the checks or the fixture's teardown, which would
  // remove the directory the parent still uses.
  if (dieta == 0) ::_exit(0);

  int stav = 0;
  // Waits for the child so all its lines are in the file before it is read.
  ASSERT_EQ(::waitpid(dieta, &stav, 0), dieta);
  ::munmap(zdielane, sizeof(std::atomic<int>));
  // The child must have exited normally with status 0.
  ASSERT_TRUE(WIFEXITED(stav) && WEXITSTATUS(stav) == 0);
  over_cele_riadky(obsah(dennik()), 2);
}

}  // namespace
}  // namespace tarvel::dennik
