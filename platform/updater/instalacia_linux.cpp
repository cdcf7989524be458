#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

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

// The directory and the name of a path; a path without "/" is relative to the working
// directory.
struct Place {
  std::string dir;
  std::string name;
};
Place place_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The new program's name until the rename: "." + name + ".novy-" + 8 hexadecimal digits.
constexpr std::string_view temp_infix = ".novy-";
constexpr std::size_t temp_suffix_length = 8;

bool is_temp_name(std::string_view entry, std::string_view program_name) {
  if (entry.size() != 1 + program_name.size() + temp_infix.size() + temp_suffix_length) return false;
  if (entry[0] != '.' || entry.substr(1, program_name.size()) != program_name) return false;
  entry.remove_prefix(1 + program_name.size());
  if (!entry.starts_with(temp_infix)) return false;
  entry.remove_prefix(temp_infix.size());
  for (char c : entry) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

FileId id_of(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The package whose dpkg file list names `file` (by a path of the same name that is the
// same file: merged /usr and other links in between do not hide it), or nothing.
std::optional<std::string> owning_package(const std::string& lists, const std::string& name, FileId file) {
  std::error_code e;
  std::filesystem::directory_iterator it(lists, e);
  if (e) return std::nullopt;
  const std::string needle = "/" + name + "\n";
  for (const auto& entry : it) {
    const std::string list = entry.path().filename().string();
    if (!list.ends_with(".list")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text += '\n';  // the last line may have no line feed
    // Each line that ends in "/" + name: from the line feed before it to the one after.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      const std::size_t previous = text.rfind('\n', at);
      const std::size_t begin = previous == std::string::npos ? 0 : previous + 1;
      const std::size_t end = at + needle.size() - 1;
      const std::string line = text.substr(begin, end - begin);
      struct stat st {};
      if (::stat(line.c_str(), &st) != 0 || id_of(st) != file) continue;
      // "tarvel-rivivod.list", or "tarvel-rivivod:amd64.list" for a multi-arch package.
      std::string package = list.substr(0, list.size() - 5);
      if (std::size_t colon = package.find(':'); colon != std::string::npos) package.resize(colon);
      return package;
    }
  }
  return std::nullopt;
}

// The main program as the dynamic linker loaded it: its interpreter (empty for a static
// program) and an address inside its first loaded segment.
struct MainObject {
  std::string interpreter;
  std::uintptr_t address = 0;
};

int first_object(dl_phdr_info* info, std::size_t, void* data) {
  auto& main = *static_cast<MainObject*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    const std::uintptr_t at = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_INTERP) main.interpreter = reinterpret_cast<const char*>(at);
    if (ph.p_type == PT_LOAD && main.address == 0) main.address = at;
  }
  return 1;  // the first object is the main program; the rest do not matter
}

// The path of the file mapped at `address`, from /proc/self/maps; "" when not found.
std::string mapped_file(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long begin = 0, end = 0;
    int path_at = -1;
    if (std::sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &begin, &end, &path_at) < 2 || path_at < 0) continue;
    if (address < begin || address >= end) continue;
    return line.substr(static_cast<std::size_t>(path_at));
  }
  return {};
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && id_of(sa) == id_of(sb);
}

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
  // Locked while it is written: clean_up_install() leaves a locked file alone, and the
  // lock goes with the process that held it.
  int create(const std::string& dir, const std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      char suffix[temp_suffix_length + 1];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      std::string path = dir + "/." + name + std::string(temp_infix) + suffix;
      // Not executable for anyone until complete; fchmod gives 0755 before the rename.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ >= 0) {
        path_ = std::move(path);
        (void)::flock(fd_, LOCK_EX | LOCK_NB);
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

tarvel::Vysledok<std::monostate> check_install_target(const ProgramFile& program,
                                                      const std::string& package_lists) {
  const std::string& path = program.path;
  if (path.empty()) return Chyba{"nie je známe, kam inštalovať"};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Chyba{"program " + path + " neexistuje"};
    return Chyba{"program " + path + " sa nedá nájsť (" + reason(errno) + ")"};
  }
  if (!S_ISREG(st.st_mode)) return Chyba{"cieľ inštalácie " + path + " nie je obyčajný súbor"};
  if (id_of(st) != program.id) {
    return Chyba{"súbor " + path + " už nie je spustený program (od spustenia ho niečo nahradilo)"};
  }
  const Place p = place_of(path);
  // The effective ids decide, as they do for the rename; a read-only file system says so.
  if (::faccessat(AT_FDCWD, p.dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Chyba{"do priečinka " + p.dir + " sa nedá zapisovať (" + reason(errno) + ")"};
  }
  if (auto package = owning_package(package_lists, p.name, id_of(st))) {
    return Chyba{"program je z balíka " + *package + " a aktualizuje ho apt (sudo apt update && sudo apt upgrade)"};
  }
  return std::monostate{};
}

tarvel::Vysledok<std::monostate> install_package(std::span<const std::uint8_t> package,
                                                 const std::string& install_path, const InstallStep& on_step) {
  if (install_path.empty()) return Chyba{"nie je známe, kam inštalovať"};
  if (auto ok = check_executable(package); !ok) return ok;

  const auto [dir, name] = place_of(install_path);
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
  const std::size_t half = package.size() / 2;
  if (int e = write_all(temp.fd(), package.first(half)); e != 0) return failed("nový program sa nedá zapísať", e);
  if (on_step) on_step("zapis");
  if (int e = write_all(temp.fd(), package.subspan(half)); e != 0) return failed("nový program sa nedá zapísať", e);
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
  if (on_step) on_step("premenovanie");
  return std::monostate{};
}

void clean_up_install(const std::string& program_path) {
  if (program_path.empty()) return;
  const auto [dir, name] = place_of(program_path);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int dir_fd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (!is_temp_name(e->d_name, name)) continue;
    const int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat open_st {}, named_st {};
    // Only a file no installation holds any more, and only while the name still is it.
    if (::fstat(fd, &open_st) == 0 && S_ISREG(open_st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, e->d_name, &named_st, AT_SYMLINK_NOFOLLOW) == 0 && id_of(open_st) == id_of(named_st)) {
      (void)::unlinkat(dir_fd, e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(d);
}

tarvel::Vysledok<ProgramFile> program_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Chyba{"program " + path + " sa nedá nájsť (" + reason(errno) + ")"};
  return ProgramFile{path, id_of(st)};
}

tarvel::Vysledok<ProgramFile> this_program() {
  std::error_code e;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", e).string();
  if (e) return Chyba{"/proc/self/exe sa nedá prečítať"};
  // Started as "ld-linux-x86-64.so.2 ./tarvel-rivivod", the process image is the loader's:
  // /proc/self/exe names the loader, and the program is one of its mappings.
  MainObject main;
  (void)::dl_iterate_phdr(first_object, &main);
  if (!main.interpreter.empty() && same_file(exe, main.interpreter)) {
    const std::string mapped = mapped_file(main.address);
    if (mapped.empty() || !mapped.starts_with("/")) return Chyba{"súbor programu sa nedá zistiť"};
    return program_file(mapped);
  }
  return program_file(exe);
}

}  // namespace updater
