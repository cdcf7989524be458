// Locale names as GLib lists them for a given environment, and the tags the web views get.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/languages.hpp"

namespace {

struct Pripad {
  const char* popis;
  std::vector<std::string_view> nazvy;
  std::vector<std::string> znacky;
};

// The first rows are what g_get_language_names() gives for the environments the desktop
// sets; the rest are the forms a locale name can take, and names that are no language.
const Pripad kPripady[] = {
    {"LANGUAGE=sk", {"sk", "C"}, {"sk"}},
    {"LANGUAGE=cs", {"cs", "C"}, {"cs"}},
    {"LANG=de_DE.UTF-8", {"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
    {"LANG=C.UTF-8", {"C.UTF-8", "C"}, {"en-US"}},
    {"LANG=POSIX", {"POSIX", "C"}, {"en-US"}},
    {"nothing at all", {}, {"en-US"}},
    {"LANGUAGE=sk:en_GB", {"sk", "en_GB", "en", "C"}, {"sk", "en-GB", "en"}},
    {"modifier", {"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"},
     {"sr-RS", "sr"}},
    {"codeset without region", {"ca.ISO-8859-1", "ca"}, {"ca"}},
    {"three-letter language", {"nds_DE.UTF-8", "nds_DE"}, {"nds-DE"}},
    {"numeric region", {"es_419", "es"}, {"es-419", "es"}},
    {"odd case", {"EN_gb"}, {"en-GB"}},
    {"already a tag", {"pt-BR", "pt"}, {"pt-BR", "pt"}},
    {"duplicates keep the first place", {"fr", "de", "fr_FR", "fr"}, {"fr", "de", "fr-FR"}},
    {"no valid tag among them", {"english", "e", "de_Deutschland", "x1", "fr_1", ""}, {"en-US"}},
    {"invalid names dropped, valid kept", {"C", "de__DE", "it_IT", "9x"}, {"it-IT"}},
};

TEST(Jazyky, ZNazvovLokalityZnackyBcp47) {
  for (const auto& p : kPripady) {
    EXPECT_EQ(shell::bcp47_languages(p.nazvy), p.znacky) << p.popis;
  }
}

}  // namespace
