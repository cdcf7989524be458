/*
 * Reads a release manifest in two passes: a SAX pass (DepthCheck) that only checks the syntax and
 * bounds the nesting, then a tree parse that builds the value. The result is a Manifest holding
 * the parsed version, the optional notes and the whole JSON. package_for later looks up the url
 * and signature of one platforms entry in that stored JSON. release_comment builds the exact
 * trusted comment a release's signature must carry. check_release_comment compares a signed
 * comment with it and, on a mismatch, describes what the signature names instead.
 */
#include "updater/manifest.hpp"

namespace updater {
namespace {

// The first word of every trusted comment built or read here; the version and the target follow
// it, each after one blank.
constexpr std::string_view release_product = "tarvel-rivivod";

using Json = nlohmann::ordered_json;
using tarvel::Chyba;

// A first pass over the body that builds nothing: it checks the syntax and stops at the
// first level deeper than the limit, so the second pass (which builds the value) never
// sees hostile nesting.
class DepthCheck : public nlohmann::json_sax<Json> {
 public:
  // Set once a level passes max_manifest_depth; parse_manifest reads it to tell a too-deep body
  // from a syntax error, since sax_parse returns false for both.
  bool too_deep = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // Returning false stops the pass at the first syntax error; too_deep stays false, so the caller
  // reports plain non-JSON.
  bool parse_error(std::size_t, const std::string&, const Json::exception&) override {
    return false;
  }

 private:
  bool enter() {
    // Counts the level being entered: with the limit at 64, the 65th nested "[" or "{" sets
    // too_deep, and the false return aborts the reader at once.
    if (++depth_ > max_manifest_depth) too_deep = true;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

// A target as the comment may name it, fit to quote: what a platforms key looks like.
bool plausible_target(std::string_view t) {
  // Accepts 1 to 32 bytes of lower-case letters, digits, "-" and "_"; any other target from a
  // signed comment is never echoed into a description.
  if (t.empty() || t.size() > 32) return false;
  for (char c : t) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// What a trusted comment says about its release, in words for a description.
std::string signed_release_text(std::string_view comment) {
  constexpr std::string_view shape = "bez verzie (dôveryhodný komentár nemá tvar „tarvel-rivivod <verzia> <cieľ>“)";
  if (!comment.starts_with(release_product) || comment.size() == release_product.size() ||
      comment[release_product.size()] != ' ') {
    return std::string(shape);
  }
  std::string_view rest = comment.substr(release_product.size() + 1);
  const std::size_t blank = rest.find(' ');
  const std::string_view version = rest.substr(0, blank);
  // Example: for release_product, a blank and "0.2.1 linux-x86_64", version is "0.2.1" and the
  // text becomes "pre verziu 0.2.1 pre linux-x86_64"; "1.0 x" fails parse_version and yields the
  // fixed shape text; "0.2.1 Linux x" gives " pre iný cieľ", because that target has an upper-case
  // letter and a blank.
  if (!parse_version(version)) return std::string(shape);
  std::string text = "pre verziu " + std::string(version);
  if (blank == std::string_view::npos) return text + " bez cieľa";
  const std::string_view target = rest.substr(blank + 1);
  return text + (plausible_target(target) ? " pre " + std::string(target) : std::string(" pre iný cieľ"));
}

}  // namespace

tarvel::Vysledok<Manifest> parse_manifest(std::string_view body) {
  if (body.size() > max_manifest_size) return Chyba{"manifest je väčší ako 1 MiB"};

  DepthCheck check;
  // strict: nothing but blanks may follow the value. With a SAX handler the reader reports
  // errors through parse_error instead of throwing.
  bool ok = Json::sax_parse(body.begin(), body.end(), &check, Json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  // Checked before ok: a depth abort also makes sax_parse return false, and this order keeps the
  // more specific description.
  if (check.too_deep) {
    return Chyba{"manifest je vnorený hlbšie ako " + std::to_string(max_manifest_depth) + " úrovní"};
  }
  if (!ok) return Chyba{"manifest nie je JSON"};

  // Runs only after the first pass accepted the body, so the tree is at most max_manifest_depth
  // levels deep; allow_exceptions false turns a failure into a discarded value instead of a throw.
  Json json = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Chyba{"manifest nie je JSON"};
  if (!json.is_object()) return Chyba{"manifest nie je objekt JSON"};

  auto version = json.find("version");
  if (version == json.end()) return Chyba{"v manifeste chýba version"};
  if (!version->is_string()) return Chyba{"version v manifeste nie je text"};
  auto parsed = parse_version(version->get_ref<const std::string&>());
  if (!parsed) return Chyba{"v manifeste: " + parsed.chyba()};

  Manifest m;
  m.version = std::move(*parsed);
  // A notes key that is not text is skipped, not refused.
  if (auto notes = json.find("notes"); notes != json.end() && notes->is_string()) {
    m.notes = notes->get<std::string>();
  }
  // Moved only after the version and notes were taken out; the whole object, other keys included,
  // stays for package_for.
  m.json = std::move(json);
  return m;
}

tarvel::Vysledok<Package> package_for(const Manifest& manifest, std::string_view target) {
  const std::string t(target);
  auto platforms = manifest.json.find("platforms");
  if (platforms == manifest.json.end() || !platforms->is_object()) {
    return Chyba{"manifest nemá balík pre " + t};
  }
  auto entry = platforms->find(t);
  if (entry == platforms->end()) return Chyba{"manifest nemá balík pre " + t};
  if (!entry->is_object()) return Chyba{"balík pre " + t + " v manifeste nie je objekt"};

  // Returns a pointer into manifest.json, valid while manifest lives; a missing key, a value that
  // is not text and empty text all count as absent.
  auto text_of = [&](const char* key) -> const std::string* {
    auto it = entry->find(key);
    if (it == entry->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  const std::string* url = text_of("url");
  if (url == nullptr) return Chyba{"v manifeste chýba url balíka pre " + t};
  const std::string* signature = text_of("signature");
  if (signature == nullptr) return Chyba{"v manifeste chýba signature balíka pre " + t};
  return Package{*url, *signature};
}

std::string release_comment(std::string_view version, std::string_view target) {
  std::string comment(release_product);
  comment += ' ';
  comment += version;
  comment += ' ';
  comment += target;
  return comment;
}

tarvel::Vysledok<std::monostate> check_release_comment(std::string_view comment, std::string_view version,
                                                      std::string_view target) {
  // Byte-for-byte equality: a different case, an extra blank or a trailing character all fail.
  if (comment == release_comment(version, target)) return std::monostate{};
  return Chyba{"manifest ponúka verziu " + std::string(version) + " pre " + std::string(target) +
               ", podpis balíka je " + signed_release_text(comment)};
}

}  // namespace updater
