/*
 * Hashes the whole input in one OpenSSL call and spells the digest as hex text.
 */
#include "platform/base/Md5.h"

#include <openssl/evp.h>

#include "platform/base/Log.h"

std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest returns 1 on success only; `len` is used after this check.
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) != 1) {
    Log::Error("MD5 digest failed: the crypto library has no MD5");
    return {};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, so 0x3f becomes "3f".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xf]);
  }
  return out;
}
