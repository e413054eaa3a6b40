// zolcopy with a database server on either side, against the throwaway
// server of the tests: a server that cannot be used is named with the
// engine's code.
#include "copy/tests/fixture.h"

#include "platform/charset.h"
#include "platform/testsupport/scripted.h"
#include "pxengine/storage/tests/pgtest.h"

#include <gtest/gtest.h>

using namespace copytest;
using testsupport::TempDir;

namespace {

std::string Utf8(const std::string& ansi) {
    return platform::AnsiToUtf8(ansi);
}

class ServerCopyTest : public ::testing::Test {
protected:
    TempDir old_;
};

TEST_F(ServerCopyTest, AServerThatCannotBeUsedIsNamedWithTheEnginesCode) {
    WriteOld(old_.File("ADRESS.DB"), AdressTable(3));
    const std::string socket = pgtest::SocketDir();
    const struct {
        std::string uri;
        const char* what;
    } cases[] = {
        {"postgresql://zolan@/zolan?host=/nonexistent/socket",
         "(server /nonexistent/socket:5432, database zolan): der Server ist nicht zu erreichen ("},
        {"postgresql://niemand@/zolan?host=" + socket,
         "): der Server hat die Anmeldung abgelehnt ("},
        {"postgresql://zolan@/gibtsnicht?host=" + socket,
         ", database gibtsnicht): diese Datenbank gibt es auf dem Server nicht ("},
        {"postgresql://zolan:Geheim4711@/zolan?host=" + socket,
         "): die Adresse enthält ein Kennwort; es gehört in die Kennwortdatei ~/.pgpass"},
    };
    const char* codes[] = {"Fehler 141)", "Fehler 98)", "Fehler 2)", "Fehler 116)"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString uri = QString::fromStdString(cases[i].uri);
        const QString dir = QString::fromStdString(old_.Path());
        for (const auto& [args, side] :
             {std::pair{QStringList{dir, uri}, "Fehler: Ziel: "},
              std::pair{QStringList{uri, dir + "neu"}, "Fehler: Quelle: "}}) {
            SCOPED_TRACE(args.join(' ').toStdString());
            Child c = RunZolcopy(args);
            EXPECT_EQ(c.exitCode, 1);
            const std::string line = std::string(side) + "Datenbank-Server ";
            EXPECT_NE(c.out.find(line), std::string::npos) << Utf8(c.out);
            EXPECT_NE(c.out.find(cases[i].what), std::string::npos) << Utf8(c.out);
            EXPECT_NE(c.out.find(codes[i]), std::string::npos) << Utf8(c.out);
            EXPECT_EQ((c.out + c.err).find("Geheim4711"), std::string::npos) << Utf8(c.out);
        }
    }
}

} // namespace
