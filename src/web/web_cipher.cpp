/*
 * Seals and opens album files with AES-256-GCM under a 32-byte key that the constructor derives
 * once with PBKDF2-HMAC-SHA-256 and the destructor wipes. Each Seal and Open call builds its own
 * OpenSSL cipher context, held by a unique_ptr so that it is freed on every path, throws included.
 * Seal lays out nonce, ciphertext and tag in one buffer, and Open reads that layout back. Both
 * calls feed name in as additional authenticated data, so a file opens only under the name it was
 * sealed with.
 */
#include "web/web_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "gfx/error.h"

namespace vel {

namespace {

struct TCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using TCtx = std::unique_ptr<EVP_CIPHER_CTX, TCtxFree>;

// Throws instead of returning null, so callers never test the context.
TCtx NewContext() {
  TCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw EVelloriaError("Unable to encrypt: OpenSSL has no cipher context");
  return ctx;
}

// OpenSSL takes unsigned char pointers; these views reinterpret the QByteArray's storage in place.
// The non-const overload goes through data(), which detaches a shared array before it is written.
auto Bytes(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }
auto Bytes(QByteArray& a) { return reinterpret_cast<unsigned char*>(a.data()); }

}  // namespace

// The salt must be at least kWebSaltSize bytes; a longer salt is used whole.
TWebCipher::TWebCipher(const QString& password, const QByteArray& salt, int iterations) {
  if (salt.size() < kWebSaltSize || iterations < 1)
    throw EVelloriaError("Unable to derive the album key: unfit salt or iteration count");
  const QByteArray utf8 = password.toUtf8();
  if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), Bytes(salt), int(salt.size()),
                        iterations, EVP_sha256(), int(sizeof key_), key_) != 1)
    throw EVelloriaError("Unable to derive the album key");
}

// OPENSSL_cleanse overwrites the key in a way the compiler may not drop as a dead store.
TWebCipher::~TWebCipher() { OPENSSL_cleanse(key_, sizeof key_); }

QByteArray TWebCipher::NewSalt() {
  QByteArray salt(kWebSaltSize, '\0');
  if (RAND_bytes(Bytes(salt), int(salt.size())) != 1)
    throw EVelloriaError("Unable to encrypt: no random numbers");
  return salt;
}

QByteArray TWebCipher::Seal(const QByteArray& plain, const QByteArray& name) const {
  // One allocation holds the whole result: a 1000-byte plain gives 12 + 1000 + 16 = 1028 bytes.
  QByteArray out(kWebNonceSize + plain.size() + kWebTagSize, '\0');
  unsigned char* nonce = Bytes(out);
  if (RAND_bytes(nonce, kWebNonceSize) != 1)
    throw EVelloriaError("Unable to encrypt: no random numbers");
  TCtx ctx = NewContext();
  int len = 0;
  unsigned char* body = nonce + kWebNonceSize;
  // GCM needs the cipher first, then the nonce length, then key and nonce. The update with a null
  // output passes name as additional data, which must come before any plaintext.
  bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kWebNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_, nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(name), int(name.size())) == 1;
  // In pieces below 2 GiB: EVP counts in int.
  qsizetype done = 0;
  // An empty plain skips the loop, and the tag still covers name. GCM outputs as many bytes as it
  // takes in, so len moves done on by exactly piece.
  while (ok && done < plain.size()) {
    const int piece = int(std::min<qsizetype>(plain.size() - done, qsizetype(1) << 30));
    ok = EVP_EncryptUpdate(ctx.get(), body + done, &len, Bytes(plain) + done, piece) == 1;
    done += len;
  }
  // For GCM, Final adds no bytes. The tag is then written into the last kWebTagSize bytes, right
  // after the ciphertext.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), body + done, &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kWebTagSize, body + plain.size()) == 1;
  if (!ok) throw EVelloriaError("Unable to encrypt a file of the web album");
  return out;
}

bool TWebCipher::Open(const QByteArray& sealed, const QByteArray& name, QByteArray& plain) const {
  plain.clear();
  // Input too short to hold a nonce and a tag is treated like a tag that does not match.
  if (sealed.size() < kWebNonceSize + kWebTagSize) return false;
  const qsizetype size = sealed.size() - kWebNonceSize - kWebTagSize;
  QByteArray out(size, '\0');
  const unsigned char* nonce = Bytes(sealed);
  const unsigned char* body = nonce + kWebNonceSize;
  QByteArray tag = sealed.right(kWebTagSize);
  TCtx ctx = NewContext();
  int len = 0;
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kWebNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_, nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(name), int(name.size())) == 1;
  qsizetype done = 0;
  while (ok && done < size) {
    const int piece = int(std::min<qsizetype>(size - done, qsizetype(1) << 30));
    ok = EVP_DecryptUpdate(ctx.get(), Bytes(out) + done, &len, body + done, piece) == 1;
    done += len;
  }
  // The expected tag has to be set before Final, where GCM compares it. On a mismatch Final fails,
  // and the decrypted bytes in out are dropped.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kWebTagSize, Bytes(tag)) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), Bytes(out) + done, &len) == 1;
  if (!ok) return false;
  // plain receives bytes only here; every failing path leaves it cleared.
  plain = std::move(out);
  return true;
}

}  // namespace vel
