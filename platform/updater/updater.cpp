#include "updater/updater.hpp"

#include <utility>

#include "updater/instalacia.hpp"
#include "updater/manifest.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "updater/stahovanie.hpp"

namespace updater {
namespace {

using tarvel::Chyba;
using tarvel::Vysledok;

// What the updater and every update it found share; updates may outlive the updater.
struct Shared {
  minisign::PublicKey key;
  ConfigureClient configure;
  std::chrono::milliseconds timeout;
  std::chrono::milliseconds package_timeout;
  std::uint64_t max_package_size = 0;
  ProgramFile program;
  std::string package_lists;
  InstallStep on_install_step;
};

class FoundUpdate final : public Update {
 public:
  FoundUpdate(std::shared_ptr<const Shared> shared, Manifest manifest, Package package)
      : shared_(std::move(shared)), manifest_(std::move(manifest)), package_(std::move(package)) {}

  const std::string& version() const override { return manifest_.version.text; }
  const std::optional<std::string>& notes() const override { return manifest_.notes; }
  const Json& manifest() const override { return manifest_.json; }
  const std::string& download_url() const override { return package_.url; }

  Vysledok<Done> check_install() const override {
    return check_install_target(shared_->program, shared_->package_lists);
  }

  Vysledok<Bytes> download(const Progress& progress) const override {
    // The signature and its key id are checked before the transfer: a release signed with
    // another key is refused without fetching hundreds of megabytes first.
    auto signature = minisign::parse_signature(package_.signature);
    if (!signature) return std::move(signature).vezmi_chybu();
    auto verifier = minisign::Verifier::start(shared_->key, *signature);
    if (!verifier) return std::move(verifier).vezmi_chybu();

    DownloadRequest request;
    request.url = package_.url;
    request.what = "balík";
    request.limits = package_limits(shared_->timeout, shared_->package_timeout, shared_->max_package_size);
    request.configure = shared_->configure;
    request.accept = "application/octet-stream, */*";
    // The hash reads the body behind the transfer, on a thread of its own: on the
    // receiving thread it would hold up every next chunk, and BLAKE2b is slower than a
    // fast link. The verifier is that thread's until download() returns.
    request.follow = [&](std::span<const std::uint8_t> piece) { verifier->update(piece); };
    if (progress) {
      request.on_chunk = [&](std::span<const std::uint8_t> chunk, std::optional<std::uint64_t> total) {
        progress(chunk.size(), total);
      };
    }
    auto body = updater::download(request);
    if (!body) return body;
    if (auto ok = verifier->finish(*body); !ok) return std::move(ok).vezmi_chybu();
    return body;
  }

  Vysledok<Done> install(std::span<const std::uint8_t> package) const override {
    // Bytes that did not come from download() are never written where they could run.
    auto signature = minisign::parse_signature(package_.signature);
    if (!signature) return std::move(signature).vezmi_chybu();
    if (auto ok = minisign::verify(shared_->key, *signature, package); !ok) return ok;
    // Again at the last moment: the file may have changed since the download began.
    if (auto ok = check_install(); !ok) return ok;
    return install_package(package, shared_->program.path, shared_->on_install_step);
  }

 private:
  std::shared_ptr<const Shared> shared_;
  Manifest manifest_;
  Package package_;
};

class ManifestUpdater final : public Updater {
 public:
  ManifestUpdater(std::shared_ptr<const Shared> shared, std::vector<std::string> endpoints,
                  Version current, std::string target)
      : shared_(std::move(shared)),
        endpoints_(std::move(endpoints)),
        current_(std::move(current)),
        target_(std::move(target)) {}

  Vysledok<std::shared_ptr<const Update>> check() const override {
    std::string failures;
    for (const std::string& endpoint : endpoints_) {
      DownloadRequest request;
      request.url = endpoint;
      request.what = "manifest";
      request.limits = manifest_limits(shared_->timeout);
      request.configure = shared_->configure;
      request.accept = "application/json";
      auto body = updater::download(request);
      if (!body) {
        // No manifest from this address (no answer, an error status): the next one.
        if (!failures.empty()) failures += "; ";
        failures += body.chyba();
        continue;
      }
      // The first manifest that arrives decides, also when it is unusable.
      std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
      auto manifest = parse_manifest(text);
      if (!manifest) return std::move(manifest).vezmi_chybu();
      if (!is_newer(manifest->version, current_)) return std::shared_ptr<const Update>();
      auto package = package_for(*manifest, target_);
      if (!package) return std::move(package).vezmi_chybu();
      // Before anything is offered or fetched: the signature's trusted comment, under its
      // global signature, must name exactly this version and this target. A server that
      // lists an old, genuinely signed package as a newer version is refused here.
      auto signature = minisign::parse_signature(package->signature);
      if (!signature) return std::move(signature).vezmi_chybu();
      if (auto ok = minisign::verify_trusted_comment(shared_->key, *signature); !ok) return std::move(ok).vezmi_chybu();
      if (auto ok = check_release_comment(signature->trusted_comment, manifest->version.text, target_); !ok) {
        return std::move(ok).vezmi_chybu();
      }
      return std::shared_ptr<const Update>(
          std::make_shared<FoundUpdate>(shared_, std::move(*manifest), std::move(*package)));
    }
    return Chyba{failures};
  }

 private:
  std::shared_ptr<const Shared> shared_;
  std::vector<std::string> endpoints_;
  Version current_;
  std::string target_;
};

}  // namespace

Vysledok<std::unique_ptr<Updater>> create(Config config) {
  if (config.endpoints.empty()) return Chyba{"nie je zadaná adresa manifestu"};
  if (config.public_key.empty()) return Chyba{"zostava nemá verejný kľúč aktualizácií"};
  auto key = minisign::parse_public_key(config.public_key);
  if (!key) return Chyba{"verejný kľúč aktualizácií je neplatný: " + key.chyba()};
  if (config.current_version.empty()) return Chyba{"nie je zadaná vlastná verzia"};
  auto current = parse_version(config.current_version);
  if (!current) return Chyba{"vlastná verzia: " + current.chyba()};
  if (config.target.empty()) return Chyba{"nie je zadaný cieľ balíka (napr. " + this_target() + ")"};

  auto shared = std::make_shared<Shared>();
  shared->key = *key;
  shared->configure = std::move(config.configure);
  shared->timeout = config.timeout;
  shared->package_timeout = config.package_timeout;
  shared->max_package_size = config.max_package_size;
  shared->program = std::move(config.program);
  shared->package_lists = std::move(config.package_lists);
  shared->on_install_step = std::move(config.on_install_step);
  return std::unique_ptr<Updater>(std::make_unique<ManifestUpdater>(
      std::move(shared), std::move(config.endpoints), std::move(*current), std::move(config.target)));
}

std::string this_target() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#elif defined(_WIN32) && (defined(_M_X64) || defined(__x86_64__))
  return "windows-x86_64";
#else
#error "this_target: a platforms key for this system is not defined"
#endif
}

}  // namespace updater
