/*
 * Sets up the shared settings file, derives the table paths from it and words the messages about
 * where the data lies. A program first lets UseIniFile fill the global IniFileName and create a
 * missing file; ReadDataPaths then turns a directory entry into the DB_ path globals. Server URIs
 * and folders travel through the same strings, so IsServerDirectory decides which of the two a
 * path is before it is shown or examined. The two network drive notes share one record of
 * directories already reported.
 */
#include "wengine/zmtools.h"

#include "platform/charset.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/text.h"
#include "pxengine/storage/netfs.h"
#include "pxengine/storage/pg_conn.h"
#include "wengine/adress.h"

#include <ctime>
#include <set>
#include <string>

using platform::AppendText;
using platform::CopyText;

void GetDefFileName(const char* name, char* FullName, std::size_t size) {
    if (!FullName || size == 0) return;
    std::string dir = platform::ProgramDirectory();
    // A null name yields the directory alone. If either step fails, the next line starts again
    // from the directory, so a cut file name never stays in the buffer; if even "?" does not fit,
    // the result is empty.
    if (CopyText(FullName, size, dir) && AppendText(FullName, size, name ? name : "")) return;
    if (!(CopyText(FullName, size, dir) && AppendText(FullName, size, "?"))) FullName[0] = '\0';
}

void FormatIniTimeStamp(long long t, char* out, std::size_t size) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    // tm_year counts from 1900, so 94 prints as 1994. The text has 24 characters, which with its
    // terminator fits the 32 bytes CheckIniFile provides.
    platform::FormatText(out, size, "%s %s %02d %02d:%02d:%02d %04d", kDays[tm.tm_wday % 7],
                         kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                         tm.tm_year + 1900);
}

int CheckIniFile(const char* IniName) {
    if (!IniName || platform::FileExists(IniName)) return 0;

    char dir[platform::kMaxPath], help[platform::kMaxPath], forms[platform::kMaxPath];
    GetDefFileName("", dir, sizeof dir);
    GetDefFileName("ZOLAN.HLP", help, sizeof help);
    GetDefFileName("etidat.dat", forms, sizeof forms);
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    };
    const Key keys[] = {{"Adress", "Daten", dir},  {"Adress", "HELPFILE", help},
                        {"Adress", "BILDER", dir}, {"Adress", "TEXTE", dir},
                        {"ZOLETI", "DATEN", dir},  {"ZOLETI", "Formdatei", forms}};

    char stamp[32];
    FormatIniTimeStamp(static_cast<long long>(std::time(nullptr)), stamp, sizeof stamp);
    std::string header = std::string("; ***** ZOLAN.INI -  ") + stamp + "\r\n; ***** " +
                         platform::ProgramFilePath() + "\r\n";
    platform::IniDocument doc;
    doc.Parse(header);
    for (const Key& k : keys) doc.Set(k.section, k.key, k.value);

    // Header and keys are assembled in memory first, so the file is created with its full content
    // in one call. Only a negative result leads to the fallback below; 0 is passed on as "not
    // created by this call".
    int created = platform::CreateSharedFile(IniName, doc.Serialize());
    if (created >= 0) return created;
    // The file could not be made whole; as before, the keys are still offered
    // to the profile writer, which may manage to create the file without header.
    for (const Key& k : keys)
        platform::WritePrivateProfileString(k.section, k.key, k.value, IniName);
    // Even if the fallback wrote the keys, the result is 0, so UseIniFile shows no box in that
    // case.
    return 0;
}

bool ReadDataPaths(const char* iniFile, const char* section, const char* key,
                   std::size_t maxChars) {
    // Cleared before anything is checked, so each early return leaves empty paths instead of those
    // from a previous call.
    DB_Pfad[0] = DB_Name[0] = DB_Selek[0] = DB_Telename[0] = DB_Memoname[0] = DB_Sonst[0] = '\0';
    // One byte more than allowed, to tell a value that is too long.
    char value[platform::kMaxPath + 1];
    int len = platform::GetPrivateProfileString(section, key, "./", value, sizeof value, iniFile);
    if (len == 0) CopyText(value, "./"); // an empty entry means the current directory
    std::string dir = value;
    // The limit applies to the value as entered, before the slash is added: with maxChars 5,
    // "/data" passes and becomes the six characters "/data/".
    if (dir.size() > maxChars) return false;
    if (dir.back() != '/') dir += '/';
    // This second limit counts the added slash. It has to hold before the loop below, which does
    // not check whether the table names still fit.
    if (dir.size() > kMaxDataDirectory) return false;
    CopyText(DB_Pfad, dir);
    struct {
        char* path;
        const char* table;
    } const paths[] = {{DB_Name, TBL_ADRESS},
                       {DB_Selek, TBL_ADSELEK},
                       {DB_Telename, TBL_ADTELE},
                       {DB_Memoname, TBL_ADMEMO},
                       {DB_Sonst, TBL_ADSONST}};
    for (const auto& p : paths) {
        CopyText(p.path, platform::kMaxPath, dir);
        AppendText(p.path, platform::kMaxPath, p.table);
    }
    return true;
}

void UseIniFile(const std::string& iniFile) {
    if (iniFile.empty())
        GetDefFileName("ZOLAN.INI", IniFileName, sizeof IniFileName);
    else
        CopyText(IniFileName, iniFile);
    if (CheckIniFile(IniFileName) == 1)
        platform::MessageBox(nullptr, "ZOLAN.INI erzeugt!", "ZOLAN - MELDUNG",
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// A null dir counts as no server, which lets callers pass it on unchecked.
bool IsServerDirectory(const char* dir) {
    return dir && pxengine::pg::IsServerPath(dir);
}

std::string ShownPath(const char* path) {
    if (!IsServerDirectory(path)) return path ? path : "";
    const std::string_view p(path);
    std::string_view uri = p, table;
    const std::size_t slash = p.rfind('/');
    if (slash != std::string_view::npos && slash >= p.find("://") + 3) {
        uri = p.substr(0, slash);
        table = p.substr(slash + 1);
    }
    // ServerName is given UTF-8, while paths and messages here are ANSI, hence the conversion in
    // both directions.
    const std::string server =
        platform::Utf8ToAnsi(pxengine::pg::ServerName(platform::AnsiToUtf8(uri)));
    const std::string shown = "Datenbank-Server (" + server + ")";
    return table.empty() ? shown : std::string(table) + " auf dem " + shown;
}

std::string NetworkDriveKind(const char* dir) {
    // A server holds its tables itself; there is no folder to examine.
    if (!dir || !*dir || IsServerDirectory(dir)) return {};
    return pxengine::NetworkFileSystem(platform::NativePath(dir));
}

std::string NetworkDriveText(const char* dir, const std::string& kind) {
    return std::string("Das Datenverzeichnis\n") + (dir ? dir : "") +
           "\nliegt auf einem Netzlaufwerk (" + kind +
           ").\n\nDort sind die Tabellen nur für einen Arbeitsplatz sicher: arbeiten mehrere "
           "Arbeitsplätze zugleich mit ihnen, können Adressen verloren gehen oder Tabellen "
           "beschädigt werden.\nFür mehrere Arbeitsplätze tragen Sie in ZOLAN.INI einen "
           "Datenbankserver als Datenverzeichnis ein (README, Abschnitt \"Several "
           "workstations\").";
}

namespace {

// The note for dir when it is due: on a network drive and not yet given in
// this process.
std::string NetworkDriveNoteDue(const char* dir) {
    static std::set<std::string> noted;
    const std::string kind = NetworkDriveKind(dir);
    // The order matters: a directory is recorded only once a network drive was found, so a local
    // one is examined again on the next call. A non-empty kind also guarantees that dir is not
    // null for the insert.
    if (kind.empty() || !noted.insert(dir).second) return {};
    return NetworkDriveText(dir, kind);
}

} // namespace

// Because the record is shared, a directory already reported by PrintNetworkDriveNote gives false
// here, and the reverse. False therefore does not mean that the folder is local.
bool WarnNetworkDrive(const char* dir, QWidget* owner) {
    const std::string text = NetworkDriveNoteDue(dir);
    if (text.empty()) return false;
    platform::MessageBox(owner, text.c_str(), "ZOLAN - MELDUNG",
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return true;
}

bool PrintNetworkDriveNote(const char* dir, std::FILE* console) {
    const std::string text = NetworkDriveNoteDue(dir);
    if (text.empty()) return false;
    const std::string line = platform::AnsiToConsole(text + "\n");
    // Without a console stream the note goes to stderr; the flush below makes it appear before the
    // program continues.
    std::fwrite(line.data(), 1, line.size(), console ? console : stderr);
    std::fflush(console ? console : stderr);
    return true;
}
