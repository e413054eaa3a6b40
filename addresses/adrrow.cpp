/*
 * Moves address rows between the engine's record buffers and strings, checks a table's layout,
 * packs customer numbers into integers and folds text for comparison. Engine fields count from 1
 * while the name and width arrays count from 0, hence the f - 1. ReadRow and PutRow go by field
 * number without looking at names, so they rely on a layout that CheckAddressLayout would accept.
 * Nothing is kept between calls.
 */
#include "addresses/adrrow.h"

#include "platform/charset.h"
#include "platform/text.h"

PXCODE ReadRow(RECORDHANDLE rh, AdrRow& row) {
    char buf[kMaxFieldBytes];
    for (int f = 1; f <= AdressFieldCount; ++f) {
        buf[0] = '\0';
        // A failure at field f leaves row mixed: the fields before f are new, the rest keep what
        // the caller's row held.
        if (PXCODE err = PXGetAlpha(rh, static_cast<FIELDHANDLE>(f), sizeof buf, buf)) return err;
        row[f].assign(buf);
    }
    return PXSUCCESS;
}

PXCODE PutRow(RECORDHANDLE rh, const AdrRow& row) {
    if (PXCODE err = PXRecBufEmpty(rh)) return err;
    for (int f = 1; f <= AdressFieldCount; ++f) {
        // Skipping is enough for a blank field because the buffer was emptied above; without that,
        // the previous record's value would stay.
        if (row[f].empty()) continue;
        if (PXCODE err = PXPutAlpha(rh, static_cast<FIELDHANDLE>(f), row[f].c_str())) return err;
    }
    return PXSUCCESS;
}

std::string CheckAddressLayout(TABLEHANDLE th, AdrWidths& widths) {
    int n = 0;
    if (PXRecNFlds(th, &n) != PXSUCCESS || n != AdressFieldCount)
        return "Die Tabelle hat " + std::to_string(n) + " statt " +
               std::to_string(AdressFieldCount) + " Felder.";
    for (int f = 1; f <= AdressFieldCount; ++f) {
        char name[PXMAXFIELDNAME + 1] = "", type[8] = "";
        PXFldName(th, static_cast<FIELDHANDLE>(f), sizeof name, name);
        PXFldType(th, static_cast<FIELDHANDLE>(f), sizeof type, type);
        if (!platform::EqualNoCase(name, AdressFieldNames[f - 1]))
            return "Feld " + std::to_string(f) + " heißt " + name + " statt " +
                   AdressFieldNames[f - 1] + ".";
        if (type[0] != 'A')
            return std::string("Feld ") + AdressFieldNames[f - 1] + " ist kein Textfeld.";
        // The type text carries the width behind its letter: "A40" gives 40. When a later field
        // fails the check, widths is already partly filled.
        widths[static_cast<std::size_t>(f - 1)] = std::atoi(type + 1);
    }
    return {};
}

AdrKey PackKey(std::string_view kdnr) {
    AdrKey k = 0;
    // The first byte lands highest and short numbers are padded with zero bytes at the end, so
    // "42" sorts before "420". Bytes after the sixth are dropped.
    for (std::size_t i = 0; i < 6; ++i)
        k = (k << 8) | (i < kdnr.size() ? static_cast<unsigned char>(kdnr[i]) : 0u);
    return k;
}

std::string KeyText(AdrKey key) {
    std::string s;
    for (int shift = 40; shift >= 0; shift -= 8) {
        char c = static_cast<char>((key >> shift) & 0xFF);
        // Zero bytes are PackKey's padding; leaving them out gives "42" back as two characters.
        if (c) s += c;
    }
    return s;
}

namespace {

// The capital base letters of the Windows-1252 letters beyond ASCII, as the
// engine's order weighs them; null for characters that stay as they are.
const char* FoldedLetter(unsigned char c) {
    switch (c) {
    case 0x8A:
    case 0x9A:
        return "S"; // Š š
    case 0x8C:
    case 0x9C:
        return "OE"; // Œ œ
    case 0x8E:
    case 0x9E:
        return "Z"; // Ž ž
    case 0x9F:
    case 0xFF:
    case 0xDD:
    case 0xFD:
        return "Y";
    case 0x83:
        return "F"; // ƒ
    case 0xAA:
        return "A"; // ª
    case 0xBA:
        return "O"; // º
    case 0xC6:
    case 0xE6:
        return "AE";
    case 0xC7:
    case 0xE7:
        return "C";
    case 0xD0:
    case 0xF0:
        return "D";
    case 0xD1:
    case 0xF1:
        return "N";
    case 0xDE:
    case 0xFE:
        return "TH";
    case 0xDF:
        return "SS";
    default:
        break;
    }
    if ((c >= 0xC0 && c <= 0xC5) || (c >= 0xE0 && c <= 0xE5)) return "A";
    if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB)) return "E";
    if ((c >= 0xCC && c <= 0xCF) || (c >= 0xEC && c <= 0xEF)) return "I";
    // 0xD7 and 0xF7, the signs × and ÷, are left out of the ranges and so stay unfolded.
    if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8 || (c >= 0xF2 && c <= 0xF6) || c == 0xF8) return "O";
    if ((c >= 0xD9 && c <= 0xDC) || (c >= 0xF9 && c <= 0xFC)) return "U";
    return nullptr;
}

} // namespace

// The result can be longer than the input: "Straße" becomes "STRASSE". Positions in the folded
// text therefore don't match those in the original.
std::string FoldForIndex(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z')
            out += static_cast<char>(c - 32);
        else if (const char* f = c >= 0x80 ? FoldedLetter(c) : nullptr)
            out += f;
        else
            out += ch;
    }
    return out;
}

bool IsFieldChar(char32_t cp) {
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;
    return platform::UnicodeToAnsi(cp) >= 0;
}
