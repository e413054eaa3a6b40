#include "copy/serverdir.h"

#include "platform/charset.h"
#include "platform/paths.h"
#include "pxengine/storage/pg_conn.h"

namespace zolcopy {
namespace {

// What the code means for the user.
const char* Lead(PXCODE err) {
    switch (err) {
    case 116:
        return "die Adresse enthält ein Kennwort; es gehört in die Kennwortdatei ~/.pgpass "
               "(oder PGPASSFILE), nie in die Adresse";
    case 141:
        return "der Server ist nicht zu erreichen";
    case 98:
        return "der Server hat die Anmeldung abgelehnt";
    case PXERR_DIRNOTFOUND:
        return "diese Datenbank gibt es auf dem Server nicht";
    case PXERR_INVTABLENAME:
        return "keine Server-Adresse, die libpq versteht";
    default:
        return "der Server meldet einen Fehler";
    }
}

// "Datenbank-Server <name>: <lead> (<why>; Fehler <code>)". The connection's
// detail names the server already; only its reason is kept.
std::string Message(const std::string& shown, PXCODE err, const std::string& detail) {
    std::string why = detail;
    const std::string prefix = "Database " + platform::AnsiToUtf8(shown) + ": ";
    if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
    std::string text = "Datenbank-Server (" + shown + "): " + Lead(err) + " (";
    if (!why.empty() && err != 116) text += platform::Utf8ToAnsi(why) + "; ";
    return text + "Fehler " + std::to_string(err) + ")";
}

} // namespace

bool IsServerDirectory(const std::string& dir) {
    return pxengine::pg::IsServerPath(dir);
}

PXCODE ReachServer(const std::string& dirAnsi, ServerPlace& out, std::string& message) {
    PXCODE err = pxengine::pg::ServerDirectory(dirAnsi, out.uri);
    // The name is drawn from what libpq parses, never from the text itself,
    // so a password in it is not shown.
    out.shown = platform::Utf8ToAnsi(pxengine::pg::ServerName(out.uri));
    if (err) {
        message = Message(out.shown, err, "");
        return err;
    }
    pxengine::pg::Connection c;
    if ((err = c.Open(out.uri))) message = Message(out.shown, err, c.Detail());
    return err;
}

std::string ShownDirectory(const std::string& dirNative) {
    if (!IsServerDirectory(dirNative)) return platform::AnsiPath(dirNative);
    std::string uri;
    pxengine::pg::ServerDirectory(platform::AnsiPath(dirNative), uri);
    return "Datenbank-Server (" + platform::Utf8ToAnsi(pxengine::pg::ServerName(uri)) + ")";
}

PXCODE ServerTables(const ServerPlace& dir, std::vector<std::string>& names, std::string& message) {
    names.clear();
    PXCODE err = PXTblList(platform::Utf8ToAnsi(dir.uri).c_str(), names);
    if (err) message = Message(dir.shown, err, "");
    return err;
}

} // namespace zolcopy
