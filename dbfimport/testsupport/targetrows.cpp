/*
 * Lists the import's target fields in their own order, each as its bare name or as the last pair
 * given for it.
 */
#include "dbfimport/testsupport/targetrows.h"

#include "dbfimport/imprun.h"

namespace testsupport {

std::vector<std::string> TargetRows(const std::vector<std::string>& pairs) {
    std::vector<std::string> rows;
    for (const char* name : ImportTargetFields) {
        std::string row = name;
        for (const std::string& p : pairs)
            if (p.substr(0, p.find('\t')) == name) row = p;
        rows.push_back(row);
    }
    return rows;
}

} // namespace testsupport
