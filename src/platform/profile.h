#pragma once
// Stand-in for the Windows profile functions (GetPrivateProfileStringA,
// WritePrivateProfileStringA): ini files of Windows-1252 bytes, read and written without
// conversion.
//
// Syntax: "[name]" begins a section (name up to the first "]", blanks trimmed); "key=value" inside
// a section sets a key (key and value trimmed; one pair of matching quotes around the value is
// dropped on reading). Names match by the Windows-1252 case rules. Lines starting with ";" are
// comments; blank lines, comments and lines without "=" are kept but never match. When a section
// or a key occurs twice, the first occurrence counts, for reads and writes alike. Line ends may be
// CRLF or LF, the last line may lack one, and a UTF-8 byte-order mark at the start is skipped.
//
// Writes replace the file all-or-nothing (a new file beside it, renamed over it), keep every line
// they do not change byte for byte, and are serialized within the process.

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

// A value is read to at most this many characters (the 4096-byte buffer with its zero).
inline constexpr std::size_t kProfileValueMax = 4095;
// Files beyond this size are read up to it and never written.
inline constexpr qint64 kProfileFileMax = 16 * 1024 * 1024;

// Operations on the text of an ini file, for the file functions below.
std::optional<std::string> FindProfileValue(std::string_view content, std::string_view section,
                                            std::string_view key);
bool HasProfileSection(std::string_view content, std::string_view section);
// The content with the key set (in place when present; otherwise the key, and the section when
// missing, added). A new line gets the file's own line end, CRLF when it has none.
std::string SetProfileValue(std::string_view content, std::string_view section,
                            std::string_view key, std::string_view value);
// The content with an empty section added when it is missing.
std::string AddProfileSection(std::string_view content, std::string_view section);
// Whether the names and the value can be written without changing the file's structure: no line
// breaks or zero bytes anywhere, no "]" in the section, no "=" in the key, and a key that does
// not begin with "[" or ";".
bool IsWritableProfileEntry(std::string_view section, std::string_view key, std::string_view value);

// The value of the key in the section of the file at hostPath, cut to kProfileValueMax; the
// default when the file, the section or the key is missing. A key present with an empty value
// reads as the empty text.
std::string ReadProfileString(const QString& hostPath, std::string_view section,
                              std::string_view key, std::string_view def);
// Sets the key, creating file, section and key as needed. False when it was not written (a
// read-only file, a missing directory, a full disk, an entry IsWritableProfileEntry refuses);
// the file is then as it was.
bool WriteProfileString(const QString& hostPath, std::string_view section, std::string_view key,
                        std::string_view value);
bool ProfileHasSection(const QString& hostPath, std::string_view section);
// Adds an empty section (creating the file) when it is missing; true when the section exists after.
bool EnsureProfileSection(const QString& hostPath, std::string_view section);
// Whether the file may be written: writable for this process and not marked read-only (no write
// permission bit at all, as Wine shows the read-only attribute; this holds for root as well).
bool IsProfileWritable(const QString& hostPath);

} // namespace korvel::platform
