// Pictures of the label program's windows for the README, taken headless:
//   zoleti_screenshots OUTDIR BINDIR
// The main window with a form, the forms dialog and the about box, on a
// throw-away installation with the starter forms file of BINDIR.
#include "labels/etidlg.h"
#include "labels/mainwin.h"
#include "labels/resources.h"
#include "platform/charset.h"
#include "platform/gui/dialog.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The window with a title bar drawn by the style, as a window manager would.
QImage Framed(QWidget* w) {
    QImage body = w->grab().toImage();
    QStyleOptionTitleBar opt;
    opt.initFrom(w);
    opt.text = w->windowTitle();
    opt.titleBarFlags = w->windowFlags();
    opt.subControls =
        QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton | QStyle::SC_TitleBarSysMenu;
    opt.state |= QStyle::State_Active;
    opt.titleBarState = Qt::WindowActive;
    opt.icon = w->windowIcon();
    const int bar = w->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, w);
    QImage out(body.width() + 2, body.height() + bar + 2, QImage::Format_ARGB32);
    out.fill(QColor(80, 80, 80));
    QPainter p(&out);
    opt.rect = QRect(1, 1, body.width(), bar);
    opt.palette.setColor(QPalette::Highlight, QColor(60, 90, 150));
    w->style()->drawComplexControl(QStyle::CC_TitleBar, &opt, &p, w);
    p.drawImage(1, bar + 1, body);
    return out;
}

bool Save(QWidget* w, const fs::path& file) {
    QApplication::processEvents();
    bool ok = Framed(w).save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", ok ? "wrote" : "could not write", file.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTDIR BINDIR\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::UseDecimalPoint();
    const fs::path out = fs::absolute(argv[1]);
    const fs::path bin = fs::absolute(argv[2]);
    fs::create_directories(out);

    char tmpl[] = "/tmp/zoleti-screenshots-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    std::error_code ec;
    fs::copy_file(bin / "etidat.dat", dir / "etidat.dat", ec);
    if (ec) {
        std::fprintf(stderr, "no starter forms file in %s\n", bin.c_str());
        return 1;
    }
    {
        std::ofstream ini(dir / "ZOLAN.INI", std::ios::binary);
        ini << "[Adress]\r\nDaten=/opt/zolan/daten/\r\n"
               "[Zoleti]\r\nDaten=/opt/zolan/daten/\r\nFormdatei=etidat.dat\r\n"
               "Standard=A4 3x8 70x36**70.00*36.00* 3* 8*0.0*0.0*0.0*4.5\r\n";
    }
    fs::current_path(dir);
    platform::SetMessageBoxHandler([](const platform::MessageBoxCall& c) {
        std::fprintf(stderr, "%s: %s\n", platform::AnsiToUtf8(c.caption).c_str(),
                     platform::AnsiToUtf8(c.text).c_str());
        return platform::AnswerWithoutUser(c.style);
    });

    bool ok = true;
    {
        TEtiMainWindow window("ZOLETI", (dir / "ZOLAN.INI").string());
        window.show();
        ok &= Save(&window, out / "zoleti-main.png");

        platform::gui::Dialog::SetExecuteHook([&](platform::gui::Dialog& d) {
            if (auto* forms = dynamic_cast<TEtiDialog*>(&d)) {
                platform::gui::ListBox* list = forms->List(IDC_FORMS_LIST);
                list->SetSelIndex(list->FindString("A4 3x7 63,5x38,1\t"));
                forms->TakeFromList();
                forms->SetCheck(IDC_STANDARD, true);
                ok &= Save(forms, out / "zoleti-forms.png");
            } else {
                ok &= Save(&d, out / "zoleti-about.png");
            }
            d.EndDialog(platform::IDCANCEL);
        });
        window.CmForms();
        window.CmAbout();
        platform::gui::Dialog::SetExecuteHook({});
    }
    fs::current_path("/");
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
