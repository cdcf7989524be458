#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "updater/elf.hpp"
#include "updater/instalacia.hpp"

namespace updater {
namespace {

using tarvel::Chyba;

std::string reason(int error) {
  switch (error) {
    case EACCES: return "prístup zamietnutý";
    case EPERM: return "operácia nie je povolená";
    case EROFS: return "súborový systém je len na čítanie";
    case ENOSPC: return "na disku nie je miesto";
    case EDQUOT: return "prekročená kvóta disku";
    case ENOENT: return "priečinok neexistuje";
    case ENOTDIR: return "v ceste je súbor namiesto priečinka";
    case EISDIR: return "cieľ je priečinok";
    case EIO: return "chyba vstupu/výstupu";
    case EFBIG: return "súbor je príliš veľký";
    default: return std::strerror(error);
  }
}

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The new file until it has been renamed over the old one: removed on every way out
// before that.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // A fresh name beside the target: O_EXCL, so nothing already there is ever opened.
  int create(const std::string& dir, const std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      std::string path = dir + "/." + name + ".novy-" + suffix;
      // Not executable for anyone until complete; fchmod gives 0755 before the rename.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ >= 0) {
        path_ = std::move(path);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // close(2) reports delayed write errors (network file systems); the descriptor is gone
  // whatever it says.
  int close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

  // After the rename the name belongs to the installed program.
  void keep() { path_.clear(); }

 private:
  int fd_ = -1;
  std::string path_;
};

int write_all(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

tarvel::Vysledok<std::monostate> install_package(std::span<const std::uint8_t> package,
                                                 const std::string& install_path) {
  if (install_path.empty()) return Chyba{"nie je známe, kam inštalovať"};
  if (auto ok = check_executable(package); !ok) return ok;

  // A path without "/" is relative to the working directory.
  std::size_t slash = install_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : install_path.substr(0, slash);
  const std::string name = slash == std::string::npos ? install_path : install_path.substr(slash + 1);
  if (name.empty()) return Chyba{"cieľ inštalácie " + install_path + " nie je súbor"};

  auto failed = [&](const std::string& step, int error) {
    if (disk_full(error)) {
      return Chyba{"na disku v " + dir + " nie je miesto pre nový program (" + std::to_string(package.size()) + " B)"};
    }
    return Chyba{step + " (" + reason(error) + ")"};
  };

  TempFile temp;
  if (int e = temp.create(dir, name); e != 0) {
    if (e == EACCES || e == EPERM || e == EROFS) return failed("do priečinka " + dir + " sa nedá zapisovať", e);
    return failed("nový program sa nedá vytvoriť v " + dir, e);
  }
  if (int e = write_all(temp.fd(), package); e != 0) return failed("nový program sa nedá zapísať", e);
  if (::fchmod(temp.fd(), 0755) != 0) return failed("novému programu sa nedajú nastaviť práva", errno);
  // The data must be on the disk before the name points at it: after a crash the name
  // holds either the old program or the whole new one.
  if (::fsync(temp.fd()) != 0) return failed("nový program sa nedá uložiť na disk", errno);
  if (int e = temp.close(); e != 0) return failed("nový program sa nedá uložiť na disk", e);
  if (::rename(temp.path().c_str(), install_path.c_str()) != 0) {
    return failed("nový program sa nedá presunúť na " + install_path, errno);
  }
  temp.keep();

  // Makes the rename itself durable. Its failure is not reported: the new program is in
  // place for every process from now on, and the old one can no longer be put back.
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    (void)::fsync(d);
    ::close(d);
  }
  return std::monostate{};
}

}  // namespace updater
