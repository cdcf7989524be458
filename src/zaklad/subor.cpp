#include "zaklad/subor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

namespace tarvel::zaklad {
namespace {

// Owns a file descriptor.
class Popisovac {
 public:
  explicit Popisovac(int fd) : fd_(fd) {}
  Popisovac(Popisovac&& iny) noexcept : fd_(std::exchange(iny.fd_, -1)) {}
  Popisovac(const Popisovac&) = delete;
  Popisovac& operator=(const Popisovac&) = delete;
  ~Popisovac() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  bool zavri() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Opens the file to be written over whole, as open(O_CREAT | O_TRUNC) would; `novy` says
// whether it may have been created just now.
Popisovac otvor_na_zapis(const std::filesystem::path& cesta, mode_t prava, bool& novy) {
  Popisovac fd(::open(cesta.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  novy = !fd && errno == ENOENT;
  if (!novy) return fd;
  return Popisovac(::open(cesta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, prava));
}

// fdatasync or fsync, again when a signal interrupted it.
bool synchronizuj(int fd, int (*volanie)(int)) {
  while (volanie(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> precitaj_subor(const std::filesystem::path& cesta) {
  Popisovac fd(::open(cesta.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string obsah;
  std::array<char, 4096> blok;
  for (;;) {
    const ssize_t n = ::read(fd.get(), blok.data(), blok.size());
    if (n == 0) return obsah;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    obsah.append(blok.data(), static_cast<std::size_t>(n));
  }
}

bool zapis_subor(const std::filesystem::path& cesta, std::string_view obsah, mode_t prava,
                 bool vynut_prava) {
  bool novy = false;
  Popisovac fd = otvor_na_zapis(cesta, prava, novy);
  if (!fd) return false;
  if (vynut_prava) (void)::fchmod(fd.get(), prava);
  while (!obsah.empty()) {
    const ssize_t n = ::write(fd.get(), obsah.data(), obsah.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    obsah.remove_prefix(static_cast<std::size_t>(n));
  }
  // Until then the text is only in the page cache, and after a power cut the truncated
  // file could come back empty. Whoever waits for this call takes the text as kept.
  if (!synchronizuj(fd.get(), ::fdatasync)) return false;
  if (!fd.zavri()) return false;
  // A file created just now exists after a power cut only once its directory entry is
  // on the disk too.
  if (novy) {
    const std::filesystem::path rodic = cesta.has_parent_path() ? cesta.parent_path() : ".";
    Popisovac priecinok(::open(rodic.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!priecinok || !synchronizuj(priecinok.get(), ::fsync)) return false;
  }
  return true;
}

}  // namespace tarvel::zaklad
