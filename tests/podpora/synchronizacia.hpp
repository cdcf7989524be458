#pragma once
// The test binary's own fdatasync and fsync (synchronizacia.cpp, linked into the binary,
// takes the place of the C library's for all of its code): every call is recorded with
// the file it synced and what that file held at that moment, and a test can make the
// calls for one path fail as a disk would (EIO). Without a failure asked for, the calls
// go on to the kernel.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testy::synchronizacia {

struct Volanie {
  std::string funkcia;  // "fdatasync" or "fsync"
  std::filesystem::path cesta;
  // The file's whole content when it was synced; nothing for a directory.
  std::optional<std::string> obsah;
};

// Any thread. The calls so far, in order.
std::vector<Volanie> volania();
// Only the calls for this path (compared after resolving links).
std::vector<Volanie> volania(const std::filesystem::path& cesta);
// Forgets the calls and the failures.
void vycisti();
// Every later sync of this path fails with EIO without reaching the kernel.
void zlyhaj(const std::filesystem::path& cesta);

}  // namespace testy::synchronizacia
