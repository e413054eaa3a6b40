/*
 * Builds two 256-entry tables for a code page, one from byte to ANSI byte and one from byte to
 * Unicode character, then translates text through them. Load fills both with the help of iconv and
 * has to succeed before ToAnsi is used, since ToAnsi does nothing but look up bytes. What has no
 * ANSI counterpart is replaced and can be collected for DescribeUnmappable to put into words.
 */
#include "copy/codepage.h"

#include "platform/charset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <iterator>

namespace zolcopy {
namespace {

// Lies above U+10FFFF, the last Unicode character, so it cannot clash with a real one. The low
// byte is free for the byte itself: 0x81 is kept as 0xFFFF81.
constexpr char32_t kUnassigned = 0xFFFF00;

// DOS showed 0x14 and 0x15 as ¶ and §, and users typed § as 0x15; the
// suite reads them so in every DOS text.
bool IsDosCodePage(int n) {
    static constexpr int kDos[] = {437, 737, 775, 850, 852, 855, 857, 858,
                                   860, 861, 862, 863, 864, 865, 866, 869};
    return std::find(std::begin(kDos), std::end(kDos), n) != std::end(kDos);
}

class Converter {
public:
    explicit Converter(const std::string& from) : cd_(iconv_open("UTF-32LE", from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    // A copy would close the same iconv descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // One byte to one character: 0 ok, EILSEQ unassigned, EINVAL a lead byte.
    int Convert(unsigned char byte, char32_t& out) {
        // Resets the shift state, so that no byte is read in the light of the one before.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char in[1] = {static_cast<char>(byte)};
        unsigned char buf[8] = {};
        char* ip = in;
        char* op = reinterpret_cast<char*>(buf);
        std::size_t il = 1, ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return errno;
        // Success without exactly one UTF-32 character, which takes 4 bytes, counts as not
        // single-byte too.
        if (sizeof buf - ol != 4) return EINVAL;
        out = static_cast<char32_t>(buf[0] | buf[1] << 8 | buf[2] << 16 | buf[3] << 24);
        return 0;
    }

private:
    iconv_t cd_;
};

} // namespace

bool CodePage::Load(int number, std::string& reason) {
    number_ = number;
    if (number == 1252) {
        // The programs' own code page: every byte stays as it is.
        for (int b = 0; b < 256; ++b) {
            ansi_[b] = static_cast<short>(b);
            uni_[b] = platform::AnsiToUnicode(static_cast<unsigned char>(b));
        }
        return true;
    }
    Converter conv("CP" + std::to_string(number));
    if (number <= 0 || number > 65535 || !conv.ok()) {
        reason = "Codepage " + std::to_string(number) + " ist diesem System unbekannt";
        return false;
    }
    for (int b = 0; b < 256; ++b) {
        char32_t c = 0;
        int rc = conv.Convert(static_cast<unsigned char>(b), c);
        // One lead byte rules out the whole page, as a table by single bytes cannot hold it; an
        // unassigned byte below costs only its own entry.
        if (rc == EINVAL) {
            reason = "Codepage " + std::to_string(number) +
                     " braucht mehr als ein Byte je Zeichen und wird nicht unterstützt";
            return false;
        }
        if (rc != 0) {
            ansi_[b] = -1;
            uni_[b] = kUnassigned + static_cast<char32_t>(b);
            continue;
        }
        // Replaced before both tables are filled, so they agree on the character.
        if (IsDosCodePage(number) && b == 0x14) c = 0xB6;
        if (IsDosCodePage(number) && b == 0x15) c = 0xA7;
        uni_[b] = c;
        ansi_[b] = static_cast<short>(platform::UnicodeToAnsi(c));
    }
    return true;
}

std::string CodePage::ToAnsi(std::string_view text, char substitute,
                             std::vector<Unmappable>* bad) const {
    // One byte becomes one byte, so positions in bad hold for the input and the result alike.
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(out[i]);
        short a = ansi_[b];
        if (a >= 0) {
            out[i] = static_cast<char>(a);
            continue;
        }
        out[i] = substitute;
        if (bad) bad->push_back({i, uni_[b]});
    }
    return out;
}

std::string DescribeUnmappable(const Unmappable& u) {
    char buf[32];
    if (u.cp >= kUnassigned)
        std::snprintf(buf, sizeof buf, "Byte 0x%02X (nicht belegt)",
                      static_cast<unsigned>(u.cp - kUnassigned));
    else
        std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u.cp));
    return buf;
}

} // namespace zolcopy
