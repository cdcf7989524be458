// The manifest reader: what it takes from a release manifest, and hostile bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/manifest.hpp"

namespace {

using updater::max_manifest_size;
using updater::package_for;
using updater::parse_manifest;

// The fixture has two platform entries plus keys the reader does not interpret (pub_date,
// dolezita). Tests can then check both the typed fields and the raw JSON that is passed through.
const std::string platny = R"({
  "version": "0.2.3",
  "notes": "Opravy pripojenia.",
  "pub_date": "2026-12-01T10:00:00Z",
  "dolezita": true,
  "platforms": {
    "linux-x86_64": {"url": "https://aktualizacie.example/tarvel-0.2.3", "signature": "c2ln"},
    "windows-x86_64": {"url": "https://aktualizacie.example/tarvel-0.2.3.exe", "signature": "d2lu"}
  }
})";

TEST(Manifest, PlatnyManifest) {
  auto m = parse_manifest(platny);
  ASSERT_TRUE(m.ok()) << m.chyba();
  EXPECT_EQ(m->version.text, "0.2.3");
  EXPECT_EQ(m->notes, "Opravy pripojenia.");
  // The application's keys and pub_date reach it unchanged, in the manifest's order.
  EXPECT_EQ(m->json["dolezita"], true);
  EXPECT_EQ(m->json["pub_date"], "2026-12-01T10:00:00Z");
  // If keys were sorted, the first would be "dolezita" (dolezita < notes < platforms < pub_date <
  // version). Seeing "version" first shows the stored json keeps the manifest's insertion order.
  EXPECT_EQ(m->json.begin().key(), "version");

  // Each tuple pairs a target with the url and signature the fixture lists for it. package_for
  // must pick the entry by exact key, so the two targets never return each other's values.
  for (auto [ciel, url, podpis] : {std::tuple{"linux-x86_64", "https://aktualizacie.example/tarvel-0.2.3", "c2ln"},
                                   {"windows-x86_64", "https://aktualizacie.example/tarvel-0.2.3.exe", "d2lu"}}) {
    auto p = package_for(*m, ciel);
    ASSERT_TRUE(p.ok()) << p.chyba();
    EXPECT_EQ(p->url, url);
    EXPECT_EQ(p->signature, podpis);
  }
}

// Types the application judges itself stay as they are; notes of another type are absent.
TEST(Manifest, PoznamkyInehoTypuChybaju) {
  // Only a JSON string becomes notes, and an empty string stays "" rather than nullopt, so empty
  // and absent stay distinguishable. Numbers, null, arrays, objects and booleans give nullopt
  // without failing the parse.
  const std::vector<std::pair<std::string, std::optional<std::string>>> pripady = {
      {R"("")", ""},
      {R"("riadok 1\nriadok 2 – ďakujeme")", "riadok 1\nriadok 2 – ďakujeme"},
      {"5", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {R"({"sk": "text"})", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& [hodnota, ocakavane] : pripady) {
    // The value is spliced into the body unescaped, so each case must itself be valid JSON for the
    // ASSERT on ok() to hold.
    auto m = parse_manifest(R"({"version": "1.0.0", "notes": )" + hodnota + "}");
    ASSERT_TRUE(m.ok()) << hodnota << ": " << m.chyba();
    EXPECT_EQ(m->notes, ocakavane) << hodnota;
  }
  // The reader does not type-check pub_date and dolezita. A numeric date and a string flag are
  // accepted and kept with their own JSON types.
  auto bez = parse_manifest(R"({"version": "1.0.0", "pub_date": 20261201, "dolezita": "true"})");
  ASSERT_TRUE(bez.ok()) << bez.chyba();
  EXPECT_EQ(bez->notes, std::nullopt);
  EXPECT_EQ(bez->json["pub_date"], 20261201);
  EXPECT_EQ(bez->json["dolezita"], "true");
}

TEST(Manifest, NepouzitelneTela) {
  struct Pripad {
    std::string telo;
    std::string popis;
  };
  // A second top-level document, a trailing comma, bytes that are not UTF-8 and comments all count
  // as "not JSON". "Version" with a capital V counts as missing, so the version key is matched
  // case-sensitively.
  const std::vector<Pripad> pripady = {
      {"", "manifest nie je JSON"},
      {"<html><body>502 Bad Gateway</body></html>", "manifest nie je JSON"},
      {R"({"version": "0.2.3")", "manifest nie je JSON"},
      {R"({"version": "0.2.3"} {"version": "9.9.9"})", "manifest nie je JSON"},
      {R"({"version": "0.2.3",})", "manifest nie je JSON"},
      {"{\"version\": \"0.2.3\", \"notes\": \"\xff\xfe\"}", "manifest nie je JSON"},  // not UTF-8
      {"{\"version\": \"0.2.3\" /* komentár */}", "manifest nie je JSON"},
      {"[]", "manifest nie je objekt JSON"},
      {R"("0.2.3")", "manifest nie je objekt JSON"},
      {"null", "manifest nie je objekt JSON"},
      {"{}", "v manifeste chýba version"},
      {R"({"Version": "0.2.3"})", "v manifeste chýba version"},
      {R"({"version": 23})", "version v manifeste nie je text"},
      {R"({"version": null})", "version v manifeste nie je text"},
      {R"({"version": ["0.2.3"]})", "version v manifeste nie je text"},
      {R"({"version": "v0.2.3"})", "v manifeste: „v0.2.3“ nie je verzia SemVer (bez „v“ na začiatku)"},
      {R"({"version": "0.2"})", "v manifeste: „0.2“ nie je verzia SemVer (treba major.minor.patch)"},
      {R"({"version": ""})", "v manifeste: prázdny text nie je verzia SemVer"},
  };
  for (const auto& p : pripady) {
    auto m = parse_manifest(p.telo);
    ASSERT_FALSE(m.ok()) << p.telo;
    EXPECT_EQ(m.chyba(), p.popis) << p.telo;
  }
}

// Size and nesting are refused before a value is built: no recursion, bounded memory.
TEST(Manifest, VelkostAVnorenie) {
  // The outer object is one level and the 63 brackets add 63 more, so 1 + 63 = 64, exactly the
  // limit, which must still parse.
  const std::string hlbka_64 = R"({"version": "1.0.0", "x": )" + std::string(63, '[') + std::string(63, ']') + "}";
  EXPECT_TRUE(parse_manifest(hlbka_64).ok());

  const std::string vnorenie = "manifest je vnorený hlbšie ako 64 úrovní";
  struct Pripad {
    std::string nazov;
    std::string telo;
  };
  // The first case is 1 + 64 = 65 levels. The 100000-level bodies, even the unclosed ones, must
  // fail with the nesting message rather than "not JSON". This shows depth is refused while
  // reading, before the end of input is reached.
  const std::vector<Pripad> hlboke = {
      {"65 úrovní", R"({"version": "1.0.0", "x": )" + std::string(64, '[') + std::string(64, ']') + "}"},
      {"100000 polí, neuzavretých", std::string(100'000, '[')},
      {"100000 polí, uzavretých", std::string(100'000, '[') + std::string(100'000, ']')},
      {"objekty v objektoch", [] {
         std::string s;
         // Each repeat opens an object whose value starts another object, so depth grows by one
         // per iteration and nothing is ever closed.
         for (int i = 0; i < 100'000; ++i) s += R"({"a":)";
         return s;
       }()},
  };
  for (const auto& p : hlboke) {
    auto m = parse_manifest(p.telo);
    ASSERT_FALSE(m.ok()) << p.nazov;
    EXPECT_EQ(m.chyba(), vnorenie) << p.nazov;
  }

  // Exactly the limit passes; one byte more does not.
  std::string presne = R"({"version": "1.0.0"})";
  // Spaces are JSON whitespace, so the padded body stays valid at exactly max_manifest_size bytes.
  // One extra space must then fail with the size message even though the JSON is still
  // well-formed, so the limit is on byte length.
  presne += std::string(max_manifest_size - presne.size(), ' ');
  ASSERT_EQ(presne.size(), max_manifest_size);
  EXPECT_TRUE(parse_manifest(presne).ok());
  auto velky = parse_manifest(presne + " ");
  ASSERT_FALSE(velky.ok());
  EXPECT_EQ(velky.chyba(), "manifest je väčší ako 1 MiB");
}

TEST(Manifest, BalikPreCiel) {
  // The helper wraps a platforms fragment in a manifest with a valid version, so each case fails
  // only in package_for.
  auto s = [](const std::string& platforms) {
    return R"({"version": "1.0.0", )" + platforms + "}";
  };
  struct Pripad {
    std::string telo;
    std::string popis;
  };
  // A missing, null, array-typed, empty or wrongly cased platforms entry all give the same "no
  // package" error. An entry that is not an object has its own message. A url that is missing, not
  // a string or empty counts as missing, and so does a signature that is not a string.
  const std::vector<Pripad> pripady = {
      {R"({"version": "1.0.0"})", "manifest nemá balík pre linux-x86_64"},
      {s(R"("platforms": null)"), "manifest nemá balík pre linux-x86_64"},
      {s(R"("platforms": [{"url": "u", "signature": "s"}])"), "manifest nemá balík pre linux-x86_64"},
      {s(R"("platforms": {})"), "manifest nemá balík pre linux-x86_64"},
      {s(R"("platforms": {"windows-x86_64": {"url": "u", "signature": "s"}})"), "manifest nemá balík pre linux-x86_64"},
      {s(R"("platforms": {"Linux-x86_64": {"url": "u", "signature": "s"}})"), "manifest nemá balík pre linux-x86_64"},
      {s(R"("platforms": {"linux-x86_64": "https://x"})"), "balík pre linux-x86_64 v manifeste nie je objekt"},
      {s(R"("platforms": {"linux-x86_64": {"signature": "s"}})"), "v manifeste chýba url balíka pre linux-x86_64"},
      {s(R"("platforms": {"linux-x86_64": {"url": 7, "signature": "s"}})"), "v manifeste chýba url balíka pre linux-x86_64"},
      {s(R"("platforms": {"linux-x86_64": {"url": "", "signature": "s"}})"), "v manifeste chýba url balíka pre linux-x86_64"},
      {s(R"("platforms": {"linux-x86_64": {"url": "u"}})"), "v manifeste chýba signature balíka pre linux-x86_64"},
      {s(R"("platforms": {"linux-x86_64": {"url": "u", "signature": {"a": 1}}})"),
       "v manifeste chýba signature balíka pre linux-x86_64"},
  };
  for (const auto& p : pripady) {
    auto m = parse_manifest(p.telo);
    // Every body must parse, showing that bad platforms content is rejected by package_for and
    // never by parse_manifest.
    ASSERT_TRUE(m.ok()) << p.telo << ": " << m.chyba();
    auto b = package_for(*m, "linux-x86_64");
    ASSERT_FALSE(b.ok()) << p.telo;
    EXPECT_EQ(b.chyba(), p.popis) << p.telo;
  }
}

}  // namespace
