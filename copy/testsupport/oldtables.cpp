/*
 * Makes test data that needs no storage, since the text of a cell follows from its row and field
 * numbers alone. AdressTable describes the columns and hands over a row callback. For each row the
 * callback takes the Windows-1252 text from AdressValue and passes it through Encode into the
 * table's code page.
 */
#include "copy/testsupport/oldtables.h"

#include "wengine/adress.h"

#include <algorithm>
#include <cstdio>
#include <iconv.h>

namespace oldtables {

std::string Encode(const std::string& ansi, int cp) {
    if (cp == 1252) return ansi;
    iconv_t cd = iconv_open(("CP" + std::to_string(cp)).c_str(), "CP1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(ansi.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(ansi.data());
    char* op = out.data();
    std::size_t il = ansi.size(), ol = out.size();
    const bool ok = iconv(cd, &in, &il, &op, &ol) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    // iconv lowers ol by the bytes it writes, so size minus ol is the length used. A failed
    // conversion gives an empty string, not the part converted so far.
    out.resize(out.size() - ol);
    return ok ? out : std::string();
}

std::string AdressValue(std::int64_t r, int f) {
    static const char* const kWords[] = {"Müller",     "Äußere Straße", "Öztürk", "Übersee",
                                         "Großkreutz", "Weiß",          "Füße",   "Häßler-Björn"};
    if (f == 1) {
        char k[24];
        std::snprintf(k, sizeof k, "%06lld", static_cast<long long>(r + 1));
        return k;
    }
    // Tested before the full-width case, so row 10, which meets both conditions, is blank.
    if (r % 7 == 3) return "";
    const std::size_t width = static_cast<std::size_t>(AdressFieldWidth(f));
    std::string s;
    if (r % 5 == 0) {
        // The % 9 below counts bytes, so each of the nine characters has to be one byte, as in
        // Windows-1252.
        static const char kFill[] = "ÄÖÜäöüßAz";
        while (s.size() < width) s += kFill[(s.size() + static_cast<std::size_t>(f)) % 9];
    } else {
        s = std::string(kWords[(r + f) % 8]) + " " + std::to_string(r);
    }
    s.resize(std::min(s.size(), width));
    return s;
}

pxwriter::Table AdressTable(std::int64_t rows, const std::string& version, int codePage) {
    pxwriter::Table t;
    for (int f = 1; f <= AdressFieldCount; ++f) {
        zolcopy::FieldSpec s;
        s.name = AdressFieldNames[f - 1];
        s.kind = zolcopy::FieldKind::Alpha;
        s.size = AdressFieldWidth(f);
        t.fields.push_back(s);
    }
    t.keyFields = 1;
    t.version = version;
    t.codePage = codePage;
    t.rows = rows;
    // codePage is captured by value because the callback outlives this call; cells must already
    // hold one entry per field.
    t.row = [codePage](std::int64_t r, std::vector<pxwriter::Cell>& cells) {
        for (int f = 1; f <= AdressFieldCount; ++f)
            cells[static_cast<std::size_t>(f - 1)] =
                pxwriter::Text(Encode(AdressValue(r, f), codePage));
    };
    return t;
}

} // namespace oldtables
