#pragma once
// Why a write failed, in the system's words ("No space left on device", "File too large").
#include <QString>

class QFileDevice;

namespace vel {

// The cause of a failed write to file. Qt takes a write that stopped part way (a disk that
// filled up during it) as short but not failed, and then has no cause to tell ("Unknown
// error"); so error, the errno cleared before the write and read right after it, comes
// first, then the file's own error.
QString WriteFailureText(const QFileDevice& file, int error);

}  // namespace vel
