/*
 * Runs the main window: a menu, a scrolling grey client and the label preview framed inside it,
 * together with the About box and the INI settings. The constructor reads the settings before it
 * builds the client, because CurrentForm sizes the preview; SetupWindow then derives charWidth and
 * lineHeight, the units of the layout. FrameRect is the shared geometry: the client paints by it,
 * MakePreview sets the scrollable size from it and FitToScreen the window size. Menu ids arrive in
 * Command, and an accepted form refreshes title, preview and window size.
 */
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
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>

namespace {

constexpr const char* kVersion = "0.05 - Feb 04 1994";

// The client area: grey, with the sunken frame around the preview.
class TEtiClient : public QWidget {
public:
    // Reads owner->backBrush at once, so the main window must have set it before creating the
    // client; its initializer list does.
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
        // QRect::right() is left + width - 1, so the width is added instead: left 16 and width 216
        // give the edge 232, not 231.
        DrawSunkenFrame(dc, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }

private:
    TEtiMainWindow* owner_;
};

// A path shown whole within its place: as many lines as it needs.
class TPathLabel : public QLabel {
public:
    TPathLabel() { setTextFormat(Qt::PlainText); }
    // Counts for the present width and font, so the label must already have its final width.
    int Lines() const {
        return static_cast<int>(
            WrapPath(platform::QStringToAnsi(text()), fontMetrics(), width()).size());
    }
    // Never widened past its frame.
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm = fontMetrics();
        int y = 0;
        for (const std::string& line : WrapPath(platform::QStringToAnsi(text()), fm, width())) {
            p.drawText(QRect(0, y, width(), fm.height()), Qt::AlignLeft | Qt::AlignTop,
                       platform::AnsiToQString(line));
            y += fm.lineSpacing();
        }
    }
};

class TAboutBox : public platform::gui::Dialog {
public:
    explicit TAboutBox(QWidget* parent) : Dialog(parent, EtiResources(), "ZOLABOUT") {
        // Has to happen before SetupWindow, which casts these two items to TPathLabel.
        for (int id : {IDC_ABOUT_DATA_PATH, IDC_ABOUT_FORMS_FILE}) Replace<TPathLabel>(id);
    }

protected:
    void SetupWindow() override {
        if (Item(IDC_ABOUT_VERSION)) {
            char line[64];
            platform::FormatText(line, sizeof line, "Version : %s", kVersion);
            SetItemText(IDC_ABOUT_VERSION, line);
        } else {
            platform::MessageBox(this, "Can't access version", "ERROR", platform::MB_OK);
        }
        SetItemText(IDC_ABOUT_DATA_PATH, ShownPath(DB_Pfad));
        SetItemText(IDC_ABOUT_FORMS_FILE, ReadFormsFilePath());
        // A long path takes more lines; its frame and the dialog grow with it.
        for (int id : {IDC_ABOUT_DATA_PATH, IDC_ABOUT_FORMS_FILE}) {
            auto* label = static_cast<TPathLabel*>(Item(id)); // put there above
            // The frame already holds one line: three lines add two line spacings, a single line
            // adds nothing.
            GrowItem(id, (label->Lines() - 1) * label->fontMetrics().lineSpacing());
        }
    }
};

} // namespace

// Fills each line with as many characters as fit, then moves the break back to a separator. The
// lines joined together give the whole text again, since separators stay at the end of their line.
std::vector<std::string> WrapPath(const std::string& ansi, const QFontMetrics& fm, int width) {
    const QString text = platform::AnsiToQString(ansi);
    std::vector<std::string> lines;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = from + 1; // at least one character a line
        // end is exclusive. The whole piece is measured each time, because the width of a text
        // need not be the sum of its characters' widths.
        while (end < text.size() && fm.horizontalAdvance(text.mid(from, end + 1 - from)) <= width)
            ++end;
        if (end < text.size()) {
            // After the last separator that fits, where there is one.
            for (qsizetype at = end; at > from + 1; --at)
                if (text[at - 1] == QLatin1Char('/') || text[at - 1] == QLatin1Char(' ')) {
                    end = at;
                    break;
                }
        }
        lines.push_back(platform::QStringToAnsi(text.mid(from, end - from)));
        from = end;
    }
    // An empty path still gives one line, which keeps Lines() - 1 from going negative.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

bool ReadProgramSettings(const std::string& iniFile) {
    UseIniFile(iniFile);
    // Read before the data path, so the form is loaded even when that path is refused and false is
    // returned.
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
    // Cuts the buffer to the length read; otherwise the path would carry its zero padding along.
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
    // Eight small labels, 10 pixels apart across and 7 down; the last row starts at 24 and stays
    // inside the sheet drawn above.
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

    // Must come before SetupWindow, which takes the title and the preview's size from CurrentForm.
    // The result is not needed here: a path that is too long has already been reported, and the
    // window opens all the same.
    ReadProgramSettings(iniFile);
    logFont = QApplication::font();

    // A label larger than the screen shows in full size all the same: the
    // client scrolls.
    auto* scroller = new QScrollArea(this);
    scroller->setFrameShape(QFrame::NoFrame);
    // The client fills the view while there is room; scroll bars appear once the view is smaller
    // than the minimum size set in MakePreview.
    scroller->setWidgetResizable(true);
    client_ = new TEtiClient(this);
    scroller->setWidget(client_);
    setCentralWidget(scroller);
    SetupWindow();
}

TEtiMainWindow::~TEtiMainWindow() = default;

void TEtiMainWindow::SetupWindow() {
    SetTitle();
    QFontMetrics fm(client_->font());
    charWidth = static_cast<int16_t>(fm.averageCharWidth());
    // A font may report a negative leading, which would make the line lower than its characters.
    lineHeight = static_cast<int16_t>(fm.height() + std::max(fm.leading(), 0));
    // The preview comes first, since FitToScreen measures the frame around it.
    MakePreview();
    FitToScreen(false);
}

// The window shows the frame with a margin, at least 640 x 400 pixels, and
// never reaches past the screen's available area.
void TEtiMainWindow::FitToScreen(bool growOnly) {
    const QRect f = FrameRect();
    QSize wanted(std::max(640, f.right() + 4 * charWidth),
                 std::max(400, menuBar()->sizeHint().height() + f.bottom() + 3 * lineHeight));
    // Keeps a window the user has enlarged from shrinking when a smaller form is chosen.
    if (growOnly) wanted = wanted.expandedTo(size());
    const QScreen* s = screen();
    if (!s) {
        resize(wanted);
        return;
    }
    const QRect avail = s->availableGeometry();
    // Before the window manager has framed the window its frame is guessed.
    QSize frame = frameGeometry().size() - size();
    if (!isVisible() || frame.isEmpty())
        frame = QSize(2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8,
                      style()->pixelMetric(QStyle::PM_TitleBarHeight) + 12);
    // Applied last, so on a small screen the available area wins over the 640 x 400 minimum.
    resize(wanted.boundedTo(avail.size() - frame));
    if (isVisible()) {
        QRect g = frameGeometry();
        // With a screen from 0 to 1919 and a frame 800 wide, the left edge may be at most 1919 -
        // 800 + 1 = 1120. The inner max keeps the upper bound from falling below the lower one,
        // which std::clamp does not allow; a window that is too wide then sits at the left edge.
        g.moveLeft(std::clamp(g.left(), avail.left(),
                              std::max(avail.left(), avail.right() - g.width() + 1)));
        g.moveTop(std::clamp(g.top(), avail.top(),
                             std::max(avail.top(), avail.bottom() - g.height() + 1)));
        move(g.topLeft());
    }
}

void TEtiMainWindow::SetTitle() {
    std::string name(CurrentForm.name,
                     platform::TextLength(CurrentForm.name, sizeof CurrentForm.name));
    // Without a tab find gives npos, and substr keeps the whole name.
    name = name.substr(0, name.find('\t'));
    setWindowTitle(platform::AnsiToQString("Zoleti - " + name));
}

void TEtiMainWindow::MakePreview() {
    // Deleting a child also takes it out of client_; on the first call the pointer is null, which
    // delete ignores.
    delete preview;
    // One charWidth right of and one lineHeight below the frame's corner; FrameRect counts on this
    // position, so change both together.
    preview = new TEtiWindow(client_, 3 * charWidth, 2 * lineHeight, CurrentForm);
    preview->SetupWindow();
    preview->show();
    // Valid only after the preview's SetupWindow, which fills widthPx and heightPx.
    const QRect f = FrameRect();
    client_->setMinimumSize(f.right() + 2 * charWidth, f.bottom() + lineHeight);
}

// With charWidth 8, lineHeight 16 and a preview of 200 x 100, the frame runs from (16, 16) to
// (232, 148). The preview at (24, 32) then has 8 pixels free on the left and right and 16 above
// and below. Without a preview only these margins remain.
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
    // Any other result leaves title, preview and window size as they are.
    if (dialog.Execute() != platform::IDOK) return;
    SetTitle();
    MakePreview();
    FitToScreen(true);
    // The frame is painted by the client, not by the preview, so it needs its own repaint when the
    // size changes.
    client_->update();
}

void TEtiMainWindow::CmFont() {
    printerFont = ChoosePrinterFont(this, logFont, printerFont);
    // The preview keeps this address, not a copy; logFont belongs to the window and so outlasts
    // the call.
    preview->SetPreviewFont(&logFont);
    client_->update();
    preview->update();
}

// Once shown, the window manager's frame is known: the window is fitted again.
void TEtiMainWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Only growing, so showing the window again does not undo a larger size.
    FitToScreen(true);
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
