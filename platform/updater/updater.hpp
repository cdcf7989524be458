#pragma once
// The updater component: finds a newer release in a release manifest, downloads its
// package, verifies the package's Minisign signature and installs it. The self-update
// subsystem decides when to do any of this; the component only does it.
//
// Manifest (JSON object):
//   {"version": "0.2.3", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the
//    whole .minisig file text>"}}, ...}
// Other members are kept in manifest() for the caller (e.g. the subsystem's own "dolezita").
// The signature's trusted comment is "tarvel-rivivod <version> <target>" (manifest.hpp):
// a check refuses a release whose signature names another version or target.
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zaklad/vysledok.hpp"

namespace updater {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using Done = std::monostate;

// For every chunk of a download: the chunk's length, and the total length when the server
// announced one. Runs on the downloading thread.
using Progress = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

// Configures the HTTP client of every request the component makes (TLS profile, user
// agent) on a fresh easy handle, after the component's own options. A failure ends the
// request with its text as the description.
using ConfigureClient = std::function<tarvel::Vysledok<Done>(CURL*)>;

// Test builds: called at the steps of an installation, by name: "zapis" (half of the new
// program written beside the old one), "premenovanie" (the new program renamed into
// place). Runs on the installing thread.
using InstallStep = std::function<void(std::string_view step)>;

// A file's identity on its file system.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// The running program's file, resolved once at startup (this_program()).
struct ProgramFile {
  std::string path;
  FileId id;
};

// A package's download: the whole transfer, and the largest package taken. The program is
// about 8 MB: four times that leaves room to grow, and a quarter of an hour carries it over
// a line of 75 kbit/s (the low-speed guard ends a transfer that stalls long before).
inline constexpr std::chrono::minutes default_package_timeout{15};
inline constexpr std::uint64_t default_max_package_size = 32ull * 1024 * 1024;

struct Config {
  // Manifest addresses, tried in order; the first that answers decides.
  std::vector<std::string> endpoints;
  // Limit of the manifest request, and of the connection of a package's download.
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  // Limit of a package's whole download, and its largest size.
  std::chrono::milliseconds package_timeout{default_package_timeout};
  std::uint64_t max_package_size = default_max_package_size;
  ConfigureClient configure;
  // Minisign public key: Base64 of the key file's two lines (comment line + key line).
  std::string public_key;
  // The running version; only a newer version (SemVer 2.0 precedence) is a release.
  std::string current_version;
  // The manifest's platforms key of this build, e.g. "linux-x86_64".
  std::string target;
  // What install() replaces (Linux): the running program, as this_program() found it at
  // startup. The file at its path must still be that file.
  ProgramFile program;
  // dpkg's lists of installed files: a program that a package put there is the package
  // manager's to update, not ours.
  std::string package_lists = "/var/lib/dpkg/info";
  InstallStep on_install_step;  // may be empty
};

// One release found by a check. Immutable; may be shared between threads.
class Update {
 public:
  virtual ~Update() = default;
  virtual const std::string& version() const = 0;
  virtual const std::optional<std::string>& notes() const = 0;
  virtual const Json& manifest() const = 0;
  virtual const std::string& download_url() const = 0;
  // Whether install() could replace the running program, asked before the download:
  // the file at the program's path is a regular file, still the program that was started,
  // in a directory this process may write, and not installed by the package manager.
  // Touches no network. Fails with a description.
  virtual tarvel::Vysledok<Done> check_install() const = 0;
  // Blocks until the whole package is in memory and its signature verified against the
  // configured public key. Fails with a description (transport, HTTP status, time limit,
  // size, signature).
  virtual tarvel::Vysledok<Bytes> download(const Progress& progress) const = 0;
  // Checks again what check_install() checks, then installs verified bytes. Fails with a
  // description; the running program is untouched then.
  virtual tarvel::Vysledok<Done> install(std::span<const std::uint8_t> package) const = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Blocks for the manifest request. A newer release, nullptr when there is none, or a
  // description of the failure.
  virtual tarvel::Vysledok<std::shared_ptr<const Update>> check() const = 0;
};

// Fails with a description for an unusable configuration (no endpoint, a public key that
// does not decode, no current version, no target).
tarvel::Vysledok<std::unique_ptr<Updater>> create(Config config);

// The platforms key of this build ("linux-x86_64", "windows-x86_64", ...).
std::string this_target();

// Once, at startup, before anything could replace the file. Linux: the file the running
// program was loaded from: /proc/self/exe, or, when the program was started through the
// dynamic loader (/proc/self/exe then names the loader), the file mapped as the main
// program.
tarvel::Vysledok<ProgramFile> this_program();

// The file at `path` (links followed) and its identity now.
tarvel::Vysledok<ProgramFile> program_file(const std::string& path);

// Removes what an installation cut short (the process killed) left beside the program:
// its temporary files, unless an installation still writes one. Failures are ignored.
// Blocks for a scan of the program's directory.
void clean_up_install(const std::string& program_path);

}  // namespace updater
