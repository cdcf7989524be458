/*
 * Each interposed fdatasync and fsync goes through synchronizuj, which resolves the descriptor to
 * a path through its /proc/self/fd link. It then records the call with a snapshot of the file's
 * content, and either returns -1 with errno EIO when that path was marked by zlyhaj or passes the
 * call to the kernel. One mutex guards both the record and the failure list. Paths from tests pass
 * through rozlisena so they compare with the resolved link targets.
 */
#include "podpora/synchronizacia.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace testy::synchronizacia {
namespace {

std::mutex zamok;
std::vector<Volanie> zaznam;
std::vector<std::filesystem::path> zlyhania;

std::filesystem::path rozlisena(const std::filesystem::path& p) {
  std::error_code e;
  auto r = std::filesystem::weakly_canonical(p, e);
  return e ? p : r;
}

// Opens its own descriptor by path, so reading does not move the offset of the descriptor being
// synced; anything but a regular file gives nullopt.
std::optional<std::string> obsah_suboru(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat s {};
  std::optional<std::string> obsah;
  if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode)) {
    obsah.emplace();
    char blok[4096];
    for (ssize_t n; (n = ::read(fd, blok, sizeof blok)) > 0;)
      obsah->append(blok, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return obsah;
}

int synchronizuj(const char* funkcia, long volanie, int fd) {
  std::error_code e;
  // When the link cannot be read, the call is still recorded, with an empty path and no content,
  // and it can never be made to fail.
  const auto cesta = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), e);
  bool zlyha = false;
  {
    std::lock_guard z(zamok);
    zaznam.push_back({funkcia, cesta, e ? std::nullopt : obsah_suboru(cesta)});
    zlyha = !e && std::find(zlyhania.begin(), zlyhania.end(), cesta) != zlyhania.end();
  }
  if (zlyha) {
    errno = EIO;
    return -1;
  }
  // Goes straight to the system call: calling fsync or fdatasync by name would land back in these
  // replacements.
  return static_cast<int>(::syscall(volanie, fd));
}

}  // namespace

std::vector<Volanie> volania() {
  std::lock_guard z(zamok);
  return zaznam;
}

std::vector<Volanie> volania(const std::filesystem::path& cesta) {
  const auto hladana = rozlisena(cesta);
  std::vector<Volanie> vyber;
  for (auto& v : volania()) {
    if (v.cesta == hladana) vyber.push_back(v);
  }
  return vyber;
}

void vycisti() {
  std::lock_guard z(zamok);
  zaznam.clear();
  zlyhania.clear();
}

void zlyhaj(const std::filesystem::path& cesta) {
  const auto p = rozlisena(cesta);
  std::lock_guard z(zamok);
  zlyhania.push_back(p);
}

}  // namespace testy::synchronizacia

extern "C" int fdatasync(int fd) {
  return testy::synchronizacia::synchronizuj("fdatasync", SYS_fdatasync, fd);
}
extern "C" int fsync(int fd) { return testy::synchronizacia::synchronizuj("fsync", SYS_fsync, fd); }
