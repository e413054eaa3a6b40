#include "labels/mainwin.h"

#include "labels/etidlg.h"
#include "labels/printing.h"
#include "labels/resources.h"
#include "platform/charset.h"
#include "platform/gui/dialog.h"
#include "platform/gui/menu.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "wengine/adress.h"
#include "wengine/zmtools.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr const char* kVersion = "0.05 - Feb 04 1994";

// The client area: grey, with the sunken frame around the preview.
class TEtiClient : public QWidget {
public:
    TEtiClient(TEtiMainWindow* owner) : QWidget(owner), owner_(owner) {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setBrush(QPalette::Window, owner->backBrush);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter dc(this);
        QRect r = owner_->FrameRect();
        DrawSunkenFrame(dc, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }

private:
    TEtiMainWindow* owner_;
};

class TAboutBox : public platform::gui::Dialog {
public:
    explicit TAboutBox(QWidget* parent) : Dialog(parent, EtiResources(), "ZOLABOUT") {}

protected:
    void SetupWindow() override {
        if (Item(IDC_ABOUT_VERSION)) {
            char line[64];
            platform::FormatText(line, sizeof line, "Version : %s", kVersion);
            SetItemText(IDC_ABOUT_VERSION, line);
        } else {
            platform::MessageBox(this, "Can't access version", "ERROR", platform::MB_OK);
        }
        SetItemText(IDC_ABOUT_DATA_PATH, DB_Pfad);
        SetItemText(IDC_ABOUT_FORMS_FILE, ReadFormsFilePath());
    }
};

} // namespace

bool ReadProgramSettings(const std::string& iniFile) {
    UseIniFile(iniFile);
    ReadStandardForm(IniFileName, CurrentForm);
    // A data directory too long for the table paths is reported, never cut.
    if (ReadDataPaths(IniFileName, "Zoleti", "Daten", kMaxDataDirectory)) return true;
    std::string text = std::string("Der Datenpfad (Abschnitt Zoleti, Schlüssel Daten) in\n") +
                       IniFileName +
                       "\nist zu lang. Ohne ihn können keine Adressen gedruckt werden.";
    platform::MessageBox(nullptr, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
    return false;
}

std::string ReadFormsFilePath() {
    std::string path(platform::kMaxPath, '\0');
    int n = platform::GetPrivateProfileString("Zoleti", "FORMDATEI", DefaultFormsFile, path.data(),
                                              static_cast<int>(path.size()), IniFileName);
    path.resize(static_cast<std::size_t>(n));
    return path;
}

void RunAboutBox(QWidget* owner) {
    TAboutBox box(owner);
    box.Execute();
}

QIcon ZoletiIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(100, 100, 100));
    p.setBrush(Qt::white);
    p.drawRect(5, 1, 22, 30);
    p.setBrush(QColor(255, 230, 140));
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 2; ++col) p.drawRect(7 + col * 10, 3 + row * 7, 8, 5);
    return QIcon(pm);
}

TEtiMainWindow::TEtiMainWindow(const char* title, const std::string& iniFile)
    : backBrush(QColor(192, 192, 192)) {
    setObjectName(QStringLiteral("ZOLETI"));
    setWindowTitle(platform::AnsiToQString(title ? title : ""));
    setWindowIcon(ZoletiIcon());
    const platform::gui::MenuResource* menu = EtiResources().FindMenu("ETIMENU");
    setMenuBar(platform::gui::BuildMenuBar(*menu, this, [this](int id) { Command(id); }));

    ReadProgramSettings(iniFile);
    logFont = QApplication::font();

    setCentralWidget(new TEtiClient(this));
    SetupWindow();
}

TEtiMainWindow::~TEtiMainWindow() = default;

void TEtiMainWindow::SetupWindow() {
    SetTitle();
    QFontMetrics fm(centralWidget()->font());
    charWidth = static_cast<int16_t>(fm.averageCharWidth());
    lineHeight = static_cast<int16_t>(fm.height() + std::max(fm.leading(), 0));
    MakePreview();
    QRect f = FrameRect();
    resize(std::max(640, f.right() + 4 * charWidth),
           std::max(400, menuBar()->sizeHint().height() + f.bottom() + 3 * lineHeight));
}

void TEtiMainWindow::SetTitle() {
    std::string name(CurrentForm.name,
                     platform::TextLength(CurrentForm.name, sizeof CurrentForm.name));
    name = name.substr(0, name.find('\t'));
    setWindowTitle(platform::AnsiToQString("Zoleti - " + name));
}

void TEtiMainWindow::MakePreview() {
    delete preview;
    preview = new TEtiWindow(centralWidget(), 3 * charWidth, 2 * lineHeight, CurrentForm);
    preview->SetupWindow();
    preview->show();
}

QRect TEtiMainWindow::FrameRect() const {
    int left = 2 * charWidth;
    int top = lineHeight;
    int right = left + (preview ? preview->widthPx : 0) + 2 * charWidth;
    int bottom = top + (preview ? preview->heightPx : 0) + 2 * lineHeight;
    return QRect(left, top, right - left, bottom - top);
}

void TEtiMainWindow::Command(int id) {
    switch (id) {
    case CM_PRINT:
        ChoosePrintTable(this, printerFont);
        break;
    case CM_PRINTER_SETUP:
        SetupPrinter(this);
        break;
    case CM_TEST_PAGE:
        PrintTestPage(this);
        break;
    case CM_EXIT:
        close();
        break;
    case CM_FORMS:
        CmForms();
        break;
    case CM_FONT:
        CmFont();
        break;
    case CM_ABOUT:
        CmAbout();
        break;
    default:
        break;
    }
}

void TEtiMainWindow::CmForms() {
    TEtiDialog dialog(this, ReadFormsFilePath());
    if (dialog.Execute() != platform::IDOK) return;
    SetTitle();
    MakePreview();
    centralWidget()->update();
}

void TEtiMainWindow::CmFont() {
    printerFont = ChoosePrinterFont(this, logFont, printerFont);
    preview->SetPreviewFont(&logFont);
    centralWidget()->update();
    preview->update();
}

// While a job runs the window is disabled behind the abort dialog and
// cannot be closed.
void TEtiMainWindow::closeEvent(QCloseEvent* e) {
    if (!isEnabled()) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

void TEtiMainWindow::CmAbout() {
    RunAboutBox(this);
}
