#pragma once
// The remote-support world that the development instance simulates: kiosks waiting for a
// technician with a rotating one-time code, sessions, and devices with permanent access.
// Every operation answers the way the Sarento API would (status and JSON body), so the
// routing layer only adds authentication and HTTP plumbing.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cas.hpp"
#include "prihlasenia.hpp"

namespace tarvel::dev_instancia {

struct Odpoved {
  int status = 200;
  nlohmann::json telo;
};

struct NastaveniaPodpory {
  // The start of the viewer links the instance hands out, e.g. "http://127.0.0.1:8787".
  std::string zaklad_url;
  // How long after a connect by code the client "approves" it; negative: never.
  std::chrono::milliseconds schvalenie{3000};
  // How long a kiosk's one-time code is valid before the kiosk shows a new one.
  std::chrono::seconds platnost_kodu_klienta{600};
};

class Podpora {
 public:
  explicit Podpora(NastaveniaPodpory nastavenia);

  // Back to the initial world: four kiosks, some finished sessions, one running session
  // of a colleague, four permanent-access devices.
  void obnov();

  // The Sarento API, seen by the signed-in `ja`.
  Odpoved pripoj(const Pouzivatel& ja, const nlohmann::json& telo);
  Odpoved relacie(const Pouzivatel& ja);
  Odpoved ukonci(std::string_view podpora_id);
  Odpoved znova(const Pouzivatel& ja, std::string_view podpora_id);
  Odpoved zariadenia(const Pouzivatel& ja);
  Odpoved pripoj_trvaly(const Pouzivatel& ja, std::string_view tid);
  Odpoved zrus_trvaly(const Pouzivatel& ja, std::string_view tid, const nlohmann::json& telo);

  // The viewer page, addressed by the secret key in its URL.
  std::optional<nlohmann::json> stav_prehliadaca(std::string_view kluc);
  bool ukonci_z_prehliadaca(std::string_view kluc);

  // Development controls.
  nlohmann::json kiosky();
  nlohmann::json prehlad();
  Odpoved novy_kod(std::string_view id);
  Odpoved ukonci_na_strane_klienta(std::string_view podpora_id, std::string dovod);
  Odpoved potvrd(std::string_view podpora_id);

 private:
  struct Kiosk {
    std::string id;
    std::string zariadenie;
    bool signal = false;
    std::string kod;  // empty when no code could be drawn
    Cas kod_plati_do;
  };
  struct Relacia {
    std::int64_t id = 0;
    std::string podpora_id;
    std::optional<std::string> zariadenie;
    std::string email;  // the technician who opened it; decides `vlastna`
    std::string videzed;
    Cas zaciatok;
    std::optional<Cas> koniec;
    std::optional<Cas> potvrdenie;  // when the client approves (or approved); none: never
    std::optional<std::string> dovod;
    std::string kluc;  // the viewer page's key; empty for sessions that predate the server
    bool signal = false;
  };
  struct Zariadenie {
    std::int64_t id = 0;
    std::string podpora_id;
    std::optional<std::string> zariadenie;
    bool online = false;
    bool signal = false;
    std::string rozsah;  // "firma" or "osobny"
    std::optional<std::string> firma;
    std::optional<std::string> majitel_email;  // for "osobny": whom the grant names
    std::optional<std::string> videzed;
    std::optional<Cas> posledne;
  };

  // All private helpers expect zamok_ held.
  void obnov_kody(Cas teraz);
  Kiosk* najdi_kiosk(std::string_view id);
  Relacia* bezaca_relacia(std::string_view podpora_id);
  Relacia* posledna_relacia(std::string_view podpora_id);
  Zariadenie* najdi_zariadenie(std::string_view tid);
  nlohmann::json zaznam_relacie(const Relacia& r, const Pouzivatel* ja, Cas teraz) const;
  nlohmann::json zaznam_zariadenia(const Zariadenie& z, const Pouzivatel& ja) const;
  nlohmann::json zaznam_kiosku(const Kiosk& k, Cas teraz) const;
  Odpoved odpoved_pripojenia(const Relacia& r) const;
  // Opens a session; the key is drawn before anything changes, so a failure changes nothing.
  Vysledok<Relacia*> zaloz_relaciu(const Pouzivatel& ja, std::string podpora_id,
                                   std::optional<std::string> zariadenie, bool signal,
                                   std::optional<Cas> potvrdenie, Cas teraz);
  void ukonci_bezace(std::string_view podpora_id, std::string_view dovod, Cas teraz);

  const NastaveniaPodpory nastavenia_;
  std::mutex zamok_;
  std::vector<Kiosk> kiosky_;
  std::vector<Relacia> relacie_;
  std::vector<Zariadenie> zariadenia_;
  std::int64_t dalsie_id_relacie_ = 0;
};

// "123456789" → "123 456 789": the form in which the client reads the number out.
std::string po_trojiciach(std::string_view cislice);

}  // namespace tarvel::dev_instancia
