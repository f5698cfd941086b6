/*
 * Turns an errno value into fixed wording through a single switch, so the text depends on neither
 * the locale nor the system's own messages. error_kind_text passes it the value of generic and
 * system error codes.
 */
#include "util/io_error.h"

#include <cerrno>

namespace quarn::util {

std::string io_error_kind(int err) {
  switch (err) {
    case ENOENT: return "entity not found";
    case EACCES:
    // Both refusals share one text, so a caller cannot tell a missing access right from a
    // forbidden operation by the wording.
    case EPERM: return "permission denied";
    case ECONNREFUSED: return "connection refused";
    case ECONNRESET: return "connection reset";
    case ECONNABORTED: return "connection aborted";
    case ENOTCONN: return "not connected";
    case EADDRINUSE: return "address in use";
    case EADDRNOTAVAIL: return "address not available";
    case ENETDOWN: return "network down";
    case ENETUNREACH: return "network unreachable";
    case EHOSTUNREACH: return "host unreachable";
    case EPIPE: return "broken pipe";
    case EEXIST: return "entity already exists";
    // EWOULDBLOCK has the same value on Linux, where a second label for it would be a duplicate
    // case and fail to compile.
    case EAGAIN: return "operation would block";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case ENOTEMPTY: return "directory not empty";
    case EROFS: return "read-only filesystem or storage medium";
    case ELOOP: return "filesystem loop or indirection limit (e.g. symlink loop)";
    case ESTALE: return "stale network file handle";
    case EINVAL: return "invalid input parameter";
    case ETIMEDOUT: return "timed out";
    case ENOSPC: return "no storage space";
    case ESPIPE: return "seek on unseekable file";
    case EFBIG: return "file too large";
    case EBUSY: return "resource busy";
    case ETXTBSY: return "executable file busy";
    case EDEADLK: return "deadlock";
    case EXDEV: return "cross-device link or rename";
    case EMLINK: return "too many links";
    case ENAMETOOLONG: return "invalid filename";
    case EDQUOT: return "filesystem quota exceeded";
    case EIO: return "input/output error";
    case E2BIG: return "argument list too long";
    case EINTR: return "operation interrupted";
    case ENOSYS: return "unsupported";
    case ENOMEM: return "out of memory";
    // Catches every value without a label, including 0, so the result is never empty even when
    // errno was not set.
    default: return "uncategorized error";
  }
}

}  // namespace quarn::util
