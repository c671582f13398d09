#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace host {

// The SHA-256 digest of a whole file, as 64 lowercase hex digits: reports name the exact module
// they judged. False, with why in reason, when it cannot be read or digested.
[[nodiscard]] bool sha256OfFile(const std::filesystem::path& path, std::string& digest,
                                std::string& reason);

// A digest fed in pieces, made by the platform's own cryptography (OpenSSL's libcrypto on
// POSIX, CNG on Windows: Sha256Posix.cpp, Sha256Windows.cpp). One thread at a time.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the platform's digest could not be set up or fed; the digest is then lost.
  [[nodiscard]] bool add(const unsigned char* bytes, std::size_t size);
  // The digest of everything added; false when it could not be made. Called once.
  [[nodiscard]] bool finish(std::array<unsigned char, 32>& digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host
