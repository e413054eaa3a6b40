/*
 * Replaces the old Paradox tables of a data directory by tables of the engine under the same
 * names. Each table is first written as a copy, then its old files move into a subfolder, and then
 * the copy is installed; a failed step puts the old files back, and the next table is still tried.
 * Copies left by an interrupted run are settled before the directory is listed for old tables. The
 * dialog function at the end asks the user, runs this and shows the per-table reports.
 */
#include "copy/takeover.h"

#include "copy/serverdir.h"
#include "platform/charset.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "wengine/wengine.h"

#include <QApplication>
#include <QGuiApplication>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zolcopy {
namespace {

constexpr const char* kOldFolder = "paradox-alt";

// Lets file names be appended directly: "/d" becomes "/d/", and "/d/" stays as it is.
std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// A rename is a change to the directory, so the directory itself is synced to bring it to disk.
// This is done as far as possible; a failure is not reported.
void SyncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A new subfolder for the old files: paradox-alt, or paradox-alt-2, ... when
// an earlier take-over left one.
bool MakeOldFolder(const std::string& dir, std::string& folder, std::string& error) {
    // mkdir is itself the test whether the name is free, so nothing can slip in between a check
    // and the creation. Only "exists already" leads to the next number; other errors, such as
    // missing rights, end the search.
    for (int n = 1; n < 1000; ++n) {
        folder = dir + kOldFolder;
        if (n > 1) folder += '-' + std::to_string(n);
        if (::mkdir(folder.c_str(), 0777) == 0) {
            folder += '/';
            return true;
        }
        if (errno != EEXIST) {
            error = SystemError(errno);
            return false;
        }
    }
    error = "zu viele Ordner " + std::string(kOldFolder);
    return false;
}

// RENAME_NOREPLACE makes the move fail rather than overwrite a file already at the target. errno
// is left for the caller's message.
bool Move(const std::string& from, const std::string& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Moves every file of the old table into the folder; all of them or none.
bool MoveOldFiles(const std::string& dir, const std::string& base, const std::string& folder,
                  std::vector<std::string>& moved, std::string& error) {
    for (const std::string& file : Companions(dir, base)) {
        if (!Move(dir + file, folder + file)) {
            // The message is built before the files go back, because those moves can change errno.
            error = "die alte Datei " + platform::AnsiPath(file) +
                    " ist nicht zu verschieben: " + SystemError(errno);
            for (const std::string& back : moved) Move(folder + back, dir + back);
            // Tells the caller that nothing is left in the folder to bring back.
            moved.clear();
            return false;
        }
        moved.push_back(file);
    }
    // Both directories have changed. They are synced before the caller installs the copy, so the
    // new table does not reach the disk ahead of the old files' move.
    SyncDirectory(folder);
    SyncDirectory(dir);
    return true;
}

// Expects a file name without a folder. Without a dot, rfind gives npos and the name stays whole.
std::string BaseOf(const std::string& file) {
    return file.substr(0, file.rfind('.'));
}

} // namespace

std::vector<FoundTable> OldTables(const std::string& dir) {
    std::string error;
    std::vector<FoundTable> old;
    // The list returned by FindTables lives until the loop ends, so its entries can be moved out.
    for (FoundTable& t : FindTables(dir, error))
        if (t.format == TableFormat::Paradox) old.push_back(std::move(t));
    return old;
}

// Whether an old table of the same name is still in the directory decides the last argument for
// each work table: true when it has gone, false when it is still there.
void FinishInterruptedTakeOver(const std::string& dir) {
    std::set<std::string> old;
    for (const FoundTable& t : OldTables(dir)) old.insert(t.name);
    const std::string ansiDir = WithSlash(platform::AnsiPath(dir));
    // A finished copy takes its place only once the old files have gone.
    for (const std::string& name : WorkTableNames(dir))
        RecoverWorkTables(ansiDir, name, old.count(name) == 0);
}

TakeOverResult TakeOver(const std::string& nativeDir, const CopyOptions& options) {
    TakeOverResult result;
    const std::string dir = WithSlash(nativeDir);
    const std::string ansiDir = platform::AnsiPath(dir);
    // Has to come before the listing, as it can change which tables the directory holds.
    FinishInterruptedTakeOver(dir);
    std::vector<FoundTable> tables = OldTables(dir);
    std::map<std::string, int> uses;
    // Counted ahead of the loop so that each table of a clashing group is refused, not just the
    // second one.
    for (const FoundTable& t : tables) ++uses[t.name];
    for (const FoundTable& t : tables) {
        TableReport r;
        r.name = t.name;
        r.file = platform::AnsiPath(t.file);
        std::string problem;
        // For a table KUNDEN in the file "kunden.db" the target "KUNDEN.DB" is not its own file,
        // so if it exists it belongs to another table. When target and own file are the same, its
        // existence is expected.
        const std::string target = dir + platform::NativePath(t.name) + ".DB";
        if (uses[t.name] > 1)
            r.errors.push_back("mehrere alte Tabellen heißen " + t.name +
                               " (nur in Groß- und Kleinschreibung verschieden)");
        else if (target != dir + t.file && ::access(target.c_str(), F_OK) == 0)
            r.errors.push_back("unter dem Namen " + t.name + " besteht schon eine andere Tabelle");
        std::string reason;
        std::unique_ptr<TableSource> source;
        // A table already refused by name is not opened at all; source then stays null and the
        // copy below is skipped.
        if (r.errors.empty() && !(source = OpenParadoxSource(dir + t.file, options.source, reason)))
            r.errors.push_back(reason);
        // No old file is touched until WriteTable has succeeded.
        if (source && WriteTable(*source, ansiDir, t.name, options, r)) {
            std::string error;
            std::vector<std::string> moved;
            // The folder is made for the first table that gets this far and then shared by the
            // rest of the run, so a run in which no copy could be written leaves no empty folder.
            if (result.oldFolder.empty() && !MakeOldFolder(dir, result.oldFolder, error)) {
                r.errors.push_back("Ordner für die alten Dateien nicht anzulegen: " + error);
            } else if (MoveOldFiles(dir, BaseOf(t.file), result.oldFolder, moved, error)) {
                // The old files have already left, so a failed install brings them back under
                // their old names.
                if (!InstallTable(ansiDir, t.name, false, r))
                    for (const std::string& back : moved) Move(result.oldFolder + back, dir + back);
            } else {
                r.errors.push_back(error);
            }
            // The old table stands again at this point, hence false, as in
            // FinishInterruptedTakeOver.
            if (!r.errors.empty()) RecoverWorkTables(ansiDir, t.name, false);
        }
        r.ok = r.errors.empty();
        // Rows written to a copy that did not take its place do not count.
        if (!r.ok) r.written = 0;
        result.tables.push_back(std::move(r));
    }
    return result;
}

// Does nothing without a data directory or a working engine. dataDir is shown in messages as given
// and converted to a native path for file access.
void OfferParadoxTakeOver(QWidget* owner, const char* dataDir) {
    if (!dataDir || !*dataDir || TheEngine.EngineOK() != 1) return;
    // A database on a server holds no old files; its tables come with zolcopy.
    if (IsServerDirectory(dataDir)) return;
    const std::string dir = WithSlash(platform::NativePath(dataDir));
    FinishInterruptedTakeOver(dir);
    // Listed after the unfinished work is settled, so the question names what is still old now.
    std::vector<FoundTable> old = OldTables(dir);
    if (old.empty()) return;

    std::string names;
    for (const FoundTable& t : old) names += (names.empty() ? "" : ", ") + t.name;
    const std::string question =
        "Die Tabellen im Datenverzeichnis\n" + std::string(dataDir) +
        "\nliegen noch im Format der alten Programme (Paradox):\n" + names +
        "\n\nJetzt übernehmen? Die alten Dateien kommen dabei unverändert in den Unterordner " +
        kOldFolder + ".\nOhne Übernahme arbeitet das Programm ohne diese Tabellen.";
    if (platform::MessageBox(owner, question.c_str(), "FRAGE",
                             platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;

    // The wait cursor needs a QGuiApplication; with a plain QCoreApplication, or none, it is left
    // out.
    const bool cursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (cursor) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Default options: tables whose header names no code page are read as 850.
    TakeOverResult result = TakeOver(dir, CopyOptions{});
    if (cursor) QGuiApplication::restoreOverrideCursor();

    std::string text = "Übernahme der alten Tabellen:\n";
    bool allOk = true;
    for (const TableReport& r : result.tables) {
        allOk = allOk && r.ok;
        // front() is safe to call here because a report is not ok exactly when it has at least one
        // error.
        text += r.ok ? r.name + ": " + std::to_string(r.written) +
                           (r.written == 1 ? " Satz" : " Sätze") + "\n"
                     : r.name + ": nicht übernommen - " + r.errors.front() + "\n";
    }
    // Empty when no table got as far as moving its files.
    if (!result.oldFolder.empty())
        text +=
            "\nDie alten Dateien liegen jetzt in\n" + platform::AnsiPath(result.oldFolder) + "\n";
    if (!allOk)
        text += "\nNicht übernommene Tabellen bleiben unverändert im Datenverzeichnis. Alle Gründe "
                "zeigt: zolcopy --dry-run " +
                std::string(dataDir) + " NEUES-VERZEICHNIS";
    platform::MessageBox(owner, text.c_str(), allOk ? "Info" : "ACHTUNG",
                         platform::MB_OK |
                             (allOk ? platform::MB_ICONINFORMATION : platform::MB_ICONEXCLAMATION));
}

} // namespace zolcopy
