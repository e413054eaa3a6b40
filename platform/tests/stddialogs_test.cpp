// The platform's standard dialogs as a person sees them: Qt's texts in
// German, message boxes wide enough for their caption, and the printer
// set-up that only chooses a printer.
#include "platform/charset.h"
#include "platform/gui/printdlg.h"
#include "platform/msgbox.h"
#include "platform/testsupport/scripted.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <gtest/gtest.h>

using platform::PrinterSetupCall;
using platform::PrinterSetupDialog;

namespace {

// The test sets no texts itself. Qt supplies them when the buttons are made, so its German texts
// must be in force before the box is built.
TEST(QtTexts, StandardButtonsSpeakGerman) {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open |
                         QDialogButtonBox::Save);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text(), QStringLiteral("Öffnen"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
}

// The width is measured on a shown box, the comparison of long and short text on the size hints of
// boxes that are never shown.
TEST(QtMessageBox, IsAsWideAsItsCaptionNeeds) {
    // The title bar holds the caption beside the window's icon and three
    // buttons, each about as wide as the bar is high.
    for (const char* caption : {"ZOLAN - MELDUNG", "Info", "Ein sehr langer Titel einer Meldung"}) {
        SCOPED_TRACE(caption);
        auto box = platform::MakeQtMessageBox(
            {nullptr, "OK.", caption, platform::MB_OK | platform::MB_ICONASTERISK});
        // The box gets its final size only when shown and its pending events are handled; before
        // that, width() would not be the width a person sees.
        box->show();
        QApplication::processEvents();
        QFont title = QApplication::font("QMdiSubWindowTitleBar");
        title.setBold(true);
        // The allowance is four bar heights, one for the icon and three for the buttons. With a
        // bar of 20 pixels the box must be at least 80 pixels wider than the bold caption.
        const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box.get());
        EXPECT_GE(box->width(),
                  QFontMetrics(title).horizontalAdvance(QString::fromLatin1(caption)) + 4 * bar);
        box->hide();
    }
    // A long text keeps its own width; the caption adds nothing to it.
    auto wide = platform::MakeQtMessageBox({nullptr, std::string(120, 'x').c_str(), "Info", 0});
    auto narrow = platform::MakeQtMessageBox({nullptr, "x", "Info", 0});
    // Both boxes have the same caption, so the difference can come only from the text.
    EXPECT_GT(wide->sizeHint().width(), narrow->sizeHint().width());
}

// The whole list of buttons is compared, so a button too many fails like a missing one. The "&"
// marks the letter for the keyboard and is part of the text.
TEST(QtMessageBox, ButtonsAndIconFollowTheStyle) {
    struct Case {
        unsigned style;
        std::vector<QString> buttons;
        QMessageBox::Icon icon;
    } const cases[] = {
        {platform::MB_OK, {QStringLiteral("OK")}, QMessageBox::NoIcon},
        {platform::MB_YESNO | platform::MB_ICONQUESTION,
         {QStringLiteral("&Ja"), QStringLiteral("&Nein")},
         QMessageBox::Question},
        {platform::MB_OKCANCEL | platform::MB_ICONHAND,
         {QStringLiteral("OK"), QStringLiteral("Abbrechen")},
         QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        auto box = platform::MakeQtMessageBox({nullptr, "Text", "Frage", c.style});
        std::vector<QString> texts;
        for (QAbstractButton* b : box->buttons()) texts.push_back(b->text());
        // The order of buttons in a box depends on the style in use, so both lists are sorted
        // before they are compared.
        std::sort(texts.begin(), texts.end());
        std::vector<QString> expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected) << c.style;
        EXPECT_EQ(box->icon(), c.icon) << c.style;
    }
}

class PrinterSetup : public ::testing::Test {
protected:
    PrinterSetupCall::Choice Pdf(const std::string& file) const {
        // The file name is part of the entry; paper, resolution and the last flag are the settings
        // and are the same for every file.
        return {{"PDF", "pdf", file}, {QPageSize(QPageSize::A5), 600, true}};
    }
    testsupport::TempDir dir;
    // Message boxes raised during a test land here instead of waiting for a person, and can be
    // counted and read.
    testsupport::ScriptedResponder boxes;
};

// Looks first at what the dialog offers, then at what it returns unchanged, and last at what it
// returns after a new file name is typed.
TEST_F(PrinterSetup, ChoosesAPrinterAndItsSettingsOnly) {
    PrinterSetupDialog dlg(nullptr, Pdf(dir.File("etiketten.pdf")));
    // Nothing is printed here: no copies, no pages, no print button.
    EXPECT_TRUE(dlg.findChildren<QSpinBox*>().isEmpty());
    for (const QAbstractButton* b : dlg.findChildren<QAbstractButton*>()) {
        // The part of the word is enough: "Druck" also catches "Drucken" and "Drucker".
        EXPECT_FALSE(b->text().contains(QStringLiteral("Druck"))) << b->text().toStdString();
        EXPECT_FALSE(b->text().contains(QStringLiteral("Print"))) << b->text().toStdString();
    }
    auto* buttons = dlg.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));

    // It shows the printer in use with its set-up, and gives it back.
    const PrinterSetupCall::Choice shown = dlg.Choice();
    EXPECT_EQ(shown.entry, Pdf(dir.File("etiketten.pdf")).entry);
    // An empty file name will do here, since the settings do not depend on it.
    EXPECT_EQ(shown.settings, Pdf("").settings);

    // The file is taken as typed; choosing one asks nothing about it.
    auto* file = dlg.findChild<QLineEdit*>();
    ASSERT_NE(file, nullptr);
    file->setText(QString::fromStdString(dir.File("neu.pdf")));
    // Called directly in place of a click on OK; the checks of the file name run in here.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Choice().entry.port, dir.File("neu.pdf"));
    // No message box appeared, neither a question nor a complaint about the new name.
    EXPECT_EQ(boxes.Count(), 0u);
}

// Each case gets a new dialog that starts with a usable name, so the refusal is due to the text
// typed in.
TEST_F(PrinterSetup, APdfFileNameThatCannotBeUsedIsRefused) {
    struct Case {
        QString name;
        const char* why;
    } const cases[] = {
        {QString(), "Bitte den Namen der PDF-Datei angeben."},
        {QString::fromStdString(dir.Path()) + QStringLiteral("Jiří.pdf"), "enthält Zeichen"},
        {QString::fromStdString(dir.Path()), "Ordners"},
    };
    for (const Case& c : cases) {
        PrinterSetupDialog dlg(nullptr, Pdf(dir.File("etiketten.pdf")));
        dlg.findChild<QLineEdit*>()->setText(c.name);
        // Drops the messages of the case before, so that the count of one belongs to this accept
        // alone.
        boxes.Clear();
        dlg.accept();
        EXPECT_NE(dlg.result(), QDialog::Accepted) << c.why;
        // Ends the test if no box came, because Last() below needs one.
        ASSERT_EQ(boxes.Count(), 1u) << c.why;
        EXPECT_NE(boxes.Last().text.find(c.why), std::string::npos)
            << platform::AnsiToUtf8(boxes.Last().text);
    }
}

} // namespace
