// INI files in the standard Windows format, with the semantics of the old
// platform's profile functions: sections and keys matched without regard to
// case, defaults for missing keys or files, values cut to the caller's buffer,
// writes that change only the one line they concern, CR LF line ends,
// Windows-1252 bytes kept as they are. Files are read and written as shared
// files (platform/safefile.h): owner, group and mode kept, a file that cannot
// be read never overwritten.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Reads a value into buf (size bytes, terminator included); the default when
// the file, section or key is missing. Returns the number of characters copied.
int GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                            int size, const char* file);
// The value's leading decimal number (with sign); def when the key is
// missing, 0 when the value does not begin with a number.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
// Writes key=value; value nullptr removes the key, key nullptr removes the
// section. Values with line breaks are refused. Returns false when the file
// cannot be read or written (LastFileError says why).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// The user's main settings file, the stand-in for the old platform's WIN.INI:
// $ZOLAN_WININI, else $XDG_CONFIG_HOME/zolan/win.ini, else ~/.config/zolan/win.ini.
std::string MainSettingsFile();
int GetProfileString(const char* section, const char* key, const char* def, char* buf, int size);
bool WriteProfileString(const char* section, const char* key, const char* value);

// The file model behind the functions above.
class IniDocument {
public:
    // A missing file gives an empty document; so does one that cannot be
    // read, and then the result is false.
    bool Load(std::string_view ansiPath);
    void Parse(std::string_view bytes);
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    bool Set(std::string_view section, std::string_view key, const char* value);
    bool RemoveSection(std::string_view section);
    std::string Serialize() const;
    bool Save(std::string_view ansiPath) const;

private:
    struct Range {
        std::size_t header; // index of the section line
        std::size_t end;    // one past the last line that belongs to it
    };
    std::optional<Range> FindSection(std::string_view section) const;
    std::optional<std::size_t> FindKey(const Range& r, std::string_view key) const;

    std::vector<std::string> lines_; // raw bytes, without line ends
    bool utf8_ = false;              // the file began with a UTF-8 byte order mark
};

} // namespace platform
