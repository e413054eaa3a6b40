// PDF output read back for tests: the words with their boxes as poppler's
// `pdftotext -bbox` finds them, in millimetres from the page's top-left
// corner, and the pages rendered as grey images with `pdftoppm`.
#pragma once

#include "platform/charset.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace testsupport {

struct PdfWord {
    int page = 0;                                    // from 1
    double left = 0, top = 0, right = 0, bottom = 0; // mm
    std::string text;                                // Windows-1252, as the programs' texts
};

struct PdfText {
    bool ok = false; // pdftotext read the file
    int pages = 0;
    double pageWidth = 0, pageHeight = 0; // mm, of the first page
    std::vector<PdfWord> words;

    std::vector<PdfWord> OnPage(int page) const {
        std::vector<PdfWord> out;
        for (const PdfWord& w : words)
            if (w.page == page) out.push_back(w);
        return out;
    }
    // The first word with the text, nullptr when there is none.
    const PdfWord* Find(const std::string& text) const {
        for (const PdfWord& w : words)
            if (w.text == text) return &w;
        return nullptr;
    }
    std::vector<PdfWord> FindAll(const std::string& text) const {
        std::vector<PdfWord> out;
        for (const PdfWord& w : words)
            if (w.text == text) out.push_back(w);
        return out;
    }
};

inline PdfText ReadPdfText(const std::string& path) {
    PdfText out;
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QString::fromStdString(path), QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return out;
    out.ok = true;
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    constexpr double kMm = 25.4 / 72.0;
    static const QRegularExpression tag(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|"
                       "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                       "yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty()) {
            if (++out.pages == 1) {
                out.pageWidth = m.captured(1).toDouble() * kMm;
                out.pageHeight = m.captured(2).toDouble() * kMm;
            }
            continue;
        }
        PdfWord w;
        w.page = out.pages;
        w.left = m.captured(3).toDouble() * kMm;
        w.top = m.captured(4).toDouble() * kMm;
        w.right = m.captured(5).toDouble() * kMm;
        w.bottom = m.captured(6).toDouble() * kMm;
        QString t = m.captured(7);
        t.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        w.text = platform::QStringToAnsi(t);
        out.words.push_back(w);
    }
    return out;
}

// One page rendered in grey at dpi; a null image when it cannot be.
inline QImage RenderPdfPage(const std::string& path, int page, int dpi) {
    QTemporaryDir dir;
    QProcess p;
    const QString prefix = dir.path() + QStringLiteral("/page");
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
             QString::number(page), QStringLiteral("-singlefile"), QString::fromStdString(path),
             prefix});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QImage();
    return QImage(prefix + QStringLiteral(".pgm"));
}

} // namespace testsupport
