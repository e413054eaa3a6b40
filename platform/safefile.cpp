#include "platform/safefile.h"

#include "platform/charset.h"
#include "platform/paths.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

thread_local std::string lastError;
bool forceInPlace = false;

std::function<void(InPlaceStep)>& Hook() {
    static std::function<void(InPlaceStep)> hook;
    return hook;
}

// ---- Small helpers ------------------------------------------------------------

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            Reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

std::string Reason(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return "keine Berechtigung";
    case ENOSPC:
    case EDQUOT:
        return "kein Platz auf dem Datenträger";
    case EROFS:
        return "schreibgeschützter Datenträger";
    case EIO:
        return "Ein-/Ausgabefehler";
    case EISDIR:
        return "ein Ordner";
    case ENOENT:
    case ENOTDIR:
        return "Ordner nicht gefunden";
    case ENAMETOOLONG:
        return "Name zu lang";
    case EFBIG:
        return "Datei zu groß";
    case EBUSY:
        return "wird gerade von einem anderen Programm ersetzt";
    default:
        return Utf8ToAnsi(std::strerror(err));
    }
}

bool Fail(std::string_view ansiPath, std::string_view what, int err) {
    lastError = std::string(ansiPath) + " " + std::string(what) + " (" + Reason(err) + ")";
    return false;
}

// Errors of a folder that takes no new file, where writing the file in place
// may still work.
bool FolderRefuses(int err) {
    return err == EACCES || err == EPERM || err == EROFS || err == ENAMETOOLONG;
}

mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool PreadAll(int fd, char* buf, std::size_t n, off_t at, std::size_t& got) {
    got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, buf + got, n - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool PwriteAll(int fd, const char* buf, std::size_t n, off_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, buf, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        buf += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return true;
}

// The bytes of fd from offset `from` to its end.
bool ReadFrom(int fd, off_t from, std::string& out) {
    out.clear();
    char buf[65536];
    for (;;) {
        std::size_t got;
        if (!PreadAll(fd, buf, sizeof buf, from + static_cast<off_t>(out.size()), got))
            return false;
        out.append(buf, got);
        if (got < sizeof buf) return true;
    }
}

constexpr std::uint64_t kHashStart = 14695981039346656037ULL;
std::uint64_t Hash(std::uint64_t h, const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ULL;
    }
    return h;
}

// The new content of a file: bytes in memory, or a finished temporary file.
class Source {
public:
    static Source Bytes(std::string_view b) {
        Source s;
        s.bytes_ = b;
        s.size_ = static_cast<off_t>(b.size());
        return s;
    }
    static std::optional<Source> File(int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return std::nullopt;
        Source s;
        s.fd_ = fd;
        s.size_ = st.st_size;
        return s;
    }
    off_t Size() const { return size_; }
    // Bytes [from, to) at the same offsets of out.
    bool CopyTo(int out, off_t from, off_t to) const {
        if (fd_ < 0)
            return PwriteAll(out, bytes_.data() + from, static_cast<std::size_t>(to - from), from);
        return CopyRange(fd_, 0, out, 0, from, to, nullptr);
    }
    bool HashAll(std::uint64_t& h) const {
        h = kHashStart;
        if (fd_ < 0) {
            h = Hash(h, bytes_.data(), bytes_.size());
            return true;
        }
        return CopyRange(fd_, 0, -1, 0, 0, size_, &h);
    }
    // Copies bytes [from, to) of in (counted from inBase) to out (from
    // outBase), hashing them into h when given; out -1 only hashes.
    static bool CopyRange(int in, off_t inBase, int out, off_t outBase, off_t from, off_t to,
                          std::uint64_t* h) {
        char buf[65536];
        for (off_t at = from; at < to;) {
            std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - at, sizeof buf));
            std::size_t got;
            if (!PreadAll(in, buf, want, inBase + at, got)) return false;
            if (got == 0) {
                errno = EIO; // the file got shorter meanwhile
                return false;
            }
            if (h) *h = Hash(*h, buf, got);
            if (out >= 0 && !PwriteAll(out, buf, got, outBase + at)) return false;
            at += static_cast<off_t>(got);
        }
        return true;
    }

private:
    std::string_view bytes_;
    int fd_ = -1;
    off_t size_ = 0;
};

void FsyncDir(const std::string& dir) {
    Fd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d) ::fsync(d.Get());
}

// ---- The target -----------------------------------------------------------------

struct Target {
    std::string ansi;   // for messages
    std::string native; // symbolic links resolved
    std::string dir;    // native, ends in '/' (empty: the current directory)
    std::string name;   // native
    bool exists = false;
    bool readable = false;
    Fd fd; // open and locked while the target exists
    struct stat st {};
    std::string journal; // a copy of the content before a save that was cut short
};

void ResolveNative(const std::string& native, Target& t) {
    t.native = native;
    if (t.ansi.empty()) t.ansi = AnsiPath(native);
    // Writing through a symbolic link reaches the file it names.
    if (char* real = ::realpath(t.native.c_str(), nullptr)) {
        t.native = real;
        std::free(real);
    }
    const std::size_t slash = t.native.rfind('/');
    t.dir = slash == std::string::npos ? std::string() : t.native.substr(0, slash + 1);
    t.name = slash == std::string::npos ? t.native : t.native.substr(slash + 1);
}

void Resolve(std::string_view ansi, Target& t) {
    t.ansi = std::string(ansi);
    ResolveNative(NativePath(ansi), t);
}

std::string TempDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

// Opens the target and locks it (lockOp LOCK_SH or LOCK_EX). A missing file
// is no error. needRead: a file that cannot be read is one.
bool OpenTarget(Target& t, int lockOp, bool needRead) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = ::open(t.native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        t.readable = fd >= 0;
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT || err == ENOTDIR) {
                t.exists = false;
                return true;
            }
            if (err != EACCES || needRead) return Fail(t.ansi, "kann nicht gelesen werden", err);
            fd = ::open(t.native.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd < 0) return Fail(t.ansi, "kann nicht geschrieben werden", errno);
        }
        Fd file(fd);
        struct stat st;
        if (::fstat(fd, &st) != 0) return Fail(t.ansi, "kann nicht gelesen werden", errno);
        if (!S_ISREG(st.st_mode)) {
            lastError = t.ansi + (S_ISDIR(st.st_mode) ? " ist ein Ordner, keine Datei"
                                                      : " ist keine gewöhnliche Datei");
            return false;
        }
        // A file system without locks still gets its file written.
        while (::flock(fd, lockOp) != 0 && errno == EINTR) {
        }
        struct stat now;
        if (::stat(t.native.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
            t.exists = true;
            t.st = st;
            t.fd = std::move(file);
            return true;
        }
        // Replaced while this program waited for the lock: the lock is on the old file.
    }
    return Fail(t.ansi, "kann nicht gelesen werden", EBUSY);
}

// ---- The copy of the old content ------------------------------------------------
//
// A copy is the header and then the old content. The header names the file
// (device, inode, a hash of its path) and carries the old content's size and
// hash and the hash of the new content being written. It is valid only when
// the old content is whole, so a copy cut short is never taken for one.

constexpr char kMagic[] = "ZOLAN-ALT 1\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr int kHeaderFields = 6;
constexpr std::size_t kFieldSize = 17; // 16 hex digits and a separator
constexpr std::size_t kHeaderSize = kMagicSize + kHeaderFields * kFieldSize;
constexpr std::size_t kNewHashField = 5;

struct Header {
    std::uint64_t f[kHeaderFields] = {}; // dev, ino, path hash, old size, old hash, new hash
};

std::uint64_t PathHash(const Target& t) {
    return Hash(kHashStart, t.native.data(), t.native.size());
}

std::string FieldText(std::uint64_t v, bool last) {
    char buf[kFieldSize + 1];
    std::snprintf(buf, sizeof buf, "%016" PRIx64 "%c", v, last ? '\n' : ' ');
    return std::string(buf, kFieldSize);
}

std::string HeaderText(const Header& h) {
    std::string s = kMagic;
    for (int i = 0; i < kHeaderFields; ++i) s += FieldText(h.f[i], i + 1 == kHeaderFields);
    return s;
}

bool ParseHeader(const char* p, Header& h) {
    if (std::memcmp(p, kMagic, kMagicSize) != 0) return false;
    for (int i = 0; i < kHeaderFields; ++i) {
        const char* field = p + kMagicSize + i * kFieldSize;
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 16; ++k) {
            const char c = field[k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        h.f[i] = v;
    }
    return true;
}

// The user's own folder for copies: $TMPDIR (else /var/tmp, which outlives
// a restart) / zolan-<uid>, private to the user.
std::optional<std::string> PrivateDir(bool create) {
    const char* base = std::getenv("TMPDIR");
    std::string dir = base && *base == '/' ? base : "/var/tmp";
    if (dir.back() != '/') dir += '/';
    dir += "zolan-" + std::to_string(::geteuid());
    if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return std::nullopt;
    return dir + "/";
}

std::string BesideCopy(const Target& t) {
    return t.dir + "." + t.name + ".alt";
}

std::string PrivateCopy(const std::string& dir, const Target& t) {
    return dir + std::to_string(t.st.st_dev) + "-" + std::to_string(t.st.st_ino) + ".alt";
}

enum class CopyState { None, Invalid, Done, Restore };

// What a copy found at path says about the target (locked).
CopyState CheckCopy(const std::string& path, const Target& t, bool beside) {
    struct stat cs;
    if (::lstat(path.c_str(), &cs) != 0 || !S_ISREG(cs.st_mode)) return CopyState::None;
    // In a folder where anybody may make files but only the owner may
    // replace them, a copy counts only from someone who could write the file.
    struct stat ds;
    if (beside && ::stat(t.dir.empty() ? "." : t.dir.c_str(), &ds) == 0 && (ds.st_mode & S_ISVTX) &&
        cs.st_uid != ::geteuid() && cs.st_uid != 0 && cs.st_uid != t.st.st_uid)
        return CopyState::None;
    Fd c(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!c) return CopyState::None;
    char raw[kHeaderSize];
    std::size_t got;
    Header h;
    if (!PreadAll(c.Get(), raw, sizeof raw, 0, got) || got != sizeof raw || !ParseHeader(raw, h))
        return CopyState::Invalid;
    if (h.f[0] != static_cast<std::uint64_t>(t.st.st_dev) ||
        h.f[1] != static_cast<std::uint64_t>(t.st.st_ino) || h.f[2] != PathHash(t))
        return CopyState::Invalid;
    struct stat now;
    std::uint64_t oldHash = kHashStart;
    if (::fstat(c.Get(), &now) != 0 ||
        static_cast<std::uint64_t>(now.st_size) != kHeaderSize + h.f[3] ||
        !Source::CopyRange(c.Get(), kHeaderSize, -1, 0, 0, static_cast<off_t>(h.f[3]), &oldHash) ||
        oldHash != h.f[4])
        return CopyState::Invalid;
    if (!t.readable) return CopyState::Restore;
    std::uint64_t current = kHashStart;
    if (!Source::CopyRange(t.fd.Get(), 0, -1, 0, 0, t.st.st_size, &current))
        return CopyState::Restore;
    if (current == h.f[5] ||
        (current == h.f[4] && static_cast<std::uint64_t>(t.st.st_size) == h.f[3]))
        return CopyState::Done;
    return CopyState::Restore;
}

// Looks for the copy of a save that was cut short; a writer removes copies
// that are done with or were never whole.
void FindCopy(Target& t, bool writer) {
    std::vector<std::pair<std::string, bool>> places = {{BesideCopy(t), true}};
    if (auto dir = PrivateDir(false)) places.emplace_back(PrivateCopy(*dir, t), false);
    for (const auto& [path, beside] : places) {
        switch (CheckCopy(path, t, beside)) {
        case CopyState::Restore:
            t.journal = path;
            return;
        case CopyState::Done:
        case CopyState::Invalid:
            if (writer) ::unlink(path.c_str());
            break;
        case CopyState::None:
            break;
        }
    }
}

// The target's content, or that of the copy of a save cut short.
bool LoadContent(Target& t, std::string& data, bool writer) {
    FindCopy(t, writer);
    if (!t.journal.empty()) {
        Fd c(::open(t.journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (c && ReadFrom(c.Get(), kHeaderSize, data)) return true;
    }
    if (!ReadFrom(t.fd.Get(), 0, data)) return Fail(t.ansi, "kann nicht gelesen werden", errno);
    return true;
}

bool CopyFailed(const Target& t, int err) {
    return Fail(t.ansi,
                "kann nicht sicher geschrieben werden: kein Platz für eine Kopie des alten Inhalts",
                err);
}

// Writes the copy of the target's content, beside it or in the private folder.
bool WriteCopy(const Target& t, std::uint64_t newHash, std::string& path) {
    if (!t.readable) return Fail(t.ansi, "kann nicht gelesen werden", EACCES);
    Fd c;
    std::string copyDir;
    int err = 0;
    for (int place = 0; place < 2 && !c; ++place) {
        std::string p, d;
        if (place == 0) {
            p = BesideCopy(t);
            d = t.dir;
        } else {
            auto dir = PrivateDir(true);
            if (!dir) break;
            p = PrivateCopy(*dir, t);
            d = *dir;
        }
        const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::open(p.c_str(), flags, 0600);
        if (fd < 0 && errno == EEXIST) {
            // One that was never whole; a whole one was taken up on reading.
            ::unlink(p.c_str());
            fd = ::open(p.c_str(), flags, 0600);
        }
        if (fd >= 0) {
            c = Fd(fd);
            path = p;
            copyDir = d;
            // Readable by those who may read the file, for whoever comes next.
            if (place == 0) ::fchmod(fd, t.st.st_mode & 0666);
        } else {
            err = errno;
            if (!FolderRefuses(err)) break;
        }
    }
    if (!c) return CopyFailed(t, err ? err : EACCES);
    Header h;
    h.f[0] = static_cast<std::uint64_t>(t.st.st_dev);
    h.f[1] = static_cast<std::uint64_t>(t.st.st_ino);
    h.f[2] = PathHash(t);
    h.f[3] = static_cast<std::uint64_t>(t.st.st_size);
    h.f[4] = kHashStart;
    h.f[5] = newHash;
    const bool ok =
        Source::CopyRange(t.fd.Get(), 0, c.Get(), kHeaderSize, 0, t.st.st_size, &h.f[4]) &&
        PwriteAll(c.Get(), HeaderText(h).data(), kHeaderSize, 0) && ::fsync(c.Get()) == 0;
    if (!ok) {
        err = errno;
        ::unlink(path.c_str());
        return CopyFailed(t, err);
    }
    FsyncDir(copyDir);
    return true;
}

bool SetCopyNewHash(const std::string& path, std::uint64_t newHash) {
    Fd c(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    const std::string field = FieldText(newHash, true);
    return c &&
           PwriteAll(c.Get(), field.data(), field.size(),
                     static_cast<off_t>(kMagicSize + kNewHashField * kFieldSize)) &&
           ::fsync(c.Get()) == 0;
}

bool RestoreFromCopy(const std::string& path, int out) {
    Fd c(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!c || ::fstat(c.Get(), &st) != 0) return false;
    const off_t size = st.st_size - static_cast<off_t>(kHeaderSize);
    return size >= 0 && Source::CopyRange(c.Get(), kHeaderSize, out, 0, 0, size, nullptr) &&
           ::ftruncate(out, size) == 0 && ::fsync(out) == 0;
}

// ---- Writing --------------------------------------------------------------------

// Gives a new file the owner, group and mode of the file it replaces (a
// fresh one the mode of the user's mask). False when that is not allowed.
bool KeepIdentity(int fd, const Target& t) {
    if (!t.exists) return ::fchmod(fd, 0666 & ~CurrentUmask()) == 0;
    struct stat cur;
    if (::fstat(fd, &cur) != 0) return false;
    if ((cur.st_uid != t.st.st_uid || cur.st_gid != t.st.st_gid) &&
        ::fchown(fd, t.st.st_uid, t.st.st_gid) != 0)
        return false;
    return ::fchmod(fd, t.st.st_mode & 07777) == 0;
}

// A locked temporary file "<prefix>XXXXXX" in dir; 0 or the error.
int MakeTemp(const std::string& dir, const std::string& prefix, Fd& fd, std::string& path) {
    path = dir + prefix + "XXXXXX";
    int f = ::mkostemp(path.data(), O_CLOEXEC);
    if (f < 0) return errno;
    ::flock(f, LOCK_EX | LOCK_NB);
    fd = Fd(f);
    return 0;
}

bool WriteInPlace(Target& t, const Source& src) {
    Fd out(::open(t.native.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!out) return Fail(t.ansi, "kann nicht geschrieben werden", errno);
    struct stat os;
    if (::fstat(out.Get(), &os) != 0 || os.st_dev != t.st.st_dev || os.st_ino != t.st.st_ino)
        return Fail(t.ansi, "kann nicht geschrieben werden", EBUSY);
    std::uint64_t newHash;
    if (!src.HashAll(newHash)) return Fail(t.ansi, "kann nicht geschrieben werden", errno);
    std::string copy = t.journal;
    if (!copy.empty()) {
        // The copy of the save that was cut short still holds the old content.
        if (!SetCopyNewHash(copy, newHash)) return CopyFailed(t, errno);
    } else if (!WriteCopy(t, newHash, copy)) {
        return false;
    }
    if (Hook()) Hook()(InPlaceStep::CopyWritten);
    const off_t size = src.Size();
    const off_t half = Hook() ? size / 2 : size;
    bool ok = src.CopyTo(out.Get(), 0, half);
    if (ok && Hook()) Hook()(InPlaceStep::HalfWritten);
    ok = ok && src.CopyTo(out.Get(), half, size) && ::ftruncate(out.Get(), size) == 0 &&
         ::fsync(out.Get()) == 0;
    if (!ok) {
        const int err = errno;
        // The old content goes back; where even that fails, the copy stays
        // for the next reader.
        if (RestoreFromCopy(copy, out.Get())) ::unlink(copy.c_str());
        return Fail(t.ansi, "kann nicht geschrieben werden", err);
    }
    ::unlink(copy.c_str());
    return true;
}

// Puts the finished temporary file in the target's place by a rename, when
// it can keep the target's owner, group and mode; *err says why not.
bool RenameIntoPlace(Target& t, int fd, const std::string& tmpPath, int& err) {
    if (!KeepIdentity(fd, t)) {
        err = EPERM;
        return false;
    }
    if (::fsync(fd) != 0 || ::rename(tmpPath.c_str(), t.native.c_str()) != 0) {
        err = errno;
        return false;
    }
    FsyncDir(t.dir);
    if (!t.journal.empty()) ::unlink(t.journal.c_str());
    return true;
}

bool WriteTarget(Target& t, const Source& src) {
    if (!forceInPlace || !t.exists) {
        RemoveStaleLeftovers(t.dir, t.name + ".");
        Fd tmp;
        std::string tmpPath;
        int err = MakeTemp(t.dir, t.name + ".", tmp, tmpPath);
        if (err == 0) {
            if (!src.CopyTo(tmp.Get(), 0, src.Size())) {
                err = errno;
                ::unlink(tmpPath.c_str());
                return Fail(t.ansi, "kann nicht geschrieben werden", err);
            }
            if (RenameIntoPlace(t, tmp.Get(), tmpPath, err)) return true;
            ::unlink(tmpPath.c_str());
            if (!t.exists || !(err == EPERM || err == EACCES || err == EBUSY))
                return Fail(t.ansi, "kann nicht geschrieben werden", err);
        } else if (!t.exists || !FolderRefuses(err)) {
            return Fail(t.ansi, "kann nicht geschrieben werden", err);
        }
    }
    return WriteInPlace(t, src);
}

} // namespace

// ---- Interface --------------------------------------------------------------------

const std::string& LastFileError() {
    return lastError;
}

ReadState ReadSharedFile(std::string_view ansiPath, std::string& data) {
    lastError.clear();
    data.clear();
    Target t;
    Resolve(ansiPath, t);
    if (!OpenTarget(t, LOCK_SH, true)) return ReadState::Unreadable;
    if (!t.exists) return ReadState::Missing;
    return LoadContent(t, data, false) ? ReadState::Read : ReadState::Unreadable;
}

bool UpdateSharedFile(std::string_view ansiPath, const std::function<bool(std::string&)>& change) {
    lastError.clear();
    Target t;
    Resolve(ansiPath, t);
    if (!OpenTarget(t, LOCK_EX, true)) return false;
    std::string data;
    if (t.exists && !LoadContent(t, data, true)) return false;
    if (!change(data)) return false;
    return WriteTarget(t, Source::Bytes(data));
}

bool ReplaceSharedFile(std::string_view ansiPath, std::string_view data) {
    return UpdateSharedFile(ansiPath, [data](std::string& content) {
        content.assign(data);
        return true;
    });
}

int CreateSharedFile(std::string_view ansiPath, std::string_view data) {
    lastError.clear();
    Target t;
    Resolve(ansiPath, t);
    RemoveStaleLeftovers(t.dir, t.name + ".");
    Fd tmp;
    std::string tmpPath;
    if (int err = MakeTemp(t.dir, t.name + ".", tmp, tmpPath); err != 0) {
        Fail(t.ansi, "kann nicht angelegt werden", err);
        return -1;
    }
    const bool written =
        Source::Bytes(data).CopyTo(tmp.Get(), 0, static_cast<off_t>(data.size())) &&
        KeepIdentity(tmp.Get(), t) && ::fsync(tmp.Get()) == 0;
    int result = -1;
    int err = errno;
    if (written) {
        if (::link(tmpPath.c_str(), t.native.c_str()) == 0) {
            FsyncDir(t.dir);
            result = 1;
        } else {
            err = errno;
            if (err == EEXIST) result = 0;
        }
    }
    ::unlink(tmpPath.c_str());
    if (result < 0) Fail(t.ansi, "kann nicht angelegt werden", err);
    return result;
}

std::string SpoolPrefix(std::string_view nativeName) {
    // With the dot and the unique ending the spool's name stays below the
    // file system's 255 bytes; the cut never splits a UTF-8 sequence.
    constexpr std::size_t kMax = 200;
    std::size_t keep = std::min(nativeName.size(), kMax);
    while (keep > 0 && keep < nativeName.size() && (nativeName[keep] & 0xC0) == 0x80) --keep;
    std::string prefix;
    prefix.reserve(keep + 2);
    prefix += '.';
    prefix.append(nativeName.substr(0, keep));
    prefix += '-';
    return prefix;
}

void RemoveStaleLeftovers(const std::string& nativeDir, std::string_view prefix) {
    DIR* d = ::opendir(nativeDir.empty() ? "." : nativeDir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
        bool unique = true;
        for (char c : name.substr(prefix.size()))
            unique = unique &&
                     ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (!unique) continue;
        const std::string path = nativeDir + std::string(name);
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            now - st.st_mtime >= kLeftoverSeconds)
            stale.push_back(path);
    }
    ::closedir(d);
    for (const std::string& path : stale) {
        // In use while somebody holds it locked; one that cannot be opened is
        // left to its owner.
        Fd f(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!f || ::flock(f.Get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat a, b;
        if (::fstat(f.Get(), &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
            a.st_dev == b.st_dev)
            ::unlink(path.c_str());
    }
}

// ---- SpoolFile ------------------------------------------------------------------

SpoolFile::~SpoolFile() {
    Discard();
}

bool SpoolFile::Open(const std::string& nativeTarget) {
    Discard();
    lastError.clear();
    target_ = nativeTarget;
    Target t;
    ResolveNative(nativeTarget, t);
    struct stat st;
    const bool exists = ::stat(t.native.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        lastError = t.ansi + (S_ISDIR(st.st_mode) ? " ist ein Ordner, keine Datei"
                                                  : " ist keine gewöhnliche Datei");
        return false;
    }
    const std::string prefix = SpoolPrefix(t.name);
    RemoveStaleLeftovers(t.dir, prefix);
    Fd fd;
    int err = MakeTemp(t.dir, prefix, fd, path_);
    if (err != 0) {
        // A folder that takes no new file: the job is written in the
        // temporary folder and then into the existing file.
        if (!exists || !FolderRefuses(err)) {
            path_.clear();
            return Fail(t.ansi, "kann nicht angelegt werden", err);
        }
        path_.clear();
        if (!OpenTemporary()) return false;
        target_ = nativeTarget;
        return true;
    }
    ::fchmod(fd.Get(), 0666 & ~CurrentUmask());
    fd_ = fd.Release();
    return true;
}

bool SpoolFile::OpenTemporary() {
    Discard();
    lastError.clear();
    target_.clear();
    const std::string dir = TempDirectory();
    RemoveStaleLeftovers(dir, "zolan-print-");
    Fd fd;
    if (int err = MakeTemp(dir, "zolan-print-", fd, path_); err != 0) {
        path_.clear();
        return Fail(AnsiPath(dir), "nimmt keine Datei an", err);
    }
    fd_ = fd.Release();
    return true;
}

bool SpoolFile::Install() {
    lastError.clear();
    Target t;
    ResolveNative(target_, t);
    if (fd_ < 0 || target_.empty()) return Fail(t.ansi, "kann nicht geschrieben werden", EBADF);
    bool ok = OpenTarget(t, LOCK_EX, false);
    if (ok && t.exists && t.readable) FindCopy(t, true);
    std::optional<Source> src = Source::File(fd_);
    if (ok && !src) ok = Fail(t.ansi, "kann nicht geschrieben werden", errno);
    if (ok) {
        const bool beside =
            path_.rfind(t.dir + ".", 0) == 0 && path_.find('/', t.dir.size()) == std::string::npos;
        int err = EACCES;
        if (beside && (!forceInPlace || !t.exists)) {
            if (RenameIntoPlace(t, fd_, path_, err)) {
                path_.clear();
                Discard();
                return true;
            }
            if (!t.exists || !(err == EPERM || err == EACCES || err == EBUSY))
                ok = Fail(t.ansi, "kann nicht geschrieben werden", err);
        }
        if (ok && !t.exists) ok = Fail(t.ansi, "kann nicht angelegt werden", err);
        if (ok) ok = WriteInPlace(t, *src);
    }
    Discard();
    return ok;
}

void SpoolFile::Discard() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- Seams ------------------------------------------------------------------------

void ForceInPlaceWrites(bool on) {
    forceInPlace = on;
}

void SetInPlaceHook(std::function<void(InPlaceStep)> hook) {
    Hook() = std::move(hook);
}

} // namespace platform
