// Files that several users and programs share: ZOLAN.INI, the forms file, a
// PDF target. A file replaced here keeps its owner, group and mode; where a
// new file cannot keep them, or the folder takes no new file, the content is
// written in place after a copy of the old content (beside the file, else in
// the user's temporary directory), so that a crash leaves the old or the new
// content, and the next reader or writer finds the old content again from
// that copy. A file that exists but cannot be read is never replaced by what
// little a program knows of it. Writers of one file take turns (flock), and a
// save removes the stale temporary files of earlier saves of the same file
// that were killed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Why the last failed operation of this header failed, in this thread
// (Windows-1252, German, e.g. "/a/ZOLAN.INI kann nicht gelesen werden (keine
// Berechtigung)"); empty after a success.
const std::string& LastFileError();

enum class ReadState { Read, Missing, Unreadable };

// The whole file. Missing: there is no file of that name (data empty).
// Unreadable: something is there but cannot be read (no permission, an I/O
// error, a folder, a pipe); LastFileError says what.
ReadState ReadSharedFile(std::string_view ansiPath, std::string& data);

// Reads the file (a missing one is empty), lets change edit its bytes and
// writes them back, all under one exclusive lock. Writes nothing and returns
// false when the file exists but cannot be read, when change returns false,
// or when the result cannot be written; the file is then as it was.
bool UpdateSharedFile(std::string_view ansiPath, const std::function<bool(std::string&)>& change);

// Replaces the file's content with data, refusing as UpdateSharedFile does.
bool ReplaceSharedFile(std::string_view ansiPath, std::string_view data);

// Creates the file with data unless something of that name exists, in one
// step (it appears whole or not at all; another program that made it first
// wins). 1 created, 0 existed, -1 failed.
int CreateSharedFile(std::string_view ansiPath, std::string_view data);

// A temporary file that will take a target's place: ".<name>-XXXXXX" beside
// the target, or "zolan-print-XXXXXX" in the temporary directory when the
// target's folder takes no new file but the target exists. It is locked for
// as long as it is open, so that nobody removes it as a leftover. Opening it
// removes stale ones of the same kind. Paths here are the file system's own
// names (a PDF target may lie below a home folder of any name).
class SpoolFile {
public:
    SpoolFile() = default;
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // False (LastFileError says why) when no temporary file can be made, or
    // when the target could not be written afterwards (a folder, or a file
    // that does not exist in a folder that takes no new file).
    bool Open(const std::string& nativeTarget);
    // A temporary file without a target (a job for the printing system).
    bool OpenTemporary();
    // The file system's name of the temporary file.
    const std::string& Path() const { return path_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Puts the finished file in the target's place, keeping the target's
    // owner, group and mode; the temporary file is gone afterwards.
    bool Install();
    // Removes the temporary file.
    void Discard();

private:
    int fd_ = -1;
    std::string path_;
    std::string target_; // native
};

// ".<name>-" of a spool file for the target's file name (native), the name
// cut so that the spool's name stays within the file system's limit.
std::string SpoolPrefix(std::string_view nativeName);

// Removes the files "<prefix>XXXXXX" (six letters or digits) in the folder
// that are older than a few minutes and that nobody holds locked.
void RemoveStaleLeftovers(const std::string& nativeDir, std::string_view prefix);
// Age from which a temporary file counts as a leftover.
constexpr int kLeftoverSeconds = 300;

// Test seams. With in-place forced, a replacement always writes in place, as
// it does when the new file could not keep the owner. The hook runs at each
// step of an in-place write (a test may end the process there).
enum class InPlaceStep { CopyWritten, HalfWritten };
void ForceInPlaceWrites(bool on);
void SetInPlaceHook(std::function<void(InPlaceStep)> hook);

} // namespace platform
