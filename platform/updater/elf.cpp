#include "updater/elf.hpp"

#include <elf.h>

#include <cstring>

namespace updater {
namespace {

using tarvel::Chyba;

// Reads a T at `offset` when it lies wholly inside the data; the package's bytes have no
// alignment to rely on.
template <class T>
bool read_at(std::span<const std::uint8_t> data, std::uint64_t offset, T& out) {
  if (offset > data.size() || data.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, data.data() + offset, sizeof(T));
  return true;
}

// ET_DYN without an interpreter is a program only when it says so itself (static PIE).
bool has_pie_flag(std::span<const std::uint8_t> data, const Elf64_Phdr& dynamic) {
  if (dynamic.p_offset > data.size() || data.size() - dynamic.p_offset < dynamic.p_filesz) return false;
  for (std::uint64_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
       at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn d;
    if (!read_at(data, at, d) || d.d_tag == DT_NULL) return false;
    if (d.d_tag == DT_FLAGS_1 && (d.d_un.d_val & DF_1_PIE) != 0) return true;
  }
  return false;
}

}  // namespace

std::uint16_t this_machine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
  return EM_RISCV;
#else
#error "this_machine: unknown architecture"
#endif
}

std::string machine_name(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "AArch64";
    case EM_386: return "i386";
    case EM_ARM: return "ARM32";
    case EM_RISCV: return "RISC-V";
    case EM_PPC64: return "PowerPC 64";
    case EM_S390: return "s390";
    default: return "stroj č. " + std::to_string(machine);
  }
}

tarvel::Vysledok<std::monostate> check_executable(std::span<const std::uint8_t> package,
                                                  std::uint16_t machine) {
  if (package.size() < SELFMAG || std::memcmp(package.data(), ELFMAG, SELFMAG) != 0) {
    return Chyba{"balík nie je program pre Linux (chýba hlavička ELF)"};
  }
  if (package.size() < EI_NIDENT + 4) return Chyba{"balík je poškodený (skrátená hlavička ELF)"};
  const std::uint8_t cls = package[EI_CLASS];
  const std::uint8_t order = package[EI_DATA];
  // e_machine lies at the same offset in both classes; read in the file's byte order so
  // that a package for another machine is named as such, whatever its word size.
  const std::uint16_t its_machine =
      order == ELFDATA2MSB ? static_cast<std::uint16_t>(package[18] << 8 | package[19])
                           : static_cast<std::uint16_t>(package[19] << 8 | package[18]);
  if (its_machine != machine) {
    return Chyba{"balík je pre inú architektúru (" + machine_name(its_machine) + "), tento počítač je " +
                 machine_name(machine)};
  }
  if (cls != ELFCLASS64) return Chyba{"balík je 32-bitový program"};
  if (order != ELFDATA2LSB) return Chyba{"balík má iné poradie bajtov, než tento počítač"};
  if (package[EI_OSABI] != ELFOSABI_SYSV && package[EI_OSABI] != ELFOSABI_GNU) {
    return Chyba{"balík nie je program pre Linux (ABI č. " + std::to_string(package[EI_OSABI]) + ")"};
  }

  Elf64_Ehdr h;
  if (!read_at(package, 0, h)) return Chyba{"balík je poškodený (skrátená hlavička ELF)"};
  if (h.e_ident[EI_VERSION] != EV_CURRENT || h.e_version != EV_CURRENT) {
    return Chyba{"balík je poškodený (neznáma verzia ELF)"};
  }
  if (h.e_type != ET_EXEC && h.e_type != ET_DYN) return Chyba{"balík nie je spustiteľný program"};
  if (h.e_phnum == 0 || h.e_phentsize != sizeof(Elf64_Phdr)) {
    return Chyba{"balík je poškodený (chýbajú segmenty programu)"};
  }

  // At most 65535 entries of 56 bytes: the table's size cannot overflow, its offset is
  // checked before anything is added to it.
  const std::uint64_t table = std::uint64_t{h.e_phnum} * sizeof(Elf64_Phdr);
  if (h.e_phoff > package.size() || package.size() - h.e_phoff < table) {
    return Chyba{"balík je poškodený (segmenty mimo súboru)"};
  }
  bool interpreter = false;
  bool pie = false;
  for (std::uint16_t i = 0; i < h.e_phnum; ++i) {
    Elf64_Phdr p;
    (void)read_at(package, h.e_phoff + std::uint64_t{i} * sizeof(Elf64_Phdr), p);
    if (p.p_type == PT_INTERP) interpreter = true;
    if (p.p_type == PT_DYNAMIC) pie = has_pie_flag(package, p);
  }
  if (h.e_type == ET_DYN && !interpreter && !pie) return Chyba{"balík je knižnica, nie spustiteľný program"};
  return std::monostate{};
}

}  // namespace updater
