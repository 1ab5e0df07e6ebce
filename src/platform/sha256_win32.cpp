// SHA-256 through the system's cryptography (BCrypt); the Windows side of support/sha256.h.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/sha256.h"

namespace kinst {

// Besides the provider and hash handles, keeps the buffer BCrypt uses as the hash object's memory,
// which must stay alive as long as the hash handle.
struct Sha256::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (BCryptOpenAlgorithmProvider(&state_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    throw std::runtime_error("SHA-256 is not available");
  }
  DWORD object_size = 0;
  ULONG got = 0;
  // Asks the provider how many bytes a hash object needs, so the buffer can be sized before the
  // hash is created in it.
  BCryptGetProperty(state_->alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size), sizeof object_size,
                    &got, 0);
  state_->object.resize(object_size);
  if (BCryptCreateHash(state_->alg, &state_->hash, state_->object.data(), object_size, nullptr, 0, 0) != 0) {
    // The provider is closed here because a constructor that throws never reaches the destructor.
    BCryptCloseAlgorithmProvider(state_->alg, 0);
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() {
  if (state_->hash) BCryptDestroyHash(state_->hash);
  if (state_->alg) BCryptCloseAlgorithmProvider(state_->alg, 0);
}

void Sha256::update(std::span<const std::byte> data) {
  // BCryptHashData takes at most 4 GiB per call.
  while (!data.empty()) {
    // Pieces of at most 1 GiB keep each size within ULONG: a 3 GiB span is hashed in three calls.
    ULONG piece = static_cast<ULONG>(std::min<std::size_t>(data.size(), 1u << 30));
    BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(data.data())), piece, 0);
    data = data.subspan(piece);
  }
}

std::string Sha256::finish_hex() {
  // SHA-256 digests are 32 bytes, so the result is always 64 hex digits.
  UCHAR digest[32];
  BCryptFinishHash(state_->hash, digest, sizeof digest, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (UCHAR b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0f]);
  }
  return out;
}

}  // namespace kinst
