/*
 * Computes the SHA-384 digest of a byte string with OpenSSL's one-shot EVP_Digest, and throws
 * std::runtime_error when OpenSSL reports a failure.
 */
#include "sql/sha384.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace stillwren::sql {

std::string sha384(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha384(), nullptr) != 1) {
    throw std::runtime_error("SHA-384 digest failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace stillwren::sql
