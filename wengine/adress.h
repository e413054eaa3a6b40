// The address layout: the ADRESS table's fields and indexes, the in-memory
// address record, and the data paths every program builds from ZOLAN.INI.
#pragma once

#include "platform/paths.h"

#include <cstddef>

constexpr int AdressFieldCount = 20;

// Field numbers (1-based; also the engine's field handles).
enum AdressField : int {
    FLD_KDNR = 1,
    FLD_ANREDE,
    FLD_NAME,
    FLD_VORNAME,
    FLD_NAME2,
    FLD_STRASSE,
    FLD_POSTFACH,
    FLD_LVORWAHL,
    FLD_VORWAHL,
    FLD_TELEFON,
    FLD_PLZ,
    FLD_STADT,
    FLD_LAND,
    FLD_GRUPPE,
    FLD_GRPSPEZ,
    FLD_INFO1,
    FLD_INFO2,
    FLD_Bildname,
    FLD_Leistung,
    FLD_Firma,
};

// One address in memory. Members are terminated Windows-1252 texts; six of
// them are narrower than their table fields.
struct TAdressRecord {
    char KDNR[7];
    char ANREDE[13];
    char NAME[31];
    char VORNAME[21];
    char NAME2[31];
    char STRASSE[31];
    char POSTFACH[11];
    char LVORWAHL[5];
    char VORWAHL[11];
    char TELEFON[11];
    char PLZ[8];
    char STADT[31];
    char LAND[4];
    char GRUPPE[11];
    char GRPSPEZ[15];
    char INFO1[31];
    char INFO2[31];
    char Bildname[61];
    char Leistung[21];
    char Firma[41];
};

// The creation lists of ADRESS (and ADSELEK).
extern const char* const AdressFieldNames[AdressFieldCount];
extern const char* const AdressFieldTypes[AdressFieldCount];

// The member of field number fieldNo (1..20) and its size with the terminator.
char* AdressMember(TAdressRecord& rec, int fieldNo);
const char* AdressMember(const TAdressRecord& rec, int fieldNo);
std::size_t AdressMemberSize(int fieldNo);
// Width of the table field (characters), from AdressFieldTypes.
int AdressFieldWidth(int fieldNo);
void ClearAdressRecord(TAdressRecord& rec);

// Indexes: the primary index on KDNR and three maintained secondary indexes.
// An index id is 0 for the primary index, else the field number.
constexpr int AdressPrimaryKeyField = FLD_KDNR;
constexpr int AdressSecondaryCount = 3;
constexpr int AdressSecondaryFields[AdressSecondaryCount] = {FLD_NAME, FLD_PLZ, FLD_GRPSPEZ};

// Table names in the data directory.
constexpr const char* TBL_ADRESS = "ADRESS";
constexpr const char* TBL_ADSELEK = "ADSELEK";
constexpr const char* TBL_ADTELE = "ADTELE";
constexpr const char* TBL_ADMEMO = "ADMEMO";
constexpr const char* TBL_ADSONST = "ADSONST";
// The longest table name; a data directory leaves room for it in every path.
constexpr std::size_t kLongestTableName = 7;

// Path globals of the programs, held up to the platform's path limit.
extern char IniFileName[platform::kMaxPath];
extern char DB_Pfad[platform::kMaxPath];
extern char DB_Name[platform::kMaxPath];
extern char DB_Selek[platform::kMaxPath];
extern char DB_Telename[platform::kMaxPath];
extern char DB_Memoname[platform::kMaxPath];
extern char DB_Sonst[platform::kMaxPath];

// The longest data directory (with its '/') for which every table path fits.
constexpr std::size_t kMaxDataDirectory = platform::kMaxPath - 1 - kLongestTableName;
