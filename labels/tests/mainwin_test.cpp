// Start-up, main window, preview and about box of the label program.
#include "labels/app.h"
#include "labels/etidlg.h"
#include "labels/mainwin.h"
#include "labels/resources.h"
#include "labels/tests/fixture.h"
#include "platform/charset.h"
#include "platform/gui/menu.h"
#include "platform/testsupport/scripted_gui.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

using platform::IDCANCEL;
using platform::IDOK;

namespace {

// Starts each test with a standard form, Muster, and a forms file that holds only another one,
// Klein, so that taking a form from the list shows in title and preview. The responder is a member
// and therefore in place before a window is opened; message boxes raised during construction are
// counted too. Tests that need other settings rewrite the INI file before they call Open().
class MainWindowTest : public LabelsTest {
protected:
    // The base class must run first: it sets the paths ini and forms, which the text below is
    // built from and written to.
    void SetUp() override {
        LabelsTest::SetUp();
        // Daten has no slash at its end, so the start-up test can see that one is added. In the
        // standard form each '*' stands for a separator of the form line: "**" for the tab and ';'
        // after the name.
        WriteIni("[Zoleti]\r\nDaten=/daten\r\nFORMDATEI=" + forms +
                 "\r\nStandard=Muster**70.00*36.00* 3* 8*0.0*0.0*0.0*4.5\r\n");
        WriteForms("Klein\t;30.00;20.00; 6;14;0.0;0.0;0.0;0.0");
    }
    std::unique_ptr<TEtiMainWindow> Open() {
        return std::make_unique<TEtiMainWindow>("ZOLETI", ini);
    }
    // The next forms dialog takes the form of the list and ends with OK.
    static void ChooseForm(testsupport::ScriptedModalDialogs& runs, const char* prefix) {
        // The lambda runs later, inside the Command() that opens the dialog, so it copies the
        // pointer; a reference to the parameter would dangle by then. The text itself must live
        // that long too, as the literals passed here do.
        runs.Expect("ETIDIALOG", [prefix](platform::gui::Dialog& d) {
            auto& f = dynamic_cast<TEtiDialog&>(d);
            platform::gui::ListBox* l = f.List(IDC_FORMS_LIST);
            // The search disregards case, so "klein\t" finds "Klein\t;30.00...". The tab ends the
            // name and keeps a longer name with the same beginning from matching.
            l->SetSelIndex(l->FindString(prefix));
            f.SendCommand(IDC_TAKE_FROM_LIST);
            f.SendCommand(IDOK);
        });
    }
    testsupport::ScriptedResponder boxes;
};

std::string Title(const QWidget& w) {
    return platform::QStringToAnsi(w.windowTitle());
}

// Rows of the image that hold dark pixels, as runs: the lines of text.
int TextLines(const QImage& img) {
    // A line is counted where a row with ink follows a row without. Lines of text that touch would
    // count as one. The dark edge of the sunken frame, gray 100, would count as ink as well, so
    // callers pass a picture of the preview alone.
    int lines = 0;
    bool prev = false;
    for (int y = 0; y < img.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < img.width() && !ink; ++x) ink = qGray(img.pixel(x, y)) < 128;
        if (ink && !prev) ++lines;
        prev = ink;
    }
    return lines;
}

} // namespace

// 70 mm at 96 dpi is 70 / 25.4 * 96 = 264.57, cut to 264. Negative sizes give 0 and huge ones stop
// at 32767, so a form with odd numbers still yields a usable widget size.
TEST(Preview, LifeSizeInPixelsCutTowardZero) {
    struct Case {
        double mm;
        int dpi;
        int px;
    } cases[] = {{70, 96, 264},  {36, 96, 136},  {105, 96, 396},   {0, 96, 0},     {-5, 96, 0},
                 {70, 120, 330}, {25.4, 96, 96}, {1e9, 96, 32767}, {29.7, 96, 112}};
    for (const Case& c : cases) EXPECT_EQ(MillimetresToPixels(c.mm, c.dpi), c.px) << c.mm;
    // The last line ends with CR LF too, yet the preview must draw four lines of text, not five.
    EXPECT_EQ(PreviewSampleText(),
              "Herr\r\nHerbert Mustermann\r\nSchloßallee 10\r\n71234 Frankenheim\r\n");
}

TEST(Preview, DrawsTheSampleWithWordWrapAndTheFrameSunken) {
    TEtiForm wide = Form("W;70;36;3;8;0;0;0;0");
    TEtiWindow p(nullptr, 0, 0, wide);
    p.SetupWindow();
    EXPECT_EQ(p.widthPx, MillimetresToPixels(70, p.logicalDpiX()));
    EXPECT_EQ(p.heightPx, MillimetresToPixels(36, p.logicalDpiY()));
    EXPECT_EQ(p.size(), QSize(p.widthPx, p.heightPx));
    EXPECT_EQ(TextLines(p.grab().toImage()), 4);
    // Too narrow for "Herbert Mustermann": that line wraps at the blank.
    QFontMetrics fm(p.QWidget::font());
    // The width is measured from the actual font instead of being fixed. It must hold the two
    // address lines and "Mustermann" alone, but not the full name, so that just one line wraps and
    // four become five. The qualified QWidget::font() is needed because the preview has a member
    // called font that hides it.
    int needed = 10 + fm.horizontalAdvance(QStringLiteral("Herbert Mustermann"));
    int fits = 12 + std::max({fm.horizontalAdvance(QStringLiteral("Schloßallee 10")),
                              fm.horizontalAdvance(QStringLiteral("71234 Frankenheim")),
                              fm.horizontalAdvance(QStringLiteral("Mustermann"))});
    // With a font for which this does not hold, nothing would wrap and the count below would prove
    // nothing.
    ASSERT_LT(fits, needed);
    p.resize(fits, 200);
    EXPECT_EQ(TextLines(p.grab().toImage()), 5);
    // A larger font draws larger.
    QFont big = p.QWidget::font();
    big.setPointSize(big.pointSize() * 3);
    // Back to life size, since in the 200 pixel height used above more of the large lines could
    // show.
    p.resize(p.widthPx, p.heightPx);
    p.SetPreviewFont(&big);
    EXPECT_LT(TextLines(p.grab().toImage()), 4); // clipped at the bottom

    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(QColor(192, 192, 192));
    QPainter dc(&img);
    // The four numbers are left, top, right and bottom, not a width and height: the pixels at x =
    // 90 and y = 80 belong to the frame. Only the edges are drawn; the inside keeps its gray.
    DrawSunkenFrame(dc, 10, 20, 90, 80);
    dc.end();
    EXPECT_EQ(img.pixelColor(50, 80), QColor(255, 255, 255)); // bottom
    EXPECT_EQ(img.pixelColor(90, 50), QColor(255, 255, 255)); // right
    EXPECT_EQ(img.pixelColor(50, 20), QColor(100, 100, 100)); // top
    EXPECT_EQ(img.pixelColor(10, 50), QColor(100, 100, 100)); // left
    EXPECT_EQ(img.pixelColor(50, 50), QColor(192, 192, 192));
}

TEST_F(MainWindowTest, StartsWithTheStandardFormInTitleAndPreview) {
    auto w = Open();
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(Title(*w), "Zoleti - Muster");
    // The table paths are the data path with the table name put directly behind it, which is why
    // the slash missing in the INI file has to be added.
    EXPECT_STREQ(DB_Pfad, "/daten/");
    EXPECT_STREQ(DB_Selek, "/daten/ADSELEK");
    EXPECT_STREQ(DB_Name, "/daten/ADRESS");
    EXPECT_EQ(FormToString(CurrentForm), "Muster\t;70.00;36.00; 3; 8;0.0;0.0;0.0;4.5");
    ASSERT_NE(w->preview, nullptr);
    const int dpi = w->preview->logicalDpiX();
    EXPECT_EQ(w->preview->widthPx, MillimetresToPixels(70, dpi));
    EXPECT_EQ(w->preview->heightPx, MillimetresToPixels(36, w->preview->logicalDpiY()));
    // Fixed pixel numbers hold at 96 dpi only; the checks above follow whatever resolution the
    // screen has.
    if (dpi == 96) {
        EXPECT_EQ(w->preview->size(), QSize(264, 136));
    }
    QFontMetrics fm(w->Client()->font());
    EXPECT_EQ(w->charWidth, fm.averageCharWidth());
    // A font may report a negative leading; it must not make the line lower than the font's
    // height.
    EXPECT_EQ(w->lineHeight, fm.height() + std::max(fm.leading(), 0));
    // The frame lies one character width and one line height outside the preview on every side.
    // With a character width of 7 and a preview 264 wide, the preview covers 21 to 285 and the
    // frame 14 to 292.
    EXPECT_EQ(w->preview->pos(), QPoint(3 * w->charWidth, 2 * w->lineHeight));
    EXPECT_EQ(w->FrameRect(),
              QRect(2 * w->charWidth, w->lineHeight, w->preview->widthPx + 2 * w->charWidth,
                    w->preview->heightPx + 2 * w->lineHeight));
    EXPECT_EQ(w->Client()->palette().color(QPalette::Window), QColor(192, 192, 192));
    EXPECT_FALSE(w->printerFont.has_value());
    EXPECT_EQ(w->preview->font, nullptr);
}

TEST_F(MainWindowTest, MenuHasItsItemsIdsAndMnemonics) {
    auto w = Open();
    std::vector<std::string> items;
    // Flattens the menu into one list: top entries as they are, their items indented by two
    // blanks, separators as "-". The order is thus checked along with the texts. Each top entry
    // must have a submenu, because its menu is used without a check.
    for (QAction* top : w->Menu()->actions()) {
        items.push_back(platform::QStringToAnsi(top->text()));
        for (QAction* a : top->menu()->actions())
            items.push_back(a->isSeparator() ? "-" : "  " + platform::QStringToAnsi(a->text()));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"Datei", "  &Drucken", "  Drucker&installation...",
                                               "  Druck &Test", "-", "  &Beenden", "&Etiketten",
                                               "  &Formen...", "  F&ont...", "&Hilfe", "  &Über"}));
    // The ids are written as numbers, not through the CM_ constants, so renumbering a command
    // fails here.
    struct Id {
        int id;
        const char* text;
    } ids[] = {{105, "&Drucken"},    {104, "Drucker&installation..."},
               {106, "Druck &Test"}, {102, "&Beenden"},
               {201, "&Formen..."},  {202, "F&ont..."},
               {101, "&Über"}};
    for (const Id& i : ids) {
        QAction* a = platform::gui::FindMenuItem(w->Menu(), i.id);
        ASSERT_NE(a, nullptr) << i.id;
        EXPECT_EQ(platform::QStringToAnsi(a->text()), i.text);
    }
}

TEST_F(MainWindowTest, MissingIniFileIsCreatedAndReported) {
    // The base fixture has already written the file, so it must go before the window is opened.
    std::filesystem::remove(ini);
    auto w = Open();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "ZOLAN.INI erzeugt!");
    EXPECT_EQ(boxes.Last().caption, "ZOLAN - MELDUNG");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes.Last().owner, nullptr);
    EXPECT_TRUE(platform::FileExists(ini));
    // No standard form yet: NONAME and an empty preview.
    EXPECT_EQ(Title(*w), "Zoleti - NONAME");
    EXPECT_EQ(w->preview->size(), QSize(0, 0));
    // Without a Daten key the data path falls back to the program's directory.
    EXPECT_EQ(std::string(DB_Pfad), platform::ProgramDirectory());
    // A second start finds the file and says nothing.
    auto again = Open();
    // The count runs on over both windows, so 1 means that the second start added no box.
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(MainWindowTest, DataDirectoryTooLongForTheTablePathsIsReportedNotCut) {
    WriteIni("[Zoleti]\r\nDaten=/" + std::string(platform::kMaxPath, 'd') + "\r\n");
    // The answer has to be set before Open(), because the box appears while the window is being
    // constructed.
    boxes.Answer(IDOK);
    auto w = Open();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().caption, "FEHLER");
    EXPECT_EQ(boxes.Last().text, "Der Datenpfad (Abschnitt Zoleti, Schlüssel Daten) in\n" + ini +
                                     "\nist zu lang. Ohne ihn können keine Adressen gedruckt "
                                     "werden.");
    EXPECT_EQ(boxes.Last().style, platform::MB_OK | platform::MB_ICONSTOP);
    // The names stay empty, because a path cut to length would point at some other folder.
    EXPECT_STREQ(DB_Name, "");
    EXPECT_STREQ(DB_Selek, "");
    // The program goes on: forms can still be edited.
    EXPECT_EQ(Title(*w), "Zoleti - NONAME");
}

TEST_F(MainWindowTest, FormsDialogOkRenewsTitleAndPreviewCancelChangesNothing) {
    auto w = Open();
    testsupport::ScriptedModalDialogs runs;
    runs.Expect("ETIDIALOG", [&](platform::gui::Dialog& d) {
        auto& f = dynamic_cast<TEtiDialog&>(d);
        EXPECT_EQ(f.formsPath, forms);
        f.SetItemText(IDC_NAME, "Verworfen");
        // Saving to the list changes only the list in the dialog. The forms file is written on OK,
        // so after Cancel it must still hold Klein alone.
        f.SendCommand(IDC_SAVE_TO_LIST);
        f.SendCommand(IDCANCEL);
    });
    TEtiWindow* before = w->preview;
    w->Command(CM_FORMS);
    EXPECT_EQ(Title(*w), "Zoleti - Muster");
    // The same pointer shows that Cancel did not even rebuild the preview.
    EXPECT_EQ(w->preview, before);
    EXPECT_STREQ(CurrentForm.name, "Muster");
    EXPECT_EQ(ReadForms(), "Klein\t;30.00;20.00; 6;14;0.0;0.0;0.0;0.0");

    ChooseForm(runs, "klein\t");
    QFont chosen = w->logFont;
    // Gives the old preview a font of its own first; otherwise the check for a null font after the
    // change would pass without proving anything.
    w->preview->SetPreviewFont(&w->logFont);
    w->Command(CM_FORMS);
    EXPECT_EQ(Title(*w), "Zoleti - Klein");
    ASSERT_NE(w->preview, nullptr);
    EXPECT_EQ(w->preview->widthPx, MillimetresToPixels(30, w->preview->logicalDpiX()));
    EXPECT_EQ(w->preview->heightPx, MillimetresToPixels(20, w->preview->logicalDpiY()));
    EXPECT_EQ(w->preview->font, nullptr); // the new preview draws in the system font again
    // The old preview has to be destroyed, not just covered, or the client would hold two.
    EXPECT_EQ(w->Client()->findChildren<TEtiWindow*>().size(), 1);
}

TEST_F(MainWindowTest, AboutBoxShowsVersionDataPathAndFormsFileAsStored) {
    auto w = Open();
    testsupport::ScriptedModalDialogs runs;
    runs.Expect("ZOLABOUT", [&](platform::gui::Dialog& d) {
        EXPECT_EQ(platform::QStringToAnsi(d.windowTitle()), "INFO ÜBER ZOLETI");
        EXPECT_EQ(d.ItemText(IDC_ABOUT_VERSION), "Version : 0.05 - Feb 04 1994");
        EXPECT_EQ(d.ItemText(IDC_ABOUT_DATA_PATH), "/daten/");
        EXPECT_EQ(d.ItemText(IDC_ABOUT_FORMS_FILE), forms);
        d.SendCommand(IDOK);
    });
    w->Command(CM_ABOUT);

    // The window stays open while the file changes. The second box must show the default name, so
    // the forms file entry is read anew for each box and not remembered from start-up.
    WriteIni("[Zoleti]\r\nDaten=/daten/\r\n");
    runs.Expect("ZOLABOUT", [&](platform::gui::Dialog& d) {
        EXPECT_EQ(d.ItemText(IDC_ABOUT_FORMS_FILE), "etidat.dat");
        QTest::keyClick(&d, Qt::Key_Return);
        EXPECT_TRUE(d.Ended());
    });
    w->Command(CM_ABOUT);
}

TEST_F(MainWindowTest, AboutBoxShowsLongPathsWholeWithinItsFrame) {
    // The path ends with a slash, so start-up adds none and the box must show exactly this text.
    std::string data = "/srv/zolan/";
    while (data.size() < 150) data += "Niederlassung-Süd/";
    const std::string longForms = data + "Etiketten/etidat.dat";
    WriteIni("[Zoleti]\r\nDaten=" + data + "\r\nFORMDATEI=" + longForms + "\r\n");
    auto w = Open();
    testsupport::ScriptedModalDialogs runs;
    runs.Expect("ZOLABOUT", [&](platform::gui::Dialog& d) {
        QWidget* ok = d.Item(IDOK);
        for (int id : {IDC_ABOUT_DATA_PATH, IDC_ABOUT_FORMS_FILE}) {
            QWidget* label = d.Item(id);
            EXPECT_EQ(d.ItemText(id), id == IDC_ABOUT_DATA_PATH ? data : longForms);
            // Wraps with the label's own font and width, so the lines measured here go with the
            // label being checked.
            const std::vector<std::string> lines =
                WrapPath(d.ItemText(id), label->fontMetrics(), label->width());
            EXPECT_GE(lines.size(), 3u);
            std::string joined;
            for (const std::string& l : lines) {
                joined += l;
                EXPECT_LE(label->fontMetrics().horizontalAdvance(platform::AnsiToQString(l)),
                          label->width());
            }
            // Joined again, the pieces give the path unchanged: wrapping neither drops a character
            // nor adds a hyphen or blank.
            EXPECT_EQ(joined, d.ItemText(id));
            EXPECT_EQ(lines.front().back(), '/'); // broken after a folder
            // Every line within the label, the label within the dialog, above OK.
            EXPECT_GE(label->height(),
                      static_cast<int>(lines.size() - 1) * label->fontMetrics().lineSpacing() +
                          label->fontMetrics().height());
            EXPECT_LE(label->geometry().right(), d.width());
            EXPECT_LT(label->geometry().bottom(), ok->geometry().top());
        }
        // The forms file line stays below the data path.
        EXPECT_GT(d.Item(IDC_ABOUT_FORMS_FILE)->y(),
                  d.Item(IDC_ABOUT_DATA_PATH)->geometry().bottom());
        EXPECT_LE(ok->geometry().bottom(), d.height());
        d.SendCommand(IDOK);
    });
    w->Command(CM_ABOUT);
    // A short path keeps its one line.
    const QFontMetrics fm(w->font());
    EXPECT_EQ(WrapPath("/daten/", fm, 300), std::vector<std::string>{"/daten/"});
    // An empty path still gives one line, so a caller can use the first element without asking.
    EXPECT_EQ(WrapPath("", fm, 300), std::vector<std::string>{""});
    // Without a separator the line breaks where it is full.
    const std::vector<std::string> parts = WrapPath(std::string(80, 'x'), fm, 100);
    EXPECT_GT(parts.size(), 1u);
    EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(parts.front())), 100);
}

TEST_F(MainWindowTest, ALabelLargerThanTheScreenScrollsInAWindowThatFitsIt) {
    WriteIni("[Zoleti]\r\nDaten=/daten\r\nFORMDATEI=" + forms +
             "\r\nStandard=Gross**200.00*280.00* 1* 1*0.0*0.0*0.0*0.0\r\n");
    auto w = Open();
    w->show();
    // Layout and scroll ranges are settled only once the pending events have run; read earlier,
    // they could be stale.
    QApplication::processEvents();
    const QRect avail = w->screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(w->frameGeometry())) << avail.width() << "x" << avail.height();
    // Life size all the same, in a client that scrolls to all of it.
    EXPECT_EQ(w->preview->heightPx, MillimetresToPixels(280, w->preview->logicalDpiY()));
    // The label is about 1058 pixels high at 96 dpi. On a screen taller than that the test would
    // show nothing about scrolling, so it stops here.
    ASSERT_GT(w->preview->heightPx, avail.height());
    auto* area = qobject_cast<QScrollArea*>(w->centralWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->widget(), w->Client());
    // The scroll maximum plus the visible height is the lowest point that can be reached. With 700
    // pixels visible and the frame ending at 1100, the maximum must be at least 400.
    EXPECT_GE(area->verticalScrollBar()->maximum() + area->viewport()->height(),
              w->FrameRect().bottom());

    // A form that fits needs no scrolling; the window keeps within the screen.
    testsupport::ScriptedModalDialogs runs;
    ChooseForm(runs, "klein\t");
    w->Command(CM_FORMS);
    QApplication::processEvents();
    EXPECT_TRUE(avail.contains(w->frameGeometry()));
    // The scroll area from before is used again: a change of form replaces the preview inside it,
    // not the area, and the range has to shrink with it.
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(w->Client()->findChildren<TEtiWindow*>().size() == 1);
}

TEST_F(MainWindowTest, FontCommandKeepsTheChoiceForPreviewAndPrinting) {
    auto w = Open();
    testsupport::ScriptedFontDialog fonts;
    const QFont before = w->logFont;
    // With no answer set, the scripted dialog acts as if cancelled.
    w->Command(CM_FONT); // cancelled: nothing changes
    ASSERT_EQ(fonts.Count(), 1u);
    EXPECT_EQ(fonts.Calls()[0].owner, w.get());
    EXPECT_EQ(fonts.Calls()[0].initial, before);
    EXPECT_FALSE(w->printerFont.has_value());
    EXPECT_EQ(w->logFont, before);
    // Even after a cancelled dialog the preview draws with logFont instead of the null font it
    // starts with; logFont itself is unchanged.
    EXPECT_EQ(w->preview->font, &w->logFont);

    QFont serif(QStringLiteral("Liberation Serif"));
    serif.setPointSizeF(14);
    fonts.Answer(serif);
    w->Command(CM_FONT);
    ASSERT_TRUE(w->printerFont.has_value());
    EXPECT_EQ(w->printerFont->family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(w->printerFont->pointSizeF(), 14); // as chosen, whatever the printer
    // The preview's font and the printer's font are kept apart but must agree after a choice.
    EXPECT_EQ(w->logFont, *w->printerFont);
    EXPECT_EQ(fonts.Calls()[1].initial, before);

    w->Command(CM_FONT); // cancelled again: the choice stays
    // The dialog opens with the last font chosen, while the second call still began with the one
    // from start-up.
    EXPECT_EQ(fonts.Calls()[2].initial, serif);
    EXPECT_EQ(w->printerFont->pointSizeF(), 14);
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
    TEtiApp app("ZOLETI", ini);
    app.InitInstance();
    EXPECT_EQ(boxes.Count(), 0u); // the engine session is open
    TEtiMainWindow* w = app.MainWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Title(*w), "Zoleti - Muster");
    w->Command(CM_EXIT);
    // The window is asked after it has closed, so the exit command may hide it but must not delete
    // it while the application object lives.
    EXPECT_FALSE(w->isVisible());
}
