// The list as a CSV file for spreadsheets and mail merge.
#pragma once

#include "addresses/adrscan.h"

#include <string>
#include <string_view>

// One field as RFC 4180 writes it: in double quotes, with its quotes
// doubled, when it holds a comma, a quote or a line break; else as it is.
std::string CsvField(std::string_view utf8);

struct CsvResult {
    bool ok = false;
    long rows = 0;
    std::string error; // German, when not ok
};

// Writes every address of the table at tablePath that the filter lets
// through, in the order of index indexId, into file (a Windows-1252 path):
// UTF-8, a header line of the field names, all 20 fields, CR LF line ends.
// The file is written under another name and renamed into place when it is
// complete, so a failure leaves any older file as it was.
CsvResult ExportCsv(const std::string& file, const std::string& tablePath, int indexId,
                    const AdrFilter& filter);
