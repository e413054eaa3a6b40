// Program paths and the shared settings file ZOLAN.INI.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class QWidget;

// FullName (size bytes) becomes the program directory followed by name. When
// that does not fit, the directory followed by "?" (a name no file has), so
// that opening it fails rather than reaching another file.
void GetDefFileName(const char* name, char* FullName, std::size_t size);

// Creates the settings file IniName with its header and default keys when it
// does not exist. Returns 1 when this call created it, else 0. An existing
// file, even an empty one, is never touched.
int CheckIniFile(const char* IniName);

// The start of every program that uses the tables: IniFileName becomes
// iniFile, or ZOLAN.INI in the program directory when it is empty; a missing
// file is created, and the box "ZOLAN.INI erzeugt!" says so.
void UseIniFile(const std::string& iniFile);

// The header's time stamp for t, as in "Fri Feb 04 10:15:00 1994" (English
// names, day with two digits, local time).
void FormatIniTimeStamp(long long t, char* out, std::size_t size);

// Reads the data directory from key of section in iniFile (default "./"),
// appends '/' when missing, and builds DB_Pfad, DB_Name, DB_Selek,
// DB_Telename, DB_Memoname and DB_Sonst. A value longer than maxChars, or too
// long for the table paths, is not cut: the result is false and the globals
// are left empty.
bool ReadDataPaths(const char* iniFile, const char* section, const char* key, std::size_t maxChars);

// Whether a data directory or table path names a database server
// ("postgresql://..."): its tables are no files, and no file system call
// applies to it.
bool IsServerDirectory(const char* dir);

// A data directory or table path as messages and windows show it: a folder
// as it is, a server by pg_conn's ServerName, never by its URI
// ("ADRESS auf dem Datenbank-Server (server buero:5432, database zolan)").
std::string ShownPath(const char* path);

// The kind of network drive ("NFS", "SMB/CIFS", "FUSE", ...) that the data
// directory dir (Windows-1252, as in ZOLAN.INI) lies on; empty for a local
// folder, for one that cannot be examined and for a database server.
std::string NetworkDriveKind(const char* dir);

// The note that the tables of dir lie on a network drive of that kind
// (Windows-1252): safe for one workstation only.
std::string NetworkDriveText(const char* dir, const std::string& kind);

// At the start of a program, once for each data directory: when dir lies on
// a network drive, the windowed programs say so in a box (owner may be
// null), the console tools on `console`. True when it was said.
bool WarnNetworkDrive(const char* dir, QWidget* owner);
bool PrintNetworkDriveNote(const char* dir, std::FILE* console);
