#pragma once
// The encryption of protected web albums: every file is sealed with AES-256-GCM under a key
// derived from the album's password with PBKDF2-SHA-256, so that a browser can open it with
// WebCrypto alone. All of the cryptography is OpenSSL's.
#include <QByteArray>
#include <QString>

namespace vel {

// Iterations of PBKDF2 for web albums; the least we write.
constexpr int kWebKeyIterations = 600000;
constexpr int kWebSaltSize = 16;
constexpr int kWebNonceSize = 12;
constexpr int kWebTagSize = 16;

class TWebCipher {
 public:
  // Derives the key from password (its UTF-8 bytes) and salt. Throws EVelloriaError when
  // OpenSSL fails or the salt or iteration count is unfit.
  TWebCipher(const QString& password, const QByteArray& salt, int iterations);
  ~TWebCipher();
  TWebCipher(const TWebCipher&) = delete;
  TWebCipher& operator=(const TWebCipher&) = delete;

  // A fresh random salt (OpenSSL's generator).
  static QByteArray NewSalt();

  // nonce (12 random bytes) + ciphertext + tag (16 bytes). name is bound to the result as
  // additional data: a sealed file moved under another name no longer opens.
  QByteArray Seal(const QByteArray& plain, const QByteArray& name) const;
  // The plain bytes, or false when the tag does not match (wrong key, another name, damage).
  bool Open(const QByteArray& sealed, const QByteArray& name, QByteArray& plain) const;

 private:
  unsigned char key_[32];
};

}  // namespace vel
