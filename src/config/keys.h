#pragma once
// Every section, key and default of the two ini files, in one place. Readers name a setting from
// here and never spell a key themselves. Numbered names (a line number appended in decimal without
// leading zeros) come from the builders at the end.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::keys {

struct TextSetting {
    std::string_view section;
    std::string_view key;
    std::string_view def;
};

struct BoolSetting {
    std::string_view section;
    std::string_view key;
    bool def;
};

struct IntSetting {
    std::string_view section;
    std::string_view key;
    std::int32_t def;
};

// word + n: ("Katalog", 3) -> "Katalog3".
std::string Numbered(std::string_view word, int n);

// A key of a numbered line: section [section], key word + N.
struct LineKey {
    std::string_view section;
    std::string_view word;
    std::string Key(int line) const { return Numbered(word, line); }
};

// A numbered section: word + N (the name memory sections).
struct LineSection {
    std::string_view word;
    std::string Section(int line) const { return Numbered(word, line); }
};

// ---- Where the files are -------------------------------------------------------------------

inline constexpr std::string_view kRegistryKey = "Software\\Tavo";
// Registry value read when the one named after the executable is empty.
inline constexpr std::string_view kRegistryIniValue = "INI-Fil";
inline constexpr std::string_view kSharedIniDefault = "C:\\Tavo\\Tavo.ini";
inline constexpr std::string_view kSharedIniName = "Tavo.ini";
inline constexpr std::string_view kLocalIniName = "Varnex.ini";

// ---- Sections -------------------------------------------------------------------------------

inline constexpr std::string_view kProgram = "Program";
inline constexpr std::string_view kFTPServer = "FTPServer";
inline constexpr std::string_view kFTPClient = "FTPClient";
inline constexpr std::string_view kLokal = "Lokal";
inline constexpr std::string_view kFTP = "FTP";

// ---- Shared file Tavo.ini (never written by the program) ------------------------------------

namespace shared {
// Default program-file extension, upper-cased.
inline constexpr TextSetting Ext{kProgram, "Ext", ".NC"};
// FTP password: of a server line whose User names none; the built-in server's password.
inline constexpr TextSetting FTPPassord{kProgram, "FTPPassord", ""};
// Built-in server. The integer defaults are the server component's values before any setting
// has been applied; the reader passes the component's current value.
inline constexpr IntSetting Port{kFTPServer, "Port", 21};
inline constexpr IntSetting PASVBoundPortMin{kFTPServer, "PASVBoundPortMin", 0};
inline constexpr IntSetting PASVBoundPortMax{kFTPServer, "PASVBoundPortMax", 0};
inline constexpr TextSetting RouterIP{kFTPServer, "RouterIP", ""};
inline constexpr BoolSetting Passord{kFTPServer, "Passord", true};
inline constexpr BoolSetting ResetCNC{kFTPServer, "ResetCNC", false};
// Heading line of a new index table, in the control-character notation. The index-table writer
// is given the section (the main window passes the full path of its Varnex.ini).
inline constexpr std::string_view kHeadingKey = "Heading";
inline constexpr std::string_view kHeadingDefault = "# M64 Comment List";
} // namespace shared

// ---- Local file Varnex.ini -------------------------------------------------------------------

namespace local {
// [Program]
inline constexpr BoolSetting KopierKnapp{kProgram, "KopierKnapp", true};
// AlleKnapp and CNC: the main window reads them as true when missing, the settings dialog as
// false.
inline constexpr BoolSetting AlleKnapp{kProgram, "AlleKnapp", true};
inline constexpr BoolSetting AlleKnappInDialog{kProgram, "AlleKnapp", false};
inline constexpr BoolSetting VisFiler{kProgram, "VisFiler", true};
inline constexpr BoolSetting CNC{kProgram, "CNC", true};
inline constexpr BoolSetting CNCInDialog{kProgram, "CNC", false};
inline constexpr BoolSetting EdgeCam{kProgram, "EdgeCam", true};
inline constexpr BoolSetting TDM{kProgram, "TDM", false};
inline constexpr TextSetting HDKatalog{kProgram, "HDKatalog", ""};

// [FTPClient], read once when the main window is created. Passive defaults to what Passiv
// holds; the integer defaults are the client component's values before the settings apply.
inline constexpr BoolSetting Passiv{kFTPClient, "Passiv", true};
inline constexpr std::string_view kPassiveKey = "Passive";
inline constexpr IntSetting ClientPort{kFTPClient, "Port", 21};
inline constexpr IntSetting DataPortMin{kFTPClient, "DataPortMin", 0};
inline constexpr IntSetting DataPortMax{kFTPClient, "DataPortMax", 0};
inline constexpr TextSetting ExternalIP{kFTPClient, "ExternalIP", ""};

// [FTPServer]
inline constexpr BoolSetting Aktiv{kFTPServer, "Aktiv", false};
// Per local line N. Ext<N> defaults to DefaultProgramExt(); FTPExt<N> to what [Lokal] Ext<N>
// gives; SlettFil<N> to true.
inline constexpr LineKey ServerExt{kFTPServer, "Ext"};
inline constexpr LineKey ServerFTPExt{kFTPServer, "FTPExt"};
inline constexpr LineKey SlettFil{kFTPServer, "SlettFil"};
inline constexpr bool kSlettFilDefault = true;
// FTPExt<N> value that lists every file.
inline constexpr std::string_view kAllExtensions = ".*";

// [Lokal], per local line N. A list ends at the first N whose Navn is missing or empty.
inline constexpr LineKey LokalNavn{kLokal, "Navn"};
inline constexpr LineKey LokalKatalog{kLokal, "Katalog"};
inline constexpr LineKey LokalLinjeNr{kLokal, "LinjeNr"};
inline constexpr LineKey LokalExt{kLokal, "Ext"};
// Where the built-in server asks for Katalog<N>, its default is this + N + "\".
inline constexpr std::string_view kLineDirBase = "C:\\Tavo\\Maskin";
// Default of Ext<N> for the built-in server when [Program] EdgeCam is true.
inline constexpr std::string_view kEdgeCamExt = ".EIA";

// [FTP], per server line N. User<N> is the user name, or the user name, "/" and the password.
inline constexpr LineKey FTPNavn{kFTP, "Navn"};
inline constexpr LineKey FTPHost{kFTP, "Host"};
inline constexpr LineKey FTPUser{kFTP, "User"};

// Name memory: [LokalNavn<N>] local name = server name (N: the local line);
// [FTPNavn<N>] server name = local name (N: the server line).
inline constexpr LineSection LokalNavnMemory{"LokalNavn"};
inline constexpr LineSection FTPNavnMemory{"FTPNavn"};

// The settings dialog shows lines 1 to this of each list.
inline constexpr int kDialogLines = 25;
} // namespace local

} // namespace korvel::keys
