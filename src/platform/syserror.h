#pragma once
// Stand-in for GetLastError/FormatMessageA: a per-thread last error code in the Windows numbering
// (mapped from errno, as Wine does), and the system's text for a code.

#include <cstdint>
#include <string>

namespace korvel::platform {

void SetLastSystemError(std::uint32_t code);
// Maps an errno value to the Windows code (ENOENT -> 2, EACCES -> 5, ...) and records it.
void SetLastSystemErrorFromErrno(int err);
std::uint32_t LastSystemError();
// The system's message text for a code, without trailing line breaks, blanks and dots.
std::string SystemErrorText(std::uint32_t code);

} // namespace korvel::platform
