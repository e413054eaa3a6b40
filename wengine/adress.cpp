/*
 * Holds the tables that describe an address field by its number and the accessors built on them.
 * Names, types and member positions are parallel arrays in the order of the AdressField numbers,
 * with field n at index n - 1, so a new or moved field must be changed in all of them and in the
 * enum together.
 */
#include "wengine/adress.h"

#include <cstdlib>
#include <cstring>

const char* const AdressFieldNames[AdressFieldCount] = {
    "KDNR",     "ANREDE",  "NAME",    "VORNAME",  "NAME2",    "STRASSE", "POSTFACH",
    "LVORWAHL", "VORWAHL", "TELEFON", "PLZ",      "STADT",    "LAND",    "GRUPPE",
    "GRPSPEZ",  "INFO1",   "INFO2",   "Bildname", "Leistung", "Firma"};

const char* const AdressFieldTypes[AdressFieldCount] = {
    "A6", "A30", "A40", "A40", "A40", "A40", "A10", "A4",  "A10", "A10",
    "A7", "A40", "A3",  "A10", "A14", "A30", "A30", "A60", "A20", "A40"};

// Static storage starts zeroed, so each path is an empty text until a program fills it.
char IniFileName[platform::kMaxPath];
char DB_Pfad[platform::kMaxPath];
char DB_Name[platform::kMaxPath];
char DB_Selek[platform::kMaxPath];
char DB_Telename[platform::kMaxPath];
char DB_Memoname[platform::kMaxPath];
char DB_Sonst[platform::kMaxPath];

namespace {

#define MEMBER(m)                                                                                  \
    { offsetof(TAdressRecord, m), sizeof(TAdressRecord::m) }
struct Member {
    std::size_t offset;
    std::size_t size;
};
constexpr Member kMembers[AdressFieldCount] = {
    MEMBER(KDNR),    MEMBER(ANREDE),   MEMBER(NAME),     MEMBER(VORNAME),  MEMBER(NAME2),
    MEMBER(STRASSE), MEMBER(POSTFACH), MEMBER(LVORWAHL), MEMBER(VORWAHL),  MEMBER(TELEFON),
    MEMBER(PLZ),     MEMBER(STADT),    MEMBER(LAND),     MEMBER(GRUPPE),   MEMBER(GRPSPEZ),
    MEMBER(INFO1),   MEMBER(INFO2),    MEMBER(Bildname), MEMBER(Leistung), MEMBER(Firma)};
#undef MEMBER

const Member& At(int fieldNo) {
    // A wrong field number ends the program here instead of giving a pointer outside the record.
    if (fieldNo < 1 || fieldNo > AdressFieldCount) std::abort();
    return kMembers[fieldNo - 1];
}

} // namespace

char* AdressMember(TAdressRecord& rec, int fieldNo) {
    return reinterpret_cast<char*>(&rec) + At(fieldNo).offset;
}

const char* AdressMember(const TAdressRecord& rec, int fieldNo) {
    return reinterpret_cast<const char*>(&rec) + At(fieldNo).offset;
}

std::size_t AdressMemberSize(int fieldNo) {
    return At(fieldNo).size;
}

int AdressFieldWidth(int fieldNo) {
    // Called only for its range check. The width is the number after the type letter: "A40" gives
    // 40 for NAME, whose member holds 30 characters and the terminator.
    At(fieldNo);
    return std::atoi(AdressFieldTypes[fieldNo - 1] + 1);
}

void ClearAdressRecord(TAdressRecord& rec) {
    std::memset(&rec, 0, sizeof rec);
}
