#include "smerovanie.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "stranky.hpp"

namespace tarvel::dev_instancia {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

namespace {

constexpr std::string_view kTypJson = "application/json; charset=utf-8";
constexpr std::string_view kTypHtml = "text/html; charset=utf-8";
constexpr std::string_view kKluc = R"(([A-Za-z0-9_-]+))";

using Spracovanie = std::function<void(const Request&, Response&)>;

void posli_json(Response& res, int status, const json& telo) {
  res.status = status;
  // Replacement instead of an exception: a stray invalid byte from a form must not
  // turn a Slovak answer into a 500.
  res.set_content(telo.dump(-1, ' ', false, json::error_handler_t::replace), std::string(kTypJson));
}

void posli(Response& res, const Odpoved& odpoved) { posli_json(res, odpoved.status, odpoved.telo); }

void posli_html(Response& res, int status, const std::string& stranka) {
  res.status = status;
  res.set_content(stranka, std::string(kTypHtml));
}

json telo_ako_json(const Request& req) { return json::parse(req.body, nullptr, false); }

// The bearer token of the request, if it carries one in the usual form.
std::optional<std::string> bearer_token(const Request& req) {
  if (!req.has_header("Authorization")) return std::nullopt;
  const std::string hodnota = req.get_header_value("Authorization");
  constexpr std::string_view kSchema = "bearer ";
  if (hodnota.size() <= kSchema.size()) return std::nullopt;
  for (std::size_t i = 0; i < kSchema.size(); ++i) {
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(hodnota[i]))) != kSchema[i]) {
      return std::nullopt;
    }
  }
  return hodnota.substr(kSchema.size());
}

std::optional<Pouzivatel> pouzivatel_ziadosti(Kontext& k, const Request& req) {
  const auto token = bearer_token(req);
  if (!token) return std::nullopt;
  return k.prihlasenia.pouzivatel_tokenu(*token);
}

void neplatne_prihlasenie(Response& res) {
  posli_json(res, 401, json{{"statusCode", 401}, {"statusMessage", "Neplatné prihlásenie"}});
}

// Viewer keys are capabilities; the request line on stderr shows only that one was there.
std::string cesta_pre_vypis(std::string_view cesta) {
  constexpr std::string_view kPrehliadac = "/prehliadac/";
  if (!cesta.starts_with(kPrehliadac)) return std::string(cesta);
  const auto lomka = cesta.find('/', kPrehliadac.size());
  return std::string(kPrehliadac) + "…" +
         std::string(lomka == std::string_view::npos ? std::string_view() : cesta.substr(lomka));
}

// Bodies of the support API are worth showing to tests (they prove what the app sent);
// the token exchange's body holds the code and the verifier and is never kept.
json telo_pre_zaznam(const Request& req) {
  if (!req.path.starts_with("/api/brenvik/") || req.body.empty()) return nullptr;
  json telo = json::parse(req.body, nullptr, false);
  if (telo.is_discarded()) return req.body;
  return telo;
}

// What the client and this server agreed on for the key exchange; the tests read it to see
// that both ends really speak the hybrid post-quantum group.
std::string skupina_tls(const Request& req) {
  if (req.ssl == nullptr) return {};
  const char* meno = SSL_get0_group_name(const_cast<SSL*>(req.ssl));
  return meno ? meno : "";
}

// Every request of the Sarento-like surface passes here: it is logged for the tests,
// may be overridden by a forced answer, and is reported on stderr.
httplib::Server::Handler verejna(Kontext& k, Spracovanie spracuj, bool zaznamenat = true) {
  return [&k, spracuj = std::move(spracuj), zaznamenat](const Request& req, Response& res) {
    std::uint64_t poradie = 0;
    if (zaznamenat) {
      const auto token = bearer_token(req);
      poradie = k.vyvoj.zaznamenaj(ZaznamZiadosti{
          .metoda = req.method,
          .cesta = req.path,
          .autorizacia = req.has_header("Authorization"),
          .token_platny = token && k.prihlasenia.pouzivatel_tokenu(*token).has_value(),
          .user_agent = req.get_header_value("User-Agent"),
          .content_type = req.get_header_value("Content-Type"),
          .skupina = skupina_tls(req),
          .telo = telo_pre_zaznam(req),
      });
    }
    bool vynutena = false;
    if (auto v = k.vyvoj.vezmi(req.method, req.path)) {
      if (v->oneskorenie.count() > 0) std::this_thread::sleep_for(v->oneskorenie);
      if (v->status) {
        vynutena = true;
        res.status = *v->status;
        if (!v->telo.empty() || !v->typ.empty()) {
          res.set_content(v->telo, v->typ.empty() ? "text/plain; charset=utf-8" : v->typ);
        }
      }
    }
    if (!vynutena) spracuj(req, res);
    if (zaznamenat) k.vyvoj.dopln(poradie, res.status, vynutena);
    if (!k.tichy && zaznamenat) {
      const std::string riadok = "dev-instancia: " + req.method + " " + cesta_pre_vypis(req.path) +
                                 " → " + std::to_string(res.status) +
                                 (vynutena ? " (vynútená odpoveď)" : "") + "\n";
      std::fputs(riadok.c_str(), stderr);
    }
  };
}

// A support API route: answers 401 unless the request carries a live token.
httplib::Server::Handler s_prihlasenim(
    Kontext& k, std::function<void(const Request&, Response&, const Pouzivatel&)> spracuj) {
  return verejna(k, [&k, spracuj = std::move(spracuj)](const Request& req, Response& res) {
    const auto ja = pouzivatel_ziadosti(k, req);
    if (!ja) {
      neplatne_prihlasenie(res);
      return;
    }
    spracuj(req, res, *ja);
  });
}

ZiadostOPrihlasenie ziadost_z(const Request& req) {
  return ZiadostOPrihlasenie{
      .redirect_uri = req.get_param_value("redirect_uri"),
      .state = req.get_param_value("state"),
      .code_challenge = req.get_param_value("code_challenge"),
      .code_challenge_method = req.get_param_value("code_challenge_method"),
      .zariadenie = req.get_param_value("zariadenie"),
      .platforma = req.get_param_value("platforma"),
  };
}

// Percent-encodes all but the unreserved characters, so any state survives the trip.
std::string zakoduj(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string von;
  for (const char z : text) {
    const auto b = static_cast<unsigned char>(z);
    if (std::isalnum(b) || z == '-' || z == '.' || z == '_' || z == '~') {
      von += z;
    } else {
      von += '%';
      von += kHex[b >> 4];
      von += kHex[b & 15];
    }
  }
  return von;
}

void presmeruj_spat(Response& res, const ZiadostOPrihlasenie& z,
                    std::vector<std::pair<std::string, std::string>> parametre) {
  if (!z.state.empty()) parametre.emplace_back("state", z.state);
  std::string url = z.redirect_uri;
  char oddelovac = '?';
  for (const auto& [kluc, hodnota] : parametre) {
    url += oddelovac;
    url += kluc + "=" + zakoduj(hodnota);
    oddelovac = '&';
  }
  res.status = 302;
  res.set_header("Location", url);
  res.set_header("Cache-Control", "no-store");
  // WebKit follows the Location itself; the body only helps someone who looks at it.
  posli_html(res, 302,
             "<!doctype html><meta charset=\"utf-8\"><title>Návrat do aplikácie</title>"
             "<p>Návrat do aplikácie…</p>");
}

bool je_nazov_chyby(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char z) {
    return (z >= 'a' && z <= 'z') || z == '_';
  });
}

// The sign-in parameters of a GET or POST, checked; nothing (and the error page sent) when
// they are not usable. `simuluj` gets the requested simulated error, if any.
std::optional<ZiadostOPrihlasenie> platna_ziadost(Kontext& k, const Request& req, Response& res,
                                                  std::string& simuluj) {
  ZiadostOPrihlasenie z = ziadost_z(req);
  if (const auto chyba = chyba_ziadosti(z)) {
    posli_html(res, 400, stranka_chyby_prihlasenia(k.nazov, *chyba));
    return std::nullopt;
  }
  simuluj = req.get_param_value("simuluj");
  if (!simuluj.empty() && !je_nazov_chyby(simuluj)) {
    posli_html(res, 400, stranka_chyby_prihlasenia(k.nazov, "Neznáma hodnota parametra simuluj."));
    return std::nullopt;
  }
  return z;
}

void prihlasovacia_stranka(Kontext& k, const Request& req, Response& res) {
  std::string simuluj;
  const auto ziadost = platna_ziadost(k, req, res, simuluj);
  if (!ziadost) return;
  const ZiadostOPrihlasenie& z = *ziadost;
  posli_html(res, 200, stranka_prihlasenia(k.nazov, z, simuluj, kTestovaciEmail, std::nullopt));
}

void odoslanie_prihlasenia(Kontext& k, const Request& req, Response& res) {
  std::string simuluj;
  const auto ziadost = platna_ziadost(k, req, res, simuluj);
  if (!ziadost) return;
  const ZiadostOPrihlasenie& z = *ziadost;
  if (req.get_param_value("akcia") == "odmietnut") {
    presmeruj_spat(res, z, {{"error", "access_denied"}});
    return;
  }
  const std::string email = req.get_param_value("email");
  auto pouzivatel = pouzivatel_pre_email(email);
  if (!pouzivatel) {
    posli_html(res, 200, stranka_prihlasenia(k.nazov, z, simuluj, email, pouzivatel.chyba()));
    return;
  }
  // Broken redirects the app must survive, on demand of a test.
  if (simuluj == "bez_kodu") {
    presmeruj_spat(res, z, {});
    return;
  }
  if (!simuluj.empty() && simuluj != "kratky_kod" && simuluj != "zly_state") {
    presmeruj_spat(res, z, {{"error", simuluj}});
    return;
  }
  auto kod = k.prihlasenia.vydaj_kod(z, std::move(*pouzivatel));
  if (!kod) {
    posli_html(res, 500, stranka_chyby_prihlasenia(k.nazov, kod.chyba()));
    return;
  }
  if (simuluj == "kratky_kod") {
    presmeruj_spat(res, z, {{"code", kod->substr(0, 63)}});
  } else if (simuluj == "zly_state") {
    ZiadostOPrihlasenie iny = z;
    iny.state += "x";
    presmeruj_spat(res, iny, {{"code", *kod}});
  } else {
    presmeruj_spat(res, z, {{"code", *kod}});
  }
}

void odpoved_s_tokenom(Kontext& k, Response& res, Pouzivatel pouzivatel) {
  const json pouz{{"email", pouzivatel.email}, {"meno", pouzivatel.meno}};
  auto token = k.prihlasenia.vydaj_token(std::move(pouzivatel));
  if (!token) {
    posli_json(res, 500, json{{"message", token.chyba()}});
    return;
  }
  posli_json(res, 200,
             json{{"token", *token}, {"pouzivatel", pouz}, {"instancia", {{"nazov", k.nazov}}}});
}

void vymena_kodu(Kontext& k, const Request& req, Response& res) {
  const json telo = telo_ako_json(req);
  if (!telo.is_object()) {
    posli_json(res, 400, json{{"message", "Telo žiadosti musí byť JSON objekt"}});
    return;
  }
  for (const char* pole : {"code", "code_verifier", "redirect_uri"}) {
    if (!telo.contains(pole) || !telo[pole].is_string()) {
      posli_json(res, 400, json{{"message", "Chýba code, code_verifier alebo redirect_uri"}});
      return;
    }
  }
  auto pouzivatel = k.prihlasenia.vymen_kod(telo["code"].get_ref<const std::string&>(),
                                            telo["code_verifier"].get_ref<const std::string&>(),
                                            telo["redirect_uri"].get_ref<const std::string&>());
  if (!pouzivatel) {
    posli_json(res, 400, json{{"message", pouzivatel.chyba()}});
    return;
  }
  odpoved_s_tokenom(k, res, std::move(*pouzivatel));
}

bool rovnake_bez_velkosti(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A page the developer visits can reach 127.0.0.1 too, and with DNS rebinding even read
// the answers under a name of its own; such a request names that name in its Host. Only
// the two names the instance is reached by, with its own port, are served; a second Host
// header could smuggle either past a proxy and is refused too.
bool host_povoleny(const Request& req, int port) {
  if (req.get_header_value_count("Host") != 1) return false;
  const std::string host = req.get_header_value("Host");
  const std::string port_text = ":" + std::to_string(port);
  if (!host.ends_with(port_text)) return false;
  const std::string_view meno = std::string_view(host).substr(0, host.size() - port_text.size());
  return meno == "127.0.0.1" || rovnake_bez_velkosti(meno, "localhost");
}

// A cross-site form or a simple fetch can send text/plain, form types or none without
// the browser asking the server first; application/json it cannot. So a write to the
// test controls with that type comes from a test, a script or the instance's own page.
bool je_zapis_ovladania(const Request& req) {
  return (req.path == "/vyvoj" || req.path.starts_with("/vyvoj/")) && req.method != "GET" &&
         req.method != "HEAD" && req.method != "OPTIONS";
}

bool je_json_typ(const Request& req) {
  if (req.get_header_value_count("Content-Type") != 1) return false;
  const std::string hodnota = req.get_header_value("Content-Type");
  std::string_view typ = std::string_view(hodnota).substr(0, hodnota.find(';'));
  while (!typ.empty() && (typ.back() == ' ' || typ.back() == '\t')) typ.remove_suffix(1);
  return rovnake_bez_velkosti(typ, "application/json");
}

void nenajdene(const Request& req, Response& res) {
  if (req.path.starts_with("/api/")) {
    posli_json(res, 404, json{{"statusCode", 404}, {"statusMessage", "Neznáma cesta"}});
  } else {
    posli_html(res, 404, stranka_nenajdena(req.path));
  }
}

void nastav_vyvoj(httplib::Server& server, Kontext& k) {
  const auto prehlad = [&k](const Request&, Response& res) {
    posli_html(res, 200, stranka_vyvoja(k.nazov, k.zaklad_url, k.podpora.prehlad()));
  };
  server.Get("/", prehlad);
  server.Get("/vyvoj", prehlad);
  server.Get("/vyvoj/kiosky",
             [&k](const Request&, Response& res) { posli_json(res, 200, k.podpora.kiosky()); });
  server.Get("/vyvoj/prehlad",
             [&k](const Request&, Response& res) { posli_json(res, 200, k.podpora.prehlad()); });
  server.Post(R"(/vyvoj/kiosky/(\d+)/novy-kod)", [&k](const Request& req, Response& res) {
    posli(res, k.podpora.novy_kod(req.matches[1].str()));
  });
  server.Post(R"(/vyvoj/relacie/(\d+)/ukoncit)", [&k](const Request& req, Response& res) {
    const json telo = telo_ako_json(req);
    std::string dovod = "klient ukončil";
    if (telo.is_object() && telo.contains("dovod") && telo["dovod"].is_string()) {
      dovod = telo["dovod"].get<std::string>();
    }
    posli(res, k.podpora.ukonci_na_strane_klienta(req.matches[1].str(), std::move(dovod)));
  });
  server.Post(R"(/vyvoj/relacie/(\d+)/potvrdit)", [&k](const Request& req, Response& res) {
    posli(res, k.podpora.potvrd(req.matches[1].str()));
  });
  server.Post("/vyvoj/reset", [&k](const Request& req, Response& res) {
    const json telo = telo_ako_json(req);
    const bool ponechaj = telo.is_object() && telo.value("ponechaj_prihlasenia", false);
    k.podpora.obnov();
    k.vyvoj.vymaz_vsetko();
    if (!ponechaj) k.prihlasenia.zabudni_vsetko();
    posli_json(res, 200, json{{"ok", true}});
  });
  server.Post("/vyvoj/nasledujuca", [&k](const Request& req, Response& res) {
    auto vynutena = precitaj_vynutenu(telo_ako_json(req));
    if (!vynutena) {
      posli_json(res, 400, json{{"statusCode", 400}, {"statusMessage", vynutena.chyba()}});
      return;
    }
    k.vyvoj.pridaj(std::move(*vynutena));
    posli_json(res, 200, json{{"ok", true}});
  });
  server.Get("/vyvoj/ziadosti",
             [&k](const Request&, Response& res) { posli_json(res, 200, k.vyvoj.ziadosti()); });
  server.Delete("/vyvoj/ziadosti", [&k](const Request&, Response& res) {
    k.vyvoj.vymaz_ziadosti();
    posli_json(res, 200, json{{"ok", true}});
  });
  // A token without the sign-in page, for tests that are not about signing in.
  server.Post("/vyvoj/token", [&k](const Request& req, Response& res) {
    const json telo = telo_ako_json(req);
    std::string email(kTestovaciEmail);
    if (telo.is_object() && telo.contains("email") && telo["email"].is_string()) {
      email = telo["email"].get<std::string>();
    }
    auto pouzivatel = pouzivatel_pre_email(email);
    if (!pouzivatel) {
      posli_json(res, 400, json{{"statusCode", 400}, {"statusMessage", pouzivatel.chyba()}});
      return;
    }
    odpoved_s_tokenom(k, res, std::move(*pouzivatel));
  });
}

void nastav_api(httplib::Server& server, Kontext& k) {
  server.Get("/mobil/prihlasenie", verejna(k, [&k](const Request& req, Response& res) {
               prihlasovacia_stranka(k, req, res);
             }));
  server.Post("/mobil/prihlasenie", verejna(k, [&k](const Request& req, Response& res) {
                odoslanie_prihlasenia(k, req, res);
              }));
  server.Post("/api/mobil/token",
              verejna(k, [&k](const Request& req, Response& res) { vymena_kodu(k, req, res); }));
  server.Post("/api/hovory/odhlasit", verejna(k, [&k](const Request& req, Response& res) {
                const auto token = bearer_token(req);
                if (!token || !k.prihlasenia.zrus_token(*token)) {
                  neplatne_prihlasenie(res);
                  return;
                }
                posli_json(res, 200, json::object());
              }));

  server.Post("/api/brenvik/podpora",
              s_prihlasenim(k, [&k](const Request& req, Response& res, const Pouzivatel& ja) {
                posli(res, k.podpora.pripoj(ja, telo_ako_json(req)));
              }));
  server.Get("/api/brenvik/podpora",
             s_prihlasenim(k, [&k](const Request&, Response& res, const Pouzivatel& ja) {
               posli(res, k.podpora.relacie(ja));
             }));
  server.Get("/api/brenvik/podpora/trvale",
             s_prihlasenim(k, [&k](const Request&, Response& res, const Pouzivatel& ja) {
               posli(res, k.podpora.zariadenia(ja));
             }));
  server.Post(R"(/api/brenvik/podpora/trvale/([^/]+)/pripoj)",
              s_prihlasenim(k, [&k](const Request& req, Response& res, const Pouzivatel& ja) {
                posli(res, k.podpora.pripoj_trvaly(ja, req.matches[1].str()));
              }));
  server.Post(R"(/api/brenvik/podpora/trvale/([^/]+)/zrus)",
              s_prihlasenim(k, [&k](const Request& req, Response& res, const Pouzivatel& ja) {
                posli(res, k.podpora.zrus_trvaly(ja, req.matches[1].str(), telo_ako_json(req)));
              }));
  server.Delete(R"(/api/brenvik/podpora/([^/]+))",
                s_prihlasenim(k, [&k](const Request& req, Response& res, const Pouzivatel&) {
                  posli(res, k.podpora.ukonci(req.matches[1].str()));
                }));
  server.Post(R"(/api/brenvik/podpora/([^/]+)/znova)",
              s_prihlasenim(k, [&k](const Request& req, Response& res, const Pouzivatel& ja) {
                posli(res, k.podpora.znova(ja, req.matches[1].str()));
              }));

  const std::string prehliadac = "/prehliadac/" + std::string(kKluc);
  server.Get(prehliadac, verejna(k, [&k](const Request& req, Response& res) {
               const auto stav = k.podpora.stav_prehliadaca(req.matches[1].str());
               if (!stav) {
                 posli_html(res, 404, stranka_nenajdena("/prehliadac/…"));
                 return;
               }
               posli_html(res, 200, stranka_prehliadaca(req.matches[1].str(), *stav));
             }));
  // The open viewer polls every second; logging that would drown the requests tests look for.
  server.Get(prehliadac + "/stav",
             verejna(
                 k,
                 [&k](const Request& req, Response& res) {
                   const auto stav = k.podpora.stav_prehliadaca(req.matches[1].str());
                   if (!stav) {
                     posli_json(res, 404,
                                json{{"statusCode", 404}, {"statusMessage", "Relácia neexistuje"}});
                     return;
                   }
                   posli_json(res, 200, *stav);
                 },
                 false));
  server.Post(
      prehliadac + "/ukoncit", verejna(k, [&k](const Request& req, Response& res) {
        if (!k.podpora.ukonci_z_prehliadaca(req.matches[1].str())) {
          posli_json(res, 404, json{{"statusCode", 404}, {"statusMessage", "Relácia neexistuje"}});
          return;
        }
        posli_json(res, 200, json{{"ok", true}});
      }));

  // Browsers ask for it on every page; it would only clutter the log.
  server.Get("/favicon.ico", [](const Request&, Response& res) { res.status = 204; });

  // Everything else is still logged, so a test can see a request to a wrong path.
  server.Get(".*", verejna(k, nenajdene));
  server.Post(".*", verejna(k, nenajdene));
  server.Put(".*", verejna(k, nenajdene));
  server.Patch(".*", verejna(k, nenajdene));
  server.Delete(".*", verejna(k, nenajdene));
}

void odmietni(Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

void nastav_cesty(httplib::Server& server, Kontext& k) {
  server.set_payload_max_length(1 << 20);
  // A refused request is answered before its body is read, and this httplib version keeps
  // reading the same connection after such an answer, from wherever its block-wise reads
  // stopped inside that body: a page could hide a request with a valid Host and JSON type
  // there. One request per connection leaves no next request to hide. The instance's
  // clients are local and few; a new connection per request costs them nothing that shows.
  server.set_keep_alive_max_count(1);
  server.set_exception_handler([](const Request& req, Response& res, std::exception_ptr vynimka) {
    std::string popis = "neznáma výnimka";
    try {
      std::rethrow_exception(vynimka);
    } catch (const std::exception& e) {
      popis = e.what();
    } catch (...) {
      // Not swallowed: reported below like any other failure.
    }
    const std::string riadok = "dev-instancia: vnútorná chyba pri " + req.method + " " +
                               cesta_pre_vypis(req.path) + ": " + popis + "\n";
    std::fputs(riadok.c_str(), stderr);
    posli_json(res, 500,
               json{{"statusCode", 500}, {"statusMessage", "Vnútorná chyba vývojovej inštancie"}});
  });
  // Before any route: a request for another host, or a test-control write a browser could
  // send cross-site, is refused and never reaches a handler or the request log.
  server.set_pre_routing_handler([&k](const Request& req, Response& res) {
    if (!host_povoleny(req, k.port)) {
      odmietni(res, 421,
               "Nesprávna hlavička Host: vývojová inštancia odpovedá len na 127.0.0.1:" +
                   std::to_string(k.port) + " a localhost:" + std::to_string(k.port) + "\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (je_zapis_ovladania(req) && !je_json_typ(req)) {
      odmietni(res, 415, "Ovládanie /vyvoj prijíma zápisy len s Content-Type: application/json\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A POST without Content-Length and without chunked encoding has an empty body
    // (RFC 9112 §6.3), and real instances treat it so; this httplib version answers 400
    // instead, before any handler runs. Clients that send a body-less sign-out that way
    // must reach the handler, so the missing header is filled in before routing. The
    // request object is the server's own non-const local, handed over as const.
    if ((req.method == "POST" || req.method == "PUT" || req.method == "PATCH") &&
        !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      const_cast<Request&>(req).headers.emplace("Content-Length", "0");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // /vyvoj first: the catch-all routes of the public surface would shadow it.
  nastav_vyvoj(server, k);
  nastav_aktualizacie(server, k.aktualizacie);
  nastav_api(server, k);
}

}  // namespace tarvel::dev_instancia
