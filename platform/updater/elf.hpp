#pragma once
// Whether a package is a Linux executable for a given machine: read from the ELF header
// and program headers only, with every offset checked against the package's length.
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "zaklad/vysledok.hpp"

namespace updater {

// e_machine of the architecture this program was built for (EM_X86_64 on x86-64).
std::uint16_t this_machine();

// "x86-64", "AArch64", ... or "stroj č. N" for the rest.
std::string machine_name(std::uint16_t machine);

// Any thread. A 64-bit little-endian ELF for `machine`, for Linux (or generic System V),
// that the kernel runs as a program: ET_EXEC, or ET_DYN with an interpreter or the PIE
// flag (a shared library is refused). Slovak descriptions: another architecture names
// both, "balík je pre inú architektúru (AArch64), tento počítač je x86-64".
tarvel::Vysledok<std::monostate> check_executable(std::span<const std::uint8_t> package,
                                                  std::uint16_t machine = this_machine());

}  // namespace updater
