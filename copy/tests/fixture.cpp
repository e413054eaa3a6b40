/*
 * Writes old tables for the copy tests and reads the results back through the engine, so that the
 * tests can compare plain texts. `ReadEngine` turns a table into type names and rows of strings,
 * the form in which expected values and whole tables are compared. `Files` takes a snapshot of a
 * directory to show what changed in it. `RunZolcopy` runs the built program and brings its output
 * to Windows-1252, the encoding of the reports.
 */
#include "copy/tests/fixture.h"

#include "platform/charset.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/pxhold.h"
#include "wengine/adress.h"

#include <QProcess>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace copytest {

// ASSERT leaves this function, not the test that called it; the test is marked as failed but goes
// on.
void WriteOld(const std::string& dbPath, const pxwriter::Table& t) {
    std::string error;
    ASSERT_TRUE(pxwriter::Write(dbPath, t, error)) << error;
}

// A table that does not open gives its status in `error` and no types or rows.
EngineTable ReadEngine(const std::string& tablePath) {
    EngineTable t;
    PXTableHandle h(tablePath.c_str());
    t.error = h.Status();
    if (t.error) return t;
    int n = 0;
    PXRecNFlds(h.Handle(), &n);
    for (FIELDHANDLE f = 1; f <= n; ++f) {
        char type[16] = {};
        PXFldType(h.Handle(), f, sizeof type, type);
        t.types.push_back(type);
    }
    PXRecordBuffer b(h.Handle());
    // On an empty table the first step already fails, which leaves `rows` empty and `error` at 0.
    for (PXCODE e = PXRecFirst(h.Handle()); e == 0; e = PXRecNext(h.Handle())) {
        EXPECT_EQ(PXRecGet(h.Handle(), b.Handle()), 0);
        std::vector<std::string> row;
        for (FIELDHANDLE f = 1; f <= n; ++f) {
            int blank = 0;
            PXFldBlank(b.Handle(), f, &blank);
            const std::string& type = t.types[f - 1u];
            char buf[300] = {};
            // A blank leaves the zeroed buffer alone and becomes "", so it differs from a stored
            // 0, which reads "0".
            if (blank) {
            } else if (type[0] == 'A') {
                EXPECT_EQ(PXGetAlpha(b.Handle(), f, sizeof buf, buf), 0);
            } else if (type[0] == 'D') {
                DATE d = 0;
                int m = 0, day = 0, y = 0;
                PXGetDate(b.Handle(), f, &d);
                PXDateDecode(d, &m, &day, &y);
                std::snprintf(buf, sizeof buf, "%d.%d.%d", day, m, y);
            } else if (std::strchr("MFBOG", type[0])) {
                long size = 0;
                EXPECT_EQ(PXGetBlobSize(b.Handle(), f, &size), 0);
                // Sized by the field itself, as a memo can be longer than `buf`. It is pushed here
                // and skips the common push below, which would end at the first zero byte.
                std::string memo(static_cast<std::size_t>(size), '\0');
                EXPECT_EQ(PXGetBlob(b.Handle(), f, 0, size, memo.data()), 0);
                row.push_back(memo);
                continue;
            } else if (type[0] == 'I' || type[0] == '+') {
                long v = 0;
                EXPECT_EQ(PXGetLong(b.Handle(), f, &v), 0);
                std::snprintf(buf, sizeof buf, "%ld", v);
            } else if (type[0] == 'L') {
                int v = 0;
                EXPECT_EQ(PXGetLogical(b.Handle(), f, &v), 0);
                std::snprintf(buf, sizeof buf, "%s", v ? "ja" : "nein");
            } else if (type[0] == 'T') {
                long ms = 0;
                EXPECT_EQ(PXGetTime(b.Handle(), f, &ms), 0);
                std::snprintf(buf, sizeof buf, "%ld ms", ms);
            } else if (type[0] == '@') {
                DATE d = 0;
                long ms = 0;
                EXPECT_EQ(PXGetTimeStamp(b.Handle(), f, &d, &ms), 0);
                std::snprintf(buf, sizeof buf, "Tag %ld, %ld ms", static_cast<long>(d), ms);
            } else if (type[0] == '#') {
                EXPECT_EQ(PXGetBCD(b.Handle(), f, sizeof buf, buf), 0);
            } else if (type[0] == 'Y') {
                int len = 0;
                EXPECT_EQ(PXGetBytes(b.Handle(), f, sizeof buf, buf, &len), 0);
                // Bytes may contain zeros, so the length decides and not a terminator.
                row.push_back(std::string(buf, static_cast<std::size_t>(len)));
                continue;
            } else {
                double v = 0;
                PXGetDoub(b.Handle(), f, &v);
                // Numbers, currency and shorts end here. Seventeen digits bring out each bit of a
                // double, so 0.1 + 0.2 does not pass for 0.3.
                std::snprintf(buf, sizeof buf, "%.17g", v);
            }
            row.push_back(buf);
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Keyed by full path and going into subfolders; two snapshots are equal when the same files hold
// the same bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().string()] = testsupport::ReadFileBytes(e.path().string());
    return files;
}

Child RunZolcopy(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Fixes the child's output to UTF-8 whatever the tester's locale is; the conversion below
    // relies on it.
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(testsupport::BuiltProgram("zolcopy")), args);
    Child c;
    if (!p.waitForStarted(30000) || !p.waitForFinished(180000)) {
        // After the kill the process is waited for, so that none is left running when `p` goes out
        // of scope.
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "zolcopy did not run to its end";
        return c;
    }
    // A crashed process has no meaningful exit code; -1 keeps it apart from a regular 0.
    c.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    c.out = platform::Utf8ToAnsi(p.readAllStandardOutput().toStdString());
    c.err = platform::Utf8ToAnsi(p.readAllStandardError().toStdString());
    return c;
}

} // namespace copytest
