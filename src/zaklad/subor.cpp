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
  Popisovac fd(::open(cesta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, prava));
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
  return fd.zavri();
}

}  // namespace tarvel::zaklad
