// What both stores share: the checks of the structural operations' arguments.
#include "pxengine/storage/storage.h"

namespace pxengine {

// The checks run in order and return the code of the first rule broken. CheckFields also fills
// defs as it goes, so after a failure defs may hold only some of the fields; the key checks only
// read the Schema.
PXCODE CheckFields(int nFields, const char* const* names, const char* const* types,
                   std::vector<FieldDef>& defs) {
    if (nFields < 1 || nFields > PXMAXFIELDS || !names || !types) return PXERR_INVARG;
    defs.assign(static_cast<std::size_t>(nFields), FieldDef());
    for (int i = 0; i < nFields; ++i) {
        FieldDef& d = defs[static_cast<std::size_t>(i)];
        if (!names[i] || !types[i]) return PXERR_INVARG;
        std::string_view name(names[i]);
        if (!ValidFieldName(name)) return PXERR_INVFIELDNAME;
        for (int j = 0; j < i; ++j)
            if (SameFieldName(defs[static_cast<std::size_t>(j)].name, name))
                return PXERR_INVFIELDNAME;
        d.name = name;
        if (!ParseType(types[i], d.kind, d.width, d.type)) return PXERR_INVARG;
    }
    return PXSUCCESS;
}

PXCODE CheckKeyAdd(const Schema& s, int n, const FIELDHANDLE* fields, int mode) {
    int nf = static_cast<int>(s.fields.size());
    for (int i = 0; i < n; ++i)
        if (fields[i] < 1 || fields[i] > nf) return PXERR_INVFIELDHANDLE;
    if (mode == PXPRIMARY) {
        if (n > nf) return PXERR_INVARG;
        // A primary key is the table's leading fields in order: handles 1, 2 pass, while 2, 1 or
        // 1, 3 do not.
        for (int i = 0; i < n; ++i)
            if (fields[i] != i + 1) return PXERR_INVARG;
        // Asking again for a key of the same length succeeds; with keyFields 2, n = 3 is refused.
        if (s.keyFields > 0 && s.keyFields != n) return PXERR_TABLEINDEXED;
        return PXSUCCESS;
    }
    // Any other mode takes exactly one field and needs a primary key first.
    if (n != 1) return PXERR_INVARG;
    return s.keyFields == 0 ? PXERR_TABLENOTINDEXED : PXSUCCESS;
}

PXCODE CheckKeyDrop(const Schema& s, int indexId) {
    // Index id 0 stands for the primary key.
    if (indexId == 0) return s.keyFields == 0 ? PXERR_TABLENOTINDEXED : PXSUCCESS;
    return s.secondary.count(indexId) ? PXSUCCESS : PXERR_SINDEXNOTFOUND;
}

} // namespace pxengine
