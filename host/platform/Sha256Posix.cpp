/*
 * Keeps OpenSSL's digest context in State; a failure at setup or any update clears good, and every
 * later call then fails.
 */
#include <openssl/evp.h>

#include "platform/Sha256.h"

namespace host {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Reads context, so context must stay declared first and be made before this line runs.
  bool good = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

bool Sha256::add(const unsigned char* bytes, std::size_t size) {
  state_->good = state_->good && EVP_DigestUpdate(state_->context, bytes, size) == 1;
  return state_->good;
}

bool Sha256::finish(std::array<unsigned char, 32>& digest) {
  unsigned int length = 0;
  return state_->good && EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 &&
         length == digest.size();
}

}  // namespace host
