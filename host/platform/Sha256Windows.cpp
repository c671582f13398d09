/*
 * Keeps CNG's algorithm provider and hash object in State and frees whichever was opened; good
 * turns false on the first failed call and stays so.
 */
#include "common/WindowsApi.h"

#include <bcrypt.h>

#include "platform/Sha256.h"

namespace host {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Members initialize in declaration order; a failed open leaves hash null, which the destructor
  // then skips.
  bool good = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
              BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
  ~State() {
    if (hash != nullptr) {
      BCryptDestroyHash(hash);
    }
    if (algorithm != nullptr) {
      BCryptCloseAlgorithmProvider(algorithm, 0);
    }
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

bool Sha256::add(const unsigned char* bytes, std::size_t size) {
  // CNG takes a 32-bit length: larger pieces go in parts.
  while (state_->good && size > 0) {
    // Pieces of at most 2^30 bytes: a 3 GiB buffer goes in as three calls.
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    state_->good = BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0) >= 0;
    bytes += piece;
    size -= piece;
  }
  return state_->good;
}

bool Sha256::finish(std::array<unsigned char, 32>& digest) {
  return state_->good &&
         BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
}

}  // namespace host
