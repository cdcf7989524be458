#pragma once
// Shared by the settings tests: a scratch directory, environment overrides that undo
// themselves, and whole-file reads and writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tarvel::testy {

class DocasnyPriecinok {
 public:
  DocasnyPriecinok() {
    std::string vzor = (std::filesystem::temp_directory_path() / "nastavenia-XXXXXX").string();
    if (::mkdtemp(vzor.data()) == nullptr) throw std::runtime_error("mkdtemp zlyhal");
    cesta_ = vzor;
  }
  ~DocasnyPriecinok() {
    std::error_code e;
    // A test may have left a directory without write permission behind.
    std::filesystem::permissions(cesta_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, e);
    std::filesystem::remove_all(cesta_, e);
  }
  DocasnyPriecinok(const DocasnyPriecinok&) = delete;
  DocasnyPriecinok& operator=(const DocasnyPriecinok&) = delete;

  const std::filesystem::path& cesta() const { return cesta_; }

 private:
  std::filesystem::path cesta_;
};

// Sets (or with nullopt removes) an environment variable for the life of the object.
class Prostredie {
 public:
  Prostredie(std::string meno, std::optional<std::string> hodnota) : meno_(std::move(meno)) {
    if (const char* p = std::getenv(meno_.c_str())) povodna_ = p;
    if (hodnota) {
      ::setenv(meno_.c_str(), hodnota->c_str(), 1);
    } else {
      ::unsetenv(meno_.c_str());
    }
  }
  ~Prostredie() {
    if (povodna_) {
      ::setenv(meno_.c_str(), povodna_->c_str(), 1);
    } else {
      ::unsetenv(meno_.c_str());
    }
  }
  Prostredie(const Prostredie&) = delete;
  Prostredie& operator=(const Prostredie&) = delete;

 private:
  std::string meno_;
  std::optional<std::string> povodna_;
};

// nullopt when there is no regular file at `p`.
inline std::optional<std::string> obsah(const std::filesystem::path& p) {
  std::error_code e;
  if (!std::filesystem::is_regular_file(p, e)) return std::nullopt;
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void zapis(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  ASSERT_TRUE(f.good()) << p;
}

}  // namespace tarvel::testy
