/*
 * Writes the filtered address list as CSV through a QSaveFile. ExportCsv writes the header, then
 * lets WalkTable deliver the rows, which are converted to UTF-8, quoted by CsvField and written
 * one line at a time. The target is replaced only by the final commit.
 */
#include "addresses/csvexport.h"

#include "platform/charset.h"
#include "platform/paths.h"
#include "wengine/wengine.h"

#include <QSaveFile>

std::string CsvField(std::string_view utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
    std::string out = "\"";
    for (char c : utf8) {
        // A quote inside the field is written twice: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

CsvResult ExportCsv(const std::string& file, const std::string& tablePath, int indexId,
                    const AdrFilter& filter) {
    CsvResult r;
    QSaveFile out(QString::fromStdString(platform::NativePath(file)));
    if (!out.open(QIODevice::WriteOnly)) {
        r.error = "Die Datei " + file + " kann nicht angelegt werden:\n" +
                  platform::QStringToAnsi(out.errorString());
        return r;
    }
    std::string line;
    for (int f = 1; f <= AdressFieldCount; ++f) {
        if (f > 1) line += ',';
        line += CsvField(AdressFieldNames[f - 1]);
    }
    line += "\r\n";
    bool written = out.write(line.data(), static_cast<qint64>(line.size())) >= 0;
    PXCODE rc = WalkTable(tablePath, indexId, &filter, [&](const AdrRow& row) {
        line.clear();
        for (int f = 1; f <= AdressFieldCount; ++f) {
            if (f > 1) line += ',';
            line += CsvField(platform::AnsiToUtf8(row[f]));
        }
        line += "\r\n";
        written = out.write(line.data(), static_cast<qint64>(line.size())) >= 0;
        if (written) ++r.rows;
        // Returning false ends the walk at the first failed write. WalkTable reports that as
        // success, so written is tested separately below.
        return written;
    });
    if (rc != PXSUCCESS) {
        out.cancelWriting();
        r.error = std::string("Die Adressen können nicht gelesen werden:\n") + PXERRMSG(rc);
        return r;
    }
    // After a failed write commit is not called, and the QSaveFile discards its temporary file
    // when it goes out of scope.
    if (!written || !out.commit()) {
        r.error = "Die Datei " + file + " kann nicht geschrieben werden:\n" +
                  platform::QStringToAnsi(out.errorString());
        return r;
    }
    r.ok = true;
    return r;
}
