// TPXTable: one table of the engine, by name; creates it when allowed, opens
// and closes it, moves through its rows and reads fields as text. The last
// result is kept in pxErr (GetStatus).
#pragma once

#include "platform/paths.h"
#include "wengine/ermsgcla.h"
#include "wengine/pxtypes.h"

#include <cstddef>
#include <string>
#include <vector>

class TPXTable {
public:
    TPXTable(const char* name, ACCESS access);
    TPXTable(const char* name, int nFields, const char* const* names, const char* const* types,
             ACCESS access);
    TPXTable(const char* name, const TField* fields, ACCESS access);
    virtual ~TPXTable();
    TPXTable(const TPXTable&) = delete;
    TPXTable& operator=(const TPXTable&) = delete;

    int CreateTable(int nFields, const char* const* names, const char* const* types);
    int CreateTable(const TField* fields);
    int OpenTable(int index, int saveEveryChange);
    int CloseTable();

    int SetFirst();
    int SetLast();
    int SetNext();
    int Delete();

    // The list text of row recNo into out (size bytes); the plain table writes
    // the number. Returns 0 here; derived classes return the length written.
    virtual int RecToString(RECORDNUMBER recNo, char* out, std::size_t size);
    // The named field of the current row as text; "UFO" for an unknown field
    // or a closed table.
    void GetFieldContent(const char* fieldName, char* out, std::size_t size);
    // Adds the field names in field order; 0 when closed, else the count + 1.
    int GetFieldNames(std::vector<std::string>& list);

    const char* GetName() const { return TableName; }
    int GetStatus() const { return pxErr; }
    TABLEHANDLE GetHandle() const { return tblHandle; }
    int TableExist() const { return tblExist; }
    static void SetAbortClass(ErrBaseClass* p) { pErr = p; }

    explicit operator bool() const { return pxErr == 0; }
    bool operator!() const { return pxErr != 0; }

protected:
    void MakeFullPath(const char* name);
    int GetFieldCount(const TField* fields);
    std::vector<std::string> ExtractFieldNames(const TField* fields);
    std::vector<std::string> ExtractFieldTypes(const TField* fields);
    // Shows text through pErr as an error with an OK button.
    void Report(const std::string& text);

    int IsOpen = 0;
    TABLEHANDLE tblHandle = 0;
    char TableName[platform::kMaxPath] = {};
    int pxErr = 0;
    int tblExist = 0;
    int tblFresh = 0;
    ACCESS Access;
    static ErrBaseClass* pErr;

private:
    void Construct(const char* name, ACCESS access);
    int CreateFromFields(const TField* fields);
    bool Navigable() const { return IsOpen && tblHandle != 0; }
};
