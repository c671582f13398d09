#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace testing_support {

// A comma as the decimal point and '.' grouping in threes, as many users' locales have, in the
// C++ global locale and, where such a locale is installed, in the C library's too (so that
// printf-style formatting sees it as well), for as long as this object lives.
class ScopedForeignLocale {
 public:
  ScopedForeignLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        cLocaleSet_ = true;
        break;
      }
    }
    previous_ = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  }
  ~ScopedForeignLocale() {
    std::locale::global(previous_);
    std::setlocale(LC_ALL, previousC_.c_str());
  }
  ScopedForeignLocale(const ScopedForeignLocale&) = delete;
  ScopedForeignLocale& operator=(const ScopedForeignLocale&) = delete;

  // False where no comma-decimal C locale is installed (Debian: locales, de_DE.UTF-8).
  bool cLocaleSet() const { return cLocaleSet_; }

 private:
  struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };

  std::string previousC_ = std::setlocale(LC_ALL, nullptr);
  std::locale previous_;
  bool cLocaleSet_ = false;
};

}  // namespace testing_support
