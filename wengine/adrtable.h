// TAdressTable: a table in the address layout (ADRESS, ADSELEK).
#pragma once

#include "wengine/adress.h"
#include "wengine/pxtable.h"

class TAdressTable : public TPXTable {
public:
    // Index ids by sort choice 0..4: KDNR, NAME, PLZ, GRPSPEZ, Firma.
    static constexpr int IndexIds[5] = {0, 3, 11, 15, 20};

    // Creates a missing table with its indexes; afterwards GetStatus() is 0
    // when the table exists and its field handles are known. Closed.
    explicit TAdressTable(const char* path);

    int OpenOnIndex(int index, int saveEveryChange);
    int SelectIndex(int order);

    int RecToString(RECORDNUMBER recNo, char* out, std::size_t size) override;
    virtual int InsertRecord(const TAdressRecord& rec);
    virtual int UpdateRecord(const TAdressRecord& rec);
    virtual int GetRecord(TAdressRecord& rec);

    // The next customer number (six digits) into out (at least 7 bytes).
    // Returns out, or nullptr when no usable number can be given: the range
    // is exhausted after 999999, the last number could not be read, or it is
    // not a number (another program's "ZZ0001").
    char* NextKdNr(char* out, std::size_t size);
    int FindKdNr(const char* kdnr);
    // Search by example; 1 when a matching row was found (now current).
    int SearchLike(const TAdressRecord& pattern, int fromStart);
    int CreateIndexes();

    TAdressRecord curRecord{};

protected:
    FIELDHANDLE fieldHandles[AdressFieldCount] = {};
    int curIndex = 0;

private:
    int ScanPrefix(RECORDHANDLE pattern, FIELDHANDLE field, bool continuing);
    bool MatchRecord(RECORDHANDLE row, const TAdressRecord& pattern) const;
    int PutRecord(RECORDHANDLE rh, const TAdressRecord& rec);
    int WriteRecord(const TAdressRecord& rec, bool insert);
};
