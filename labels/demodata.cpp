// Demo data for the label program, the same on every run:
//   zoleti_demodata DIR [COUNT]
// writes DIR/ZOLAN.INI (data directory DIR/daten/ by its full path, forms
// file DIR/etidat.dat, standard form "A4 3x8 70x36") and fills
// DIR/daten/ADRESS with COUNT (200) German addresses, DIR/daten/ADSELEK with
// those on the Christmas list, and the side tables ADTELE, ADMEMO and ADSONST
// with a few rows each. What exists already is kept as it is (a demo the
// user has worked with); only what is missing is made.
#include "labels/etiform.h"
#include "platform/charset.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "pxengine/pxengine.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Three columns of 70.00 make 210 and eight rows of 36.00 make 288; with the top margin of 4.5 the
// sheet leaves 4.5 free at the foot of 297. The values stand in the order in which StringToForm
// reads them: width, height, counts, gaps, margins.
constexpr const char* kStandardForm = "A4 3x8 70x36\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5";
// Must fit into GRPSPEZ whole, because FillTable compares the stored text with it to choose the
// rows for ADSELEK.
constexpr const char* kChristmas = "Weihnachten";

// A change in the length of this or another list changes which entries are picked from that list,
// since Next takes its number modulo the length.
constexpr const char* kMen[] = {
    "Jürgen",       "Björn",       "Günther",    "Jörg",       "Sören",    "Uwe",
    "Klaus-Dieter", "Hans-Jürgen", "Karl-Heinz", "Andreas",    "Matthias", "Stefan",
    "Thomas",       "Michael",     "Wolfgang",   "Dieter",     "Helmut",   "Ralf",
    "Bernd",        "Lukas",       "Jonas",      "Maximilian", "Felix",    "Niklas",
    "Sebastian",    "Florian",     "Tobias",     "Markus",     "Götz",     "Reinhold"};
constexpr const char* kWomen[] = {
    "Käthe",  "Hannelore", "Ursula",  "Jutta",        "Brigitte",    "Bärbel",
    "Gisela", "Renate",    "Sabine",  "Petra",        "Anja",        "Ute",
    "Doris",  "Heike",     "Sophie",  "Marie",        "Lea",         "Annika",
    "Katrin", "Claudia",   "Susanne", "Stefanie",     "Martina",     "Gesa",
    "Frauke", "Dörte",     "Mareike", "Anne-Kathrin", "Marie-Luise", "Hildegard"};
constexpr const char* kSurnames[] = {"Müller",
                                     "Schmidt",
                                     "Schneider",
                                     "Fischer",
                                     "Weber",
                                     "Meyer",
                                     "Wagner",
                                     "Becker",
                                     "Schulz",
                                     "Hoffmann",
                                     "Schäfer",
                                     "Koch",
                                     "Bauer",
                                     "Richter",
                                     "Klein",
                                     "Wolf",
                                     "Schröder",
                                     "Neumann",
                                     "Schwarz",
                                     "Zimmermann",
                                     "Braun",
                                     "Krüger",
                                     "Hartmann",
                                     "Lange",
                                     "Werner",
                                     "Krause",
                                     "Lehmann",
                                     "Köhler",
                                     "König",
                                     "Fuchs",
                                     "Möller",
                                     "Weiß",
                                     "Jäger",
                                     "Groß",
                                     "Böhm",
                                     "Krämer",
                                     "Kühn",
                                     "Großmann",
                                     "Meißner",
                                     "Fröhlich",
                                     "Süß",
                                     "Oßwald",
                                     "Löffler",
                                     "Nüßlein",
                                     "Straßburger",
                                     "Weißenböck",
                                     "Dürr",
                                     "Thürmer",
                                     "Meyer-Lüdenscheidt",
                                     "von Bülow-Schwerin",
                                     "Schulze-Großkreutz",
                                     "zu Hohenlohe-Öhringen",
                                     "Wüstenhöfer-Königsberger",
                                     "Graf von Schönborn-Wiesentheid"};
// One picked name goes into both NAME and Firma, so each entry has to suit both fields.
constexpr const char* kCompanies[] = {
    "Bäckerei Größl GmbH",   "Müller & Söhne KG",           "Autohaus Schäfer GmbH & Co. KG",
    "Blumen Weiß e.K.",      "Straßenbau Öztürk GmbH",      "Zahnarztpraxis Dr. Fröhlich",
    "Getränke Hülsmann OHG", "Schreinerei Jäger & Partner", "Buchhandlung Lößnitz",
    "Elektro Kühne GmbH"};
constexpr const char* kStreets[] = {"Hauptstraße",
                                    "Bahnhofstraße",
                                    "Schloßallee",
                                    "Am Mühlbach",
                                    "Königsallee",
                                    "Lindenstraße",
                                    "Gartenweg",
                                    "Kirchgasse",
                                    "Friedrich-Ebert-Straße",
                                    "Kaiser-Wilhelm-Ring",
                                    "Große Bäckerstraße",
                                    "Zur Alten Ölmühle",
                                    "Goethestraße",
                                    "Schillerplatz",
                                    "Am Gänsemarkt",
                                    "Jägerstraße",
                                    "Brückenstraße",
                                    "Marktplatz",
                                    "Schwanthalerstraße",
                                    "Straße des 17. Juni",
                                    "Hinter der Mauer",
                                    "Eichendorffstraße",
                                    "Dr.-Wilhelm-Külz-Straße",
                                    "Weißenburger Straße",
                                    "Fürstenwall",
                                    "Düsseldorfer Straße",
                                    "Mühlenstraße",
                                    "Rosenstraße"};
// The three texts belong together and are picked as one row, so that postal code, town and
// dialling code match. They are texts because leading zeros count, as in "01067" and "030".
struct Town {
    const char* plz;
    const char* name;
    const char* vorwahl;
};
constexpr Town kTowns[] = {
    {"10115", "Berlin", "030"},
    {"20095", "Hamburg", "040"},
    {"80331", "München", "089"},
    {"50667", "Köln", "0221"},
    {"60311", "Frankfurt am Main", "069"},
    {"70173", "Stuttgart", "0711"},
    {"40213", "Düsseldorf", "0211"},
    {"04109", "Leipzig", "0341"},
    {"01067", "Dresden", "0351"},
    {"30159", "Hannover", "0511"},
    {"90403", "Nürnberg", "0911"},
    {"28195", "Bremen", "0421"},
    {"99084", "Erfurt", "0361"},
    {"66111", "Saarbrücken", "0681"},
    {"79098", "Freiburg im Breisgau", "0761"},
    {"97070", "Würzburg", "0931"},
    {"37073", "Göttingen", "0551"},
    {"93047", "Regensburg", "0941"},
    {"23552", "Lübeck", "0451"},
    {"06108", "Halle (Saale)", "0345"},
    {"14467", "Potsdam", "0331"},
    {"69117", "Heidelberg", "06221"},
    {"87435", "Kempten (Allgäu)", "0831"},
    {"26122", "Oldenburg (Oldb)", "0441"},
    {"49074", "Osnabrück", "0541"},
    {"48143", "Münster", "0251"},
    {"41061", "Mönchengladbach", "02161"},
    {"73728", "Esslingen am Neckar", "0711"},
    {"82467", "Garmisch-Partenkirchen", "08821"},
    {"92637", "Weiden in der Oberpfalz", "0961"},
    {"15230", "Frankfurt (Oder)", "0335"},
    {"02826", "Görlitz", "03581"},
    {"21335", "Lüneburg", "04131"},
    {"07743", "Jena", "03641"},
    {"96047", "Bamberg", "0951"},
    {"67059", "Ludwigshafen am Rhein", "0621"},
};
// "Kunde" stands three times among six entries, so about half of the addresses get it.
constexpr const char* kGroups[] = {"Kunde", "Kunde", "Kunde", "Lieferant", "Verein", "Privat"};

// A fixed sequence of numbers, so that every run gives the same addresses.
class Sequence {
public:
    // Returns a number from 0 to bound - 1; bound must not be 0. The state steps on by a linear
    // congruential formula that wraps at 64 bits, which is well defined for unsigned numbers. The
    // shift drops the low 33 bits, as the low bits of such a generator repeat after short periods.
    // Each call moves the state by exactly one step, whatever the bound.
    unsigned Next(unsigned bound) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>((state_ >> 33) % bound);
    }
    // N comes from the type of the array, so the index always lies inside the list; a plain
    // pointer would not compile here.
    template <class T, std::size_t N> const T& Pick(const T (&list)[N]) {
        return list[Next(static_cast<unsigned>(N))];
    }

private:
    // Each new Sequence starts from this value. The tables rely on it: each fill makes its own
    // Sequence and so meets the same addresses. Another start value would no longer match tables
    // already on disk.
    std::uint64_t state_ = 0x5A4F4C4554490001ULL;
};

// Callers pass sizeof of the member itself, since the array arrives here only as a pointer and its
// size is lost.
void Put(char* member, std::size_t size, const std::string& text) {
    platform::CopyText(member, size, text);
}

// Only KDNR comes from the number; everything else is drawn from seq. Address n is therefore right
// only if the addresses 1 to n-1 were made from the same Sequence before it. Adding, removing or
// moving a draw changes this address and those after it.
TAdressRecord MakeAddress(int number, Sequence& seq) {
    TAdressRecord r;
    ClearAdressRecord(r);
    char kdnr[8];
    // Six digits and the closing null fit into the buffer because main limits the count to 999999.
    // Customer 42 becomes "000042", and the leading zeros make the order of the texts that of the
    // numbers.
    platform::FormatText(kdnr, sizeof kdnr, "%06d", number);
    Put(r.KDNR, sizeof r.KDNR, kdnr);
    // One draw decides the sort of address: 0 and 1 are companies, 19 is a family, the even
    // numbers from 2 to 18 are men and the odd ones from 3 to 17 women.
    const unsigned kind = seq.Next(20);
    if (kind < 2) {
        // A company: no first name, so the name line starts with a blank.
        const char* company = seq.Pick(kCompanies);
        // Kind 1 leaves the salutation empty, so the data also holds companies without "Firma".
        Put(r.ANREDE, sizeof r.ANREDE, kind == 0 ? "Firma" : "");
        Put(r.NAME, sizeof r.NAME, company);
        Put(r.Firma, sizeof r.Firma, company);
    } else {
        const bool man = kind % 2 == 0;
        const char* title = "";
        // Both title numbers are even, so the titles come out as "Herr Dr." and "Herr Prof.", each
        // for about one address in twenty.
        if (kind == 4) title = " Dr.";
        if (kind == 6) title = " Prof.";
        Put(r.ANREDE, sizeof r.ANREDE,
            kind == 19 ? std::string("Familie") : std::string(man ? "Herr" : "Frau") + title);
        // A family gets no first name and draws none, so it uses up one number less than a person.
        // That does no harm as long as each table goes through the same addresses.
        Put(r.VORNAME, sizeof r.VORNAME,
            kind == 19 ? "" : (man ? seq.Pick(kMen) : seq.Pick(kWomen)));
        Put(r.NAME, sizeof r.NAME, seq.Pick(kSurnames));
    }
    char street[64];
    // House number and suffix are drawn in statements of their own, because C++ leaves open in
    // which order the arguments of a call are evaluated. With a single draw left inside FormatText
    // the sequence does not depend on the compiler.
    unsigned house = 1 + seq.Next(180);
    const char* suffix = seq.Next(8) == 0 ? "a" : "";
    platform::FormatText(street, sizeof street, "%s %u%s", seq.Pick(kStreets), house, suffix);
    Put(r.STRASSE, sizeof r.STRASSE, street);
    const Town& town = seq.Pick(kTowns);
    Put(r.PLZ, sizeof r.PLZ, town.plz);
    Put(r.STADT, sizeof r.STADT, town.name);
    Put(r.LAND, sizeof r.LAND, "D");
    Put(r.VORWAHL, sizeof r.VORWAHL, town.vorwahl);
    char phone[16];
    // The range is 200000 to 999998, so the number always has six digits.
    platform::FormatText(phone, sizeof phone, "%u", 200000 + seq.Next(799999));
    Put(r.TELEFON, sizeof r.TELEFON, phone);
    Put(r.GRUPPE, sizeof r.GRUPPE, seq.Pick(kGroups));
    // The number is drawn for every address, on the list or not, so the sequence stays in step. Of
    // 200 addresses about 60 get the mark.
    if (seq.Next(10) < 3) Put(r.GRPSPEZ, sizeof r.GRPSPEZ, kChristmas);
    return r;
}

// Always returns false, so that a bool function can report and leave in one statement.
bool Fail(const std::string& text) {
    std::fprintf(stderr, "zoleti_demodata: %s\n", platform::AnsiToConsole(text).c_str());
    return false;
}

// Both paths must end with a slash, as file names are simply appended to dir; main sees to that.
bool WriteIni(const std::string& dir, const std::string& data) {
    const std::string ini = dir + "ZOLAN.INI";
    const std::string forms = dir + "etidat.dat";
    struct Key {
        const char* section;
        const char* key;
        std::string value;
    };
    // The data directory is entered under both sections. The forms file is only named here, not
    // made: LoadFormList takes a missing file as an empty list.
    const Key keys[] = {{"Adress", "Daten", data}, {"Adress", "HELPFILE", dir + "ZOLAN.HLP"},
                        {"Adress", "BILDER", dir}, {"Adress", "TEXTE", dir},
                        {"Zoleti", "Daten", data}, {"Zoleti", "FORMDATEI", forms}};
    for (const Key& k : keys)
        if (!platform::WritePrivateProfileString(k.section, k.key, k.value.c_str(), ini.c_str()))
            return Fail("cannot write " + ini);
    TEtiForm form;
    // The line goes through a TEtiForm instead of straight into the file, because
    // WriteStandardForm stores it with '*' as separator: "A4 3x8 70x36**70.00*36.00* 3*
    // 8*0.0*0.0*0.0*4.5".
    StringToForm(form, kStandardForm);
    if (!WriteStandardForm(ini.c_str(), form)) return Fail("cannot write " + ini);
    return true;
}

// Fills one address table, with all addresses or only those marked kChristmas. The Sequence starts
// anew for each call, so a row of ADSELEK equals the row of ADRESS with the same KDNR, even if the
// two are made in different runs.
bool FillTable(const std::string& path, int count, bool selectionOnly) {
    TAdressTable table(path.c_str());
    // The open is tried only when the constructor left status 0; either failure ends in the same
    // message.
    if (table.GetStatus() != 0 || table.OpenOnIndex(0, 0) != 0)
        return Fail("cannot create " + path + ": " + PXERRMSG(table.GetStatus()));
    Sequence seq;
    int added = 0;
    for (int n = 1; n <= count; ++n) {
        TAdressRecord rec = MakeAddress(n, seq);
        // The test comes after MakeAddress on purpose: a skipped address must still use up its
        // numbers, or all later ones would differ from those in ADRESS.
        if (selectionOnly && std::string(rec.GRPSPEZ) != kChristmas) continue;
        if (int rc = table.InsertRecord(rec); rc != 0)
            return Fail("cannot add to " + path + ": " + PXERRMSG(rc));
        ++added;
    }
    // The close is checked before the count is printed, so the message appears only for a table
    // that was closed without an error.
    if (table.CloseTable() != 0) return Fail("cannot close " + path);
    std::printf("%s: %d Adressen\n", platform::AnsiToConsole(path).c_str(), added);
    return true;
}

// The side tables: a key on the customer number and a few texts, filled for
// some of the addresses (no program reads their fields; zolinx indexes them).
struct SideTable {
    // Appended to the data directory as it stands to give the path of the table.
    const char* name;
    // The first entry must be the customer number: FillSideTable makes field 1 the primary key and
    // writes KDNR into it.
    std::vector<const char*> fields; // "name type"
    int every;                       // one row for every nth address
    // Gives the texts for field 2 onward, in the order of fields and without the key, so one text
    // fewer than fields has entries.
    std::vector<std::string> (*values)(const TAdressRecord&, int n);
};

const SideTable kSideTables[] = {
    {TBL_ADTELE,
     {"KDNR A6", "ART A10", "NUMMER A20"},
     4,
     [](const TAdressRecord& r, int n) {
         // Only multiples of 4 arrive here, so the kinds alternate: address 4 gets "Mobil", 8
         // "Fax", 12 "Mobil" again. The fax number is the address's own telephone number with a 9
         // added.
         return std::vector<std::string>{n % 8 == 0 ? "Fax" : "Mobil",
                                         n % 8 == 0 ? std::string(r.VORWAHL) + " " + r.TELEFON + "9"
                                                    : "0170 " + std::to_string(1000000 + n * 7919)};
     }},
    {TBL_ADMEMO,
     {"KDNR A6", "NOTIZ A80"},
     7,
     [](const TAdressRecord& r, int n) {
         // Multiples of 7 are odd and even by turns: address 7 gets the delivery note, address 14
         // "Kontakt seit 2004" with its group.
         return std::vector<std::string>{n % 2 ? std::string("Bitte vor Lieferung anrufen.")
                                               : "Kontakt seit " + std::to_string(1990 + n % 30) +
                                                     ", Gruppe " + r.GRUPPE + "."};
     }},
    {TBL_ADSONST,
     {"KDNR A6", "MERKMAL A20", "WERT A40"},
     5,
     [](const TAdressRecord&, int n) {
         // Address 5 gets the newsletter row, address 10 the payment row, and so on by turns.
         return std::vector<std::string>{n % 2 ? "Newsletter" : "Zahlungsweise",
                                         n % 2 ? "ja" : "Lastschrift"};
     }},
};

// Makes the table, its key and its rows directly through the engine's functions, without a record
// class as FillTable has. With a count below t.every the table is still made, but stays without
// rows.
bool FillSideTable(const std::string& data, const SideTable& t, int count) {
    const std::string path = data + t.name;
    std::vector<std::string> names, types;
    for (const char* f : t.fields) {
        const std::string def = f;
        // Splits at the first blank: "ART A10" gives the name "ART" and the type "A10".
        names.push_back(def.substr(0, def.find(' ')));
        types.push_back(def.substr(def.find(' ') + 1));
    }
    // The pointers are taken only when both lists are complete. A later push_back could move the
    // strings and leave pointers to characters that are gone.
    std::vector<const char*> namePtrs, typePtrs;
    for (std::size_t i = 0; i < names.size(); ++i) {
        namePtrs.push_back(names[i].c_str());
        typePtrs.push_back(types[i].c_str());
    }
    // Fields are counted from 1, so this is KDNR in each of the side tables.
    FIELDHANDLE key = 1;
    if (PXCODE rc = PXTblCreate(path.c_str(), static_cast<int>(names.size()), namePtrs.data(),
                                typePtrs.data());
        rc != 0)
        return Fail("cannot create " + path + ": " + PXERRMSG(rc));
    // The primary key allows one row for each KDNR; the loop below keeps to that, as every n gives
    // another number.
    if (PXCODE rc = PXKeyAdd(path.c_str(), 1, &key, PXPRIMARY); rc != 0)
        return Fail("cannot index " + path + ": " + PXERRMSG(rc));
    TABLEHANDLE th;
    RECORDHANDLE rh;
    if (PXCODE rc = PXTblOpen(path.c_str(), &th, 0, 0); rc != 0)
        return Fail("cannot open " + path + ": " + PXERRMSG(rc));
    // From here on an error is kept in rc instead of returned at once, so that the table is closed
    // on every way out.
    PXCODE rc = PXRecBufOpen(th, &rh);
    Sequence seq;
    int added = 0;
    for (int n = 1; rc == 0 && n <= count; ++n) {
        // Made for every n, also for those skipped next, to stay in step with ADRESS.
        const TAdressRecord r = MakeAddress(n, seq);
        if (n % t.every != 0) continue;
        // One buffer serves all rows; emptying it keeps values of the row before out of the next.
        PXRecBufEmpty(rh);
        rc = PXPutAlpha(rh, 1, r.KDNR);
        const std::vector<std::string> values = t.values(r, n);
        // Field 1 holds the key, so values[0] goes to field 2 and values[1] to field 3.
        for (std::size_t f = 0; rc == 0 && f < values.size(); ++f)
            rc = PXPutAlpha(rh, static_cast<FIELDHANDLE>(f + 2), values[f].c_str());
        if (rc == 0) rc = PXRecAppend(th, rh);
        if (rc == 0) ++added;
    }
    if (rc == 0) rc = PXRecBufClose(rh);
    // The table is closed in any case, but its code counts only when nothing failed earlier; the
    // message thus names the first error.
    if (PXCODE closed = PXTblClose(th); rc == 0) rc = closed;
    if (rc != 0) return Fail("cannot fill " + path + ": " + PXERRMSG(rc));
    std::printf("%s: %d Zeilen\n", platform::AnsiToConsole(path).c_str(), added);
    return true;
}

// A failed query counts as "not there"; main then tries to make the table, and that attempt
// reports the trouble.
bool TableExists(const std::string& path) {
    int exists = 0;
    return PXTblExist(path.c_str(), &exists) == 0 && exists;
}

} // namespace

// Exit codes: 0 when everything is in place, 1 when a step failed, 2 for wrong arguments. The data
// directory has to come before the tables that go into it.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [COUNT]\n", argv[0]);
        return 2;
    }
    platform::UseDecimalPoint();
    // ZOLAN.INI names the data directory by its full path, as an installation's does.
    std::error_code ec;
    // Works on the text of the path alone and does not need the directory to exist. Run in /tmp/a,
    // "." becomes "/tmp/a/", which is why the slash below is added only when it is missing.
    const std::filesystem::path full = std::filesystem::absolute(argv[1], ec).lexically_normal();
    if (ec) {
        std::fprintf(stderr, "zoleti_demodata: %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    std::string dir = platform::AnsiPath(full.string());
    if (dir.empty() || dir.back() != '/') dir += '/';
    // atoi gives 0 for a text without a leading number, and the range check then refuses it. The
    // upper limit is what the six digits of KDNR can hold.
    const int count = argc == 3 ? std::atoi(argv[2]) : 200;
    if (count < 1 || count > 999999) {
        std::fprintf(stderr, "zoleti_demodata: COUNT must be 1 to 999999\n");
        return 2;
    }
    if (TheEngine.EngineOK() != 1) {
        std::fprintf(stderr, "zoleti_demodata: the table engine did not start\n");
        return 1;
    }
    const std::string data = dir + "daten/";
    // mkdir makes only the last directory of the path, so DIR itself must exist already. EEXIST is
    // the normal case on a second run.
    if (::mkdir(platform::NativePath(data).c_str(), 0755) != 0 && errno != EEXIST) {
        Fail("cannot make " + data);
        return 1;
    }
    if (!platform::FileExists(dir + "ZOLAN.INI") && !WriteIni(dir, data)) return 1;
    // ADRESS comes first, then ADSELEK; each is tested by itself, so one that was deleted is made
    // again without touching the other.
    for (const bool selection : {false, true}) {
        const std::string path = data + (selection ? TBL_ADSELEK : TBL_ADRESS);
        if (!TableExists(path) && !FillTable(path, count, selection)) return 1;
    }
    for (const SideTable& t : kSideTables)
        if (!TableExists(data + t.name) && !FillSideTable(data, t, count)) return 1;
    return 0;
}
