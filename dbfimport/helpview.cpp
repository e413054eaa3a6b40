/*
 * Finds the help file, reads it whole and shows it in a text browser that fills a window of its
 * own. ResolveHelpFile turns a name into a path, and Open takes such a path, decodes the bytes and
 * hands the text to the browser as HTML or plain text. Open can be called again on the same
 * window; a file that cannot be read leaves the text shown before in place.
 */
#include "dbfimport/helpview.h"

#include "platform/charset.h"
#include "platform/paths.h"

#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <fstream>
#include <iterator>

namespace {

bool IsRegularFile(const std::string& ansiPath) {
    // The second test keeps a directory of that name from counting as a help file.
    return platform::FileExists(ansiPath) && !platform::DirectoryExists(ansiPath);
}

// HTML names its encoding; anything else is UTF-8 when it is valid UTF-8,
// else Windows-1252 like the suite's other files.
QString Decode(const QByteArray& bytes) {
    QStringDecoder html = QStringDecoder::decoderForHtml(bytes);
    if (html.isValid()) {
        QString s = html.decode(bytes);
        // The error state is known only after decoding. On an error the result is dropped and the
        // bytes are decoded again from the start as UTF-8.
        if (!html.hasError()) return s;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError()) return s;
    return platform::AnsiToQString(std::string_view(bytes.constData(), bytes.size()));
}

} // namespace

THelpViewer::THelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ZOLIMPHELP"));
    // The program ends with its main window, whether the help is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(520, 560);
}

bool THelpViewer::Open(const std::string& ansiPath) {
    if (!IsRegularFile(ansiPath)) return false;
    // Binary mode keeps the bytes as they are in the file, since Decode judges the encoding by
    // them.
    std::ifstream in(platform::NativePath(ansiPath), std::ios::binary);
    if (!in) return false;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    const QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
    const QString text = Decode(bytes);
    // Qt guesses from the text itself whether it is HTML; the file's extension plays no part.
    if (Qt::mightBeRichText(text))
        browser_->setHtml(text);
    else
        browser_->setPlainText(text);
    browser_->moveCursor(QTextCursor::Start);
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("ZOLIMP - Hilfe") : title);
    return true;
}

QString THelpViewer::Text() const {
    return browser_->toPlainText();
}

std::string ResolveHelpFile(const std::string& name) {
    if (name.empty()) return {};
    if (name.front() == '/') return IsRegularFile(name) ? name : std::string();
    std::string here = platform::CurrentDirectory();
    if (!here.empty() && here.back() != '/') here += '/';
    // The name is appended without a separator, so each directory has to end in a slash; the
    // current directory was given one above. The program directory wins when both hold the file.
    for (const std::string& dir : {platform::ProgramDirectory(), here})
        if (!dir.empty() && IsRegularFile(dir + name)) return dir + name;
    return {};
}
