/*
 * Draws a widget into an image together with a title bar, which the widget's own style paints
 * because no window manager supplies one. SaveFramed lets Qt handle waiting events first, then
 * saves what FramedGrab composed. ScreenshotTool prepares the process for such pictures: its
 * constructor sets ok_ as the last step, so each early return leaves Ok() false.
 */
#include "platform/gui/screenshot.h"

#include "platform/charset.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::gui {

QImage FramedGrab(QWidget* w) {
    QImage body = w->grab().toImage();
    QStyleOptionTitleBar opt;
    opt.initFrom(w);
    opt.text = w->windowTitle();
    opt.titleBarFlags = w->windowFlags();
    opt.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarSysMenu;
    if (w->windowFlags() & Qt::WindowCloseButtonHint)
        opt.subControls |= QStyle::SC_TitleBarCloseButton;
    opt.state |= QStyle::State_Active;
    opt.titleBarState = Qt::WindowActive;
    opt.icon = w->windowIcon();
    const int bar = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, w);
    // One pixel of border runs round the whole picture: a 200 x 100 body under a 20 pixel bar
    // gives 202 x 122, with the bar at (1, 1) and the body at (1, 21).
    QImage out(body.width() + 2, body.height() + bar + 2, QImage::Format_ARGB32);
    out.fill(QColor(80, 80, 80));
    QPainter p(&out);
    opt.rect = QRect(1, 1, body.width(), bar);
    opt.palette.setColor(QPalette::Highlight, QColor(60, 90, 150));
    w->style()->drawComplexControl(QStyle::CC_TitleBar, &opt, &p, w);
    p.drawImage(1, bar + 1, body);
    return out;
}

bool SaveFramed(QWidget* w, const fs::path& file) {
    QApplication::processEvents();
    bool ok = FramedGrab(w).save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", ok ? "wrote" : "could not write", file.c_str());
    return ok;
}

ScreenshotTool::ScreenshotTool(int& argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform plugin while this object is constructed, so the variable has to be set
    // before.
    app_ = std::make_unique<QApplication>(argc, argv);
    UseDecimalPoint();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR BINDIR\n", argv[0]);
        return;
    }
    out_ = fs::absolute(argv[1]);
    bin_ = fs::absolute(argv[2]);
    std::error_code ec;
    fs::create_directories(out_, ec);
    std::string tmpl = (fs::temp_directory_path(ec) / "zolan-screenshots-XXXXXX").string();
    // mkdtemp replaces the X's in place; tmpl holds the real name afterwards.
    if (!::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "no scratch directory\n");
        return;
    }
    scratch_ = tmpl;
    SetMessageBoxHandler([](const MessageBoxCall& c) {
        std::fprintf(stderr, "%s: %s\n", AnsiToUtf8(c.caption).c_str(), AnsiToUtf8(c.text).c_str());
        return AnswerWithoutUser(c.style);
    });
    ok_ = true;
}

ScreenshotTool::~ScreenshotTool() {
    std::error_code ec;
    if (!scratch_.empty()) {
        // Steps out first, so the process does not stay in a deleted directory.
        if (fs::current_path(ec) == scratch_) fs::current_path("/", ec);
        fs::remove_all(scratch_, ec);
    }
}

} // namespace platform::gui
