// JSON from outside: nesting limits at parse time, and output to the page that no value
// can turn into a stack overflow.
#include <gtest/gtest.h>

#include <string>

#include "zaklad/json.hpp"

namespace {

using tarvel::Json;

std::string vnorene_polia(std::size_t hlbka) {
  return std::string(hlbka, '[') + std::string(hlbka, ']');
}

TEST(ParsujJson, HlbkaPoLimitPrejdeNadNimNie) {
  struct Pripad {
    std::string text;
    std::size_t limit;
    bool ok;
  } pripady[] = {
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"[[]]", 1, false},
      {"{\"a\":[{\"b\":[]}]}", 4, true},
      {"{\"a\":[{\"b\":[]}]}", 3, false},
      {vnorene_polia(64), 64, true},
      {vnorene_polia(65), 64, false},
      // Far past the limit: the parse must neither recurse nor keep the deep part.
      {vnorene_polia(100'000), 64, false},
      {std::string(100'000, '[') , 64, false},
  };
  for (const auto& p : pripady) {
    EXPECT_EQ(tarvel::parsuj_json(p.text, p.limit).has_value(), p.ok) << p.text.substr(0, 40);
  }
}

TEST(ParsujJson, NieJsonAlboViacHodnotNicNeda) {
  for (std::string_view text : {"", " ", "{", "nie", "[1,]", "{\"a\":1}x", "1 2", "\"\xff\""}) {
    EXPECT_FALSE(tarvel::parsuj_json(text)) << text;
  }
  auto j = tarvel::parsuj_json(R"({"z":1,"a":[true,null,"ž"]})");
  ASSERT_TRUE(j);
  // Members stay in the order they came.
  EXPECT_EQ(j->begin().key(), "z");
}

TEST(DoTextu, RovnakoAkoDumpPreBezneHodnoty) {
  Json j = Json::parse(R"({"z":1,"a":[true,null,-2.5,"ž\n\"",{}],"prazdne":[],"u":18446744073709551615})");
  Json zoznam = Json::array({j, j, Json::object(), "x", 3});
  for (const Json& hodnota : {j, zoznam, Json(nullptr), Json("text"), Json::array(), Json::object()}) {
    EXPECT_EQ(tarvel::do_textu(hodnota), hodnota.dump()) << hodnota.dump();
  }
}

TEST(DoTextu, NeplatneUtf8NahradiNamiestoVynimky) {
  Json j = {{"k\xff", "a\xc3"}};
  EXPECT_EQ(tarvel::do_textu(j), "{\"k\xEF\xBF\xBD\":\"a\xEF\xBF\xBD\"}");
}

TEST(DoTextu, KazdaHlbkaAkoDump) {
  // Shallow values go through nlohmann's writer in one pass, deep ones through the loop
  // without recursion: at every depth around the switch the text is the same, invalid
  // UTF-8 in keys and texts included.
  Json j = "ž\xff";
  for (std::size_t hlbka = 1; hlbka <= 300; ++hlbka) {
    if (hlbka % 2 == 0) {
      j = Json::array({j, 1});
    } else {
      Json objekt = Json::object();
      objekt["k"] = std::move(j);
      objekt["\xff"] = nullptr;
      j = std::move(objekt);
    }
    ASSERT_EQ(tarvel::do_textu(j), j.dump(-1, ' ', false, Json::error_handler_t::replace)) << hlbka;
  }
}

TEST(DoTextu, HlbokaHodnotaPostavenaVProgrameNepretecieZasobnik) {
  // Built without the parser's limit, as a module could: 200 000 levels.
  constexpr std::size_t hlbka = 200'000;
  Json j = Json::array();
  for (std::size_t i = 0; i < hlbka; ++i) j = Json::array({std::move(j)});
  std::string text = tarvel::do_textu(j);
  EXPECT_EQ(text, vnorene_polia(hlbka + 1));
  // nlohmann frees nested values without recursion as well; leaving the scope must not
  // crash either.
}

}  // namespace
