// Minisign verification: both signature forms, pieces, and every way a key or a signature
// can be wrong. Signatures are made here with the release tool's signing code; the
// cross-check with the minisign program itself is in minisign_krizovo_test.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pomocky.hpp"
#include "updater/base64.hpp"
#include "updater/minisign.hpp"

namespace {

using namespace testy_updater;
namespace ms = updater::minisign;

std::vector<std::string> riadky(const std::string& text) {
  std::vector<std::string> r;
  std::size_t od = 0;
  for (std::size_t nl; (nl = text.find('\n', od)) != std::string::npos; od = nl + 1) r.push_back(text.substr(od, nl - od));
  return r;
}

std::string spoj(const std::vector<std::string>& r) {
  std::string s;
  for (const auto& x : r) s += x + "\n";
  return s;
}

// Line 2 decoded, changed by `zmena`, encoded again.
std::string zmen_riadok_podpisu(const std::string& sig, const std::function<void(Bytes&)>& zmena) {
  auto r = riadky(sig);
  Bytes b = *updater::base64::decode(r[1]);
  zmena(b);
  r[1] = updater::base64::encode(b);
  return spoj(r);
}

tarvel::Vysledok<std::monostate> over(const ms::PublicKey& k, const std::string& sig, const Bytes& data) {
  auto s = ms::parse_signature_file(sig);
  if (!s) return std::move(s).vezmi_chybu();
  return ms::verify(k, *s, data);
}

class Minisign : public testing::Test {
 protected:
  Kluc kluc_ = Kluc::novy();
  Bytes balik_ = nahodne(100'000);
};

// The key id in messages and key comments reads as minisign prints it (printf's %X of the
// little-endian number): no leading zeros, so a key id whose top byte is small is shorter.
TEST(MinisignKlucId, AkoHoVypisujeMinisign) {
  struct Pripad {
    ms::KeyId id;
    std::string text;
  };
  const Pripad pripady[] = {
      {{0xF4, 0x0B, 0x13, 0x2A, 0xAB, 0x1A, 0x99, 0x6A}, "6A991AAB2A130BF4"},
      {{0xF4, 0x0B, 0x13, 0x2A, 0xAB, 0x1A, 0x99, 0x06}, "6991AAB2A130BF4"},
      {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "1"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0"},
  };
  for (const auto& p : pripady) EXPECT_EQ(ms::key_id_text(p.id), p.text);
}

TEST_F(Minisign, ObeFormyPlatia) {
  for (bool prehashed : {true, false}) {
    std::string sig = kluc_.podpis(balik_, prehashed, "verzia 0.2.3");
    auto s = ms::parse_signature_file(sig);
    ASSERT_TRUE(s.ok()) << s.chyba();
    EXPECT_EQ(s->algorithm, prehashed ? ms::Algorithm::prehashed : ms::Algorithm::legacy);
    EXPECT_EQ(s->trusted_comment, "verzia 0.2.3");
    EXPECT_EQ(s->key_id, kluc_.verejny.id);
    auto ok = ms::verify(kluc_.verejny, *s, balik_);
    EXPECT_TRUE(ok.ok()) << (ok.ok() ? "" : ok.chyba());

    // The manifest's form, and Windows line ends.
    EXPECT_TRUE(ms::parse_signature(updater::base64::encode(bajty(sig))).ok());
    std::string crlf;
    for (const auto& r : riadky(sig)) crlf += r + "\r\n";
    EXPECT_TRUE(over(kluc_.verejny, crlf, balik_).ok());
    // No final newline.
    EXPECT_TRUE(over(kluc_.verejny, sig.substr(0, sig.size() - 1), balik_).ok());
  }
}

// The download feeds the verifier chunk by chunk; any split gives the same answer.
TEST_F(Minisign, PoKusochAkoCelok) {
  for (bool prehashed : {true, false}) {
    auto s = *ms::parse_signature_file(kluc_.podpis(balik_, prehashed));
    for (std::size_t kus : {std::size_t{1}, std::size_t{7}, std::size_t{16384}, balik_.size()}) {
      auto v = ms::Verifier::start(kluc_.verejny, s);
      ASSERT_TRUE(v.ok());
      for (std::size_t i = 0; i < balik_.size(); i += kus) {
        v->update(std::span(balik_).subspan(i, std::min(kus, balik_.size() - i)));
      }
      auto ok = v->finish(balik_);
      EXPECT_TRUE(ok.ok()) << "kus " << kus << ": " << (ok.ok() ? "" : ok.chyba());
    }
    // Pieces that are not the data handed to finish, and a second finish, are refused.
    auto v = *ms::Verifier::start(kluc_.verejny, s);
    v.update(std::span(balik_).first(10));
    auto zle = v.finish(balik_);
    ASSERT_FALSE(zle.ok());
    EXPECT_EQ(zle.chyba(), "overenie podpisu dostalo iné dáta, než prišli");
    auto v2 = *ms::Verifier::start(kluc_.verejny, s);
    v2.update(balik_);
    EXPECT_TRUE(v2.finish(balik_).ok());
    EXPECT_FALSE(v2.finish(balik_).ok());
    // Without the whole data at the end: enough for the prehashed form (a file checked
    // piece by piece), not for the legacy one.
    auto v3 = *ms::Verifier::start(kluc_.verejny, s);
    EXPECT_EQ(v3.needs_whole_data(), !prehashed);
    v3.update(balik_);
    auto bez_dat = v3.finish();
    EXPECT_EQ(bez_dat.ok(), prehashed) << (bez_dat.ok() ? "" : bez_dat.chyba());
  }
}

TEST_F(Minisign, ZmenenyBalikAleboKomentar) {
  Kluc iny = Kluc::novy();
  for (bool prehashed : {true, false}) {
    const std::string sig = kluc_.podpis(balik_, prehashed, "verzia 0.2.3");
    struct Pripad {
      std::string nazov;
      std::string podpis;
      Bytes data;
      std::string popis;
    };
    auto s_bajtom = [&](std::size_t i) {
      Bytes b = balik_;
      b[i] ^= 0x01;
      return b;
    };
    Bytes dlhsi = balik_;
    dlhsi.push_back(0);
    auto r = riadky(sig);
    auto iny_komentar = r;
    iny_komentar[2] = "trusted comment: verzia 9.9.9";
    // A comment line with its global signature taken from the same key's signature of
    // another package (Ed25519 is deterministic: for the same package the key holder's
    // own comment would be valid).
    auto cudzi = riadky(kluc_.podpis(nahodne(1000, 99), prehashed, "verzia 9.9.9"));
    auto prenesene = r;
    prenesene[2] = cudzi[2];
    prenesene[3] = cudzi[3];
    // The other form's tag on the same signature: neither form may stand in for the other.
    std::string ina_forma = zmen_riadok_podpisu(sig, [&](Bytes& b) { b[1] = prehashed ? 'd' : 'D'; });

    const std::vector<Pripad> pripady = {
        {"prvý bajt", sig, s_bajtom(0), "podpis nesedí"},
        {"bajt v strede", sig, s_bajtom(balik_.size() / 2), "podpis nesedí"},
        {"posledný bajt", sig, s_bajtom(balik_.size() - 1), "podpis nesedí"},
        {"bajt navyše", sig, dlhsi, "podpis nesedí"},
        {"prázdny balík", sig, Bytes{}, "podpis nesedí"},
        {"iná forma", ina_forma, balik_, "podpis nesedí"},
        {"iný komentár", spoj(iny_komentar), balik_, "podpis dôveryhodného komentára nesedí"},
        {"prenesený komentár", spoj(prenesene), balik_, "podpis dôveryhodného komentára nesedí"},
        {"cudzí kľúč", iny.podpis(balik_, prehashed), balik_,
         "podpis je iným kľúčom (" + ms::key_id_text(iny.verejny.id) + ") než dôveryhodný kľúč (" +
             ms::key_id_text(kluc_.verejny.id) + ")"},
    };
    for (const auto& p : pripady) {
      auto ok = over(kluc_.verejny, p.podpis, p.data);
      ASSERT_FALSE(ok.ok()) << p.nazov << (prehashed ? " ED" : " Ed");
      EXPECT_EQ(ok.chyba(), p.popis) << p.nazov << (prehashed ? " ED" : " Ed");
    }
  }
}

// Another key with the same key id: the id only picks the key, the signature decides.
TEST_F(Minisign, RovnakeIdInyKluc) {
  Kluc iny = Kluc::novy();
  iny.tajny.id = kluc_.tajny.id;
  auto ok = over(kluc_.verejny, iny.podpis(balik_), balik_);
  ASSERT_FALSE(ok.ok());
  EXPECT_EQ(ok.chyba(), "podpis nesedí");
}

TEST_F(Minisign, PoskodenySubor) {
  const std::string sig = kluc_.podpis(balik_);
  auto r = riadky(sig);
  auto s_riadkom = [&](std::size_t i, const std::string& novy) {
    auto x = r;
    x[i] = novy;
    return spoj(x);
  };
  std::string nespravne_b64 = r[1];
  nespravne_b64[10] = '!';
  std::string zly_globalny = r[3];
  zly_globalny[0] = '*';

  struct Pripad {
    std::string nazov;
    std::string text;
    std::string popis;
  };
  const std::vector<Pripad> pripady = {
      {"prázdny", "", "podpis nemá štyri riadky"},
      {"tri riadky", spoj({r[0], r[1], r[2]}), "podpis nemá štyri riadky"},
      {"päť riadkov", sig + "navyše\n", "podpis nemá štyri riadky"},
      {"len kľúčový riadok", r[1] + "\n", "podpis nemá štyri riadky"},
      {"bez untrusted comment", s_riadkom(0, "comment: x"), "podpisu chýba riadok „untrusted comment: “"},
      {"bez trusted comment", s_riadkom(2, "trusted: x"), "podpisu chýba riadok „trusted comment: “"},
      {"vymenené riadky", spoj({r[0], r[2], r[1], r[3]}), "podpisu chýba riadok „trusted comment: “"},
      {"nie Base64", s_riadkom(1, nespravne_b64), "podpis nie je Base64"},
      {"skrátený podpis", s_riadkom(1, r[1].substr(0, r[1].size() - 1)), "podpis má nesprávnu dĺžku"},
      {"predĺžený podpis", s_riadkom(1, r[1] + "AAAA"), "podpis má nesprávnu dĺžku"},
      {"medzera v podpise", s_riadkom(1, " " + r[1].substr(1)), "podpis nie je Base64"},
      {"globálny nie Base64", s_riadkom(3, zly_globalny), "podpis dôveryhodného komentára nie je Base64"},
      {"skrátený globálny", s_riadkom(3, r[3].substr(0, 80)), "podpis dôveryhodného komentára má nesprávnu dĺžku"},
      {"neznámy algoritmus", zmen_riadok_podpisu(sig, [](Bytes& b) { b[1] = 'X'; }), "neznámy algoritmus podpisu (EX)"},
      {"algoritmus z bajtov", zmen_riadok_podpisu(sig, [](Bytes& b) { b[0] = 0; b[1] = 1; }),
       "neznámy algoritmus podpisu (0x00 0x01)"},
      {"NUL v komentári", s_riadkom(2, std::string("trusted comment: a\0b", 20)), "podpis obsahuje znak NUL"},
  };
  for (const auto& p : pripady) {
    auto ok = over(kluc_.verejny, p.text, balik_);
    ASSERT_FALSE(ok.ok()) << p.nazov;
    EXPECT_EQ(ok.chyba(), p.popis) << p.nazov;
  }

  // The manifest's Base64 wrapper itself.
  const std::vector<std::pair<std::string, std::string>> obaly = {
      {"%%%%", "podpis nie je Base64"},
      {"dW50cnVzdGVkIGNvbW1lbnQ6IA", "podpis nie je Base64"},  // padding missing
      {"dW50 cnVz", "podpis nie je Base64"},
      {"", "podpis nemá štyri riadky"},
      {"dW50cnVzdGVk", "podpis nemá štyri riadky"},  // "untrusted"
  };
  for (const auto& [zle, popis] : obaly) {
    auto s = ms::parse_signature(zle);
    ASSERT_FALSE(s.ok()) << zle;
    EXPECT_EQ(s.chyba(), popis) << zle;
  }
}

TEST_F(Minisign, VerejnyKluc) {
  auto z_base64 = ms::parse_public_key(kluc_.base64_pub);
  ASSERT_TRUE(z_base64.ok()) << z_base64.chyba();
  EXPECT_EQ(z_base64->key, kluc_.verejny.key);
  EXPECT_EQ(z_base64->id, kluc_.verejny.id);
  EXPECT_EQ(kluc_.base64_pub.size(), 152u);

  auto r = riadky(kluc_.subor_pub);
  Bytes surovy = *updater::base64::decode(r[1]);
  Bytes iny_alg = surovy;
  iny_alg[1] = 'D';
  struct Pripad {
    std::string nazov;
    std::string text;
    std::string popis;
  };
  const std::vector<Pripad> pripady = {
      {"len kľúčový riadok", r[1] + "\n", "verejný kľúč nemá dva riadky (komentár a kľúč)"},
      {"tri riadky", kluc_.subor_pub + r[1] + "\n", "verejný kľúč nemá dva riadky (komentár a kľúč)"},
      {"bez komentára", "komentár\n" + r[1] + "\n", "verejnému kľúču chýba riadok „untrusted comment: “"},
      {"skrátený", r[0] + "\n" + r[1].substr(0, 40) + "\n", "verejný kľúč má nesprávnu dĺžku"},
      {"nie Base64", r[0] + "\n" + std::string(56, '?') + "\n", "verejný kľúč nie je Base64"},
      {"podpis namiesto kľúča", r[0] + "\n" + riadky(kluc_.podpis(balik_))[1] + "\n", "verejný kľúč má nesprávnu dĺžku"},
      {"algoritmus ED", r[0] + "\n" + updater::base64::encode(iny_alg) + "\n",
       "verejný kľúč nie je kľúč Ed25519 programu minisign (ED)"},
  };
  for (const auto& p : pripady) {
    auto k = ms::parse_public_key_file(p.text);
    ASSERT_FALSE(k.ok()) << p.nazov;
    EXPECT_EQ(k.chyba(), p.popis) << p.nazov;
    // The configuration's form carries the same description.
    auto b = ms::parse_public_key(updater::base64::encode(bajty(p.text)));
    ASSERT_FALSE(b.ok()) << p.nazov;
    EXPECT_EQ(b.chyba(), p.popis) << p.nazov;
  }
  auto zly = ms::parse_public_key("RWQ" + kluc_.base64_pub);
  ASSERT_FALSE(zly.ok());
  EXPECT_EQ(zly.chyba(), "verejný kľúč nie je Base64");
}

}  // namespace
