/*
 * Picks the words for a failed write: the errno passed in, else the file's own error, else a fixed
 * sentence.
 */
#include "platform/file_errors.h"

#include <cstring>

#include <QFileDevice>

namespace vel {

QString WriteFailureText(const QFileDevice& file, int error) {
  if (error != 0) return QString::fromLocal8Bit(std::strerror(error));
  if (file.error() != QFileDevice::NoError) return file.errorString();
  return QStringLiteral("the data could not be written");
}

}  // namespace vel
