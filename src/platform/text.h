#pragma once
// The text model: every text inside the program is a Windows-1252 byte string. Unicode exists
// only at the widgets and the host file system, converted here and nowhere else.

#include <QString>
#include <string>
#include <string_view>

namespace korvel {

// Upper-cases by the Windows-1252 table: a-z and the accented letters (à-þ except ÷), š, œ, ž, ÿ.
std::string UpperText(std::string_view text);

// Windows-1252 bytes to Unicode and back. A character that Windows-1252 cannot hold becomes '?'.
QString ToUnicode(std::string_view cp1252);
std::string FromUnicode(const QString& text);

} // namespace korvel
