#pragma once
// The program index table (index.tbl): a heading line, then one entry per line, file name, TAB,
// comment; CR LF, Windows-1252, no BOM. Every table the program writes is first written to the
// one temporary table and then copied or sent to its place. GUI thread only: there is one
// temporary table and one writer.
//
// Paths are program paths (Windows-1252, "C:\..."), mapped through platform::HostPath.

#include <QDateTime>
#include <stdexcept>
#include <string>

namespace korvel {

inline constexpr char kTempIndexDir[] = "C:\\Tavo\\Temp";
inline constexpr char kTempIndexTable[] = "C:\\Tavo\\Temp\\index.tbl";
// The server's table kept beside it while a single file is sent.
inline constexpr char kTempServerIndexTable[] = "C:\\Tavo\\Temp\\index.tmp";
inline constexpr char kDefaultIndexHeading[] = "# M64 Comment List";

// A table that cannot be opened, read or written. It ends the calling operation; its text
// (Windows-1252) names the file and the system's reason.
class IndexFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes the temporary table's directory with its parents; called once before any window. A
// failure is not reported here: it shows later as the temporary table failing to open.
void MakeTempIndexDir();

// The heading of a table written from scratch: Tavo.ini, key "Heading" in the section named by
// the full path of Varnex.ini, decoded from the control-character notation; the default when
// unset. The section defaults to the executable's directory + "Varnex.ini" (LocalIniFile); the
// main window may set it explicitly.
void SetIndexHeadingSection(const std::string& localIniFile);
std::string IndexHeading();

// The writer of the temporary table. BeginIndexTable empties it (closing one still open); when it
// cannot be opened it shows "Feil" / "Kan ikke åpne <path>", and the writes that follow throw.
void BeginIndexTable(bool withHeading);
void WriteIndexEntry(const std::string& fileName, const std::string& comment);
void EndIndexTable();
// The temporary table holding the heading and this one entry.
void NewIndexTable(const std::string& fileName, const std::string& comment);

// The comment of the last entry matching fileName (whole name, case-insensitive by the
// Windows-1252 letters, nothing trimmed); empty when none or when the table does not exist.
// Throws IndexFileError when the table exists but cannot be read.
std::string LookupComment(const std::string& tablePath, const std::string& fileName);

// Sets every entry of fileName in the table to comment, keeping all other lines and their order;
// appends one when there is none; makes a new table when it is missing or empty. The merged table
// is written to the temporary table, then replaces the table all-or-nothing: a reader sees the
// old table or the new one. When that replacement fails the system error is shown, the table
// stays as it was and the merged table stays in the temporary table.
void MergeIndexEntry(const std::string& tablePath, const std::string& fileName,
                     const std::string& comment);

// Last-write time in local time at two-second resolution; a null QDateTime (the design's 0) when
// the file does not exist. Equal for two reads of an unchanged file.
QDateTime IndexFileTime(const std::string& path);

} // namespace korvel
