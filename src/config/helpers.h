#pragma once
// Small stateless helpers every subsystem uses. Positions count from 1; 0 means none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The application title; caption of the fallback box and of the app-wide error box.
inline constexpr char kApplicationTitle[] = "FTP-Klient for Vyl-Tavo";

// Task-modal box with one OK button; never passes an error on.
void ShowMessageBox(const std::string& caption, const std::string& text);
// Shows the calling thread's last system error ("Systemfeil <code>"); nothing when it is 0.
void ShowSystemError(void* owner = nullptr);

// Texts of any length are read whole (no cut at 255 characters).
std::int32_t DigitsToInt(std::string_view text);
std::string SplitAtChar(char c, std::string& rest);
// "/" ends the walk like "\\" (host and FTP paths); names past 255 characters are read whole.
std::size_t ExtPos(std::string_view fileName);
std::string ChangeExtIf(bool force, std::string_view fromExt, std::string_view toExt,
                        std::string_view fileName);
std::string JoinFtpPath(std::string_view dir, std::string_view name);

// The store's integer syntax: optional leading blanks, optional sign, decimal digits or hex
// digits after "$", "X" or "0X" (either case), nothing after the digits, 32-bit signed range.
std::optional<std::int32_t> ParseIntSyntax(std::string_view text);

} // namespace korvel
