/*
 * Runs the dialog that shows, creates, changes and deletes one address. Load or StartNew sets
 * isNew_ and original_, and Show puts the row into the edit fields; Values reads them back, and
 * the difference from original_ decides whether there is something to save. Save sends a new
 * address to Insert and an existing one through CheckAndWrite, which compares the stored row with
 * original_ under a lock before writing. table_ and buf_ are opened when first needed and dropped
 * by Report after a failed commit.
 */
#include "addresses/editform.h"

#include "platform/charset.h"
#include "platform/msgbox.h"
#include "pxengine/pxhold.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using platform::AnsiToQString;
using platform::MessageBox;
using platform::QStringToAnsi;

namespace {

// Indexed by field number minus one, so the order must follow the table's fields. The constructor
// passes these texts through AnsiToQString, so the umlauts have to be Windows-1252 bytes at run
// time.
constexpr const char* kLabels[AdressFieldCount] = {
    "Kundennummer",         "Anrede",  "Name",    "Vorname",  "Name 2",   "Straße", "Postfach",
    "Landesvorwahl",        "Vorwahl", "Telefon", "PLZ",      "Stadt",    "Land",   "Gruppe",
    "Gruppenspezifikation", "Info 1",  "Info 2",  "Bildname", "Leistung", "Firma"};

constexpr int kRowsPerColumn = 10;

// Keeps other programs from changing the table between the check of a row
// and the write that follows it.
class WriteLock {
public:
    // Taking the lock can fail; the caller must look at Status before relying on it. The table
    // handle has to stay open for as long as this object lives, because the destructor unlocks
    // through it.
    explicit WriteLock(TABLEHANDLE th) : th_(th), status_(PXNetTblLock(th, PXWL)) {}
    ~WriteLock() {
        // A lock that was not obtained must not be released.
        if (status_ == PXSUCCESS) PXNetTblUnlock(th_, PXWL);
    }
    // A copy would release the same lock a second time.
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    PXCODE Status() const { return status_; }

private:
    TABLEHANDLE th_;
    PXCODE status_;
};

// Conditions that pass once another program is done with the table. Report answers them with a
// request to try again instead of the engine's message.
bool IsBusy(PXCODE err) {
    return err == PXERR_LOCKTIMEOUT || err == PXERR_TABLEBUSY || err == PXERR_TABLELOCKED;
}

// "000042 Müller, Hans" for the questions.
std::string Describe(const AdrRow& row) {
    std::string s = row[FLD_KDNR];
    // Without a NAME the company stands in and VORNAME is left out. With neither, the number
    // appears alone, without parentheses.
    std::string who = row[FLD_NAME].empty() ? row[FLD_Firma] : row[FLD_NAME];
    if (!row[FLD_NAME].empty() && !row[FLD_VORNAME].empty()) who += ", " + row[FLD_VORNAME];
    if (!who.empty()) s += " (" + who + ")";
    return s;
}

} // namespace

const char* FieldLabel(int fieldNo) {
    // A number outside the table's fields gives an empty text, so the result can be used without a
    // null check.
    return fieldNo >= 1 && fieldNo <= AdressFieldCount ? kLabels[fieldNo - 1] : "";
}

AdrForm::AdrForm(QWidget* parent, const std::string& tablePath, const AdrWidths& widths)
    : QDialog(parent), path_(tablePath), widths_(widths) {
    setObjectName(QStringLiteral("ADRFORM"));
    setWindowTitle(QStringLiteral("ZOLAN - ADRESSE"));
    auto* grid = new QGridLayout;
    const int charWidth = fontMetrics().averageCharWidth();
    QWidget* previous = nullptr;
    for (int f = 1; f <= AdressFieldCount; ++f) {
        const std::size_t i = static_cast<std::size_t>(f - 1);
        const int width = widths_[i];
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(AdressFieldNames[i]));
        // Characters stand for bytes here: Windows-1252 stores each in one byte, so the field's
        // width in the table is also the limit for typing.
        edit->setMaxLength(width);
        // Wide fields are capped so that they don't stretch the dialog: width 40 asks for room for
        // 32 characters, width 4 for 6.
        edit->setMinimumWidth(charWidth * (std::min(width, 30) + 2));
        auto* label = new QLabel(AnsiToQString(kLabels[i]), this);
        label->setBuddy(edit);
        auto* counter = new QLabel(this);
        counter->setToolTip(QStringLiteral("Zeichen / Breite des Feldes"));
        counter->setStyleSheet(QStringLiteral("color: gray"));
        edits_[i] = edit;
        counters_[i] = counter;
        // The form has two halves of ten rows, each taking three grid columns for label, edit and
        // counter. Field 13 gives row 12 % 10 = 2 and column 12 / 10 * 3 = 3.
        const int row = (f - 1) % kRowsPerColumn, col = (f - 1) / kRowsPerColumn * 3;
        grid->addWidget(label, row, col);
        grid->addWidget(edit, row, col + 1);
        grid->addWidget(counter, row, col + 2);
        // Only characters the table's code page holds get in; a paste keeps
        // the others out.
        connect(edit, &QLineEdit::textEdited, this, [this, f, edit](const QString& text) {
            QString kept;
            for (QChar c : text)
                if (IsFieldChar(c.unicode())) kept += c;
            if (kept != text) {
                // setText moves the cursor to the end, so its place is worked out first. The
                // dropped characters came from the typing or paste just before the cursor: with
                // the cursor at 7 and two characters dropped, it goes to 5.
                int pos = edit->cursorPosition() - static_cast<int>(text.size() - kept.size());
                // setText doesn't emit textEdited, so the correction does not call this handler
                // again.
                edit->setText(kept);
                edit->setCursorPosition(std::max(0, pos));
                SetHint(QStringLiteral("Zeichen außerhalb des Zeichensatzes Windows-1252 "
                                       "wurden weggelassen."));
            }
            // Runs after the filter, so the counter shows the length of the kept text.
            UpdateCounter(f);
        });
        connect(edit, &QLineEdit::inputRejected, this, [this, width] {
            SetHint(QStringLiteral("Das Feld nimmt höchstens %1 Zeichen auf.").arg(width));
        });
        // The chain follows the field numbers and continues through the buttons below, which start
        // from the last edit.
        if (previous) QWidget::setTabOrder(previous, edit);
        previous = edit;
    }
    // Columns 1 and 4 hold the edits of the two halves; they take the extra width when the dialog
    // grows.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);

    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("hint"));
    auto* newButton = new QPushButton(QStringLiteral("&Neu"), this);
    auto* saveButton = new QPushButton(QStringLiteral("&Speichern"), this);
    deleteButton_ = new QPushButton(AnsiToQString("&Löschen"), this);
    auto* closeButton = new QPushButton(AnsiToQString("S&chließen"), this);
    for (QPushButton* b : {newButton, saveButton, deleteButton_, closeButton}) {
        // Buttons in a QDialog are auto-default, so Enter in an edit field would otherwise press
        // one of them.
        b->setAutoDefault(false);
        QWidget::setTabOrder(previous, b);
        previous = b;
    }
    newButton->setToolTip(QStringLiteral("Strg+N"));
    saveButton->setToolTip(QStringLiteral("Strg+S"));
    closeButton->setToolTip(QStringLiteral("Esc"));
    // Shared by the button and Ctrl+N. StartNew overwrites the fields without asking, so MayLeave
    // has to come first.
    auto startNew = [this] {
        if (MayLeave()) StartNew();
    };
    connect(newButton, &QPushButton::clicked, this, startNew);
    connect(saveButton, &QPushButton::clicked, this, [this] { Save(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { Delete(); });
    // Goes through the same reject as Esc, so both ask about unsaved changes.
    connect(closeButton, &QPushButton::clicked, this, &AdrForm::reject);
    auto* ctrlN = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    connect(ctrlN, &QShortcut::activated, this, startNew);
    auto* ctrlS = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(ctrlS, &QShortcut::activated, this, [this] { Save(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(newButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(deleteButton_);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(hint_);
    layout->addLayout(buttons);
}

AdrForm::~AdrForm() {
    // The buffer was opened on the table's handle and must be closed before it. The explicit order
    // holds however the members are declared.
    buf_.reset();
    table_.reset();
}

void AdrForm::SetHint(const QString& text) {
    hint_->setText(text);
}

void AdrForm::UpdateCounter(int f) {
    const std::size_t i = static_cast<std::size_t>(f - 1);
    counters_[i]->setText(QStringLiteral("%1/%2").arg(edits_[i]->text().size()).arg(widths_[i]));
}

// Reads isNew_, so callers set that first. original_ is left alone; a caller that shows a row from
// the table must store it there too, or the form counts as modified.
void AdrForm::Show(const AdrRow& row) {
    for (int f = 1; f <= AdressFieldCount; ++f) {
        edits_[static_cast<std::size_t>(f - 1)]->setText(AnsiToQString(row[f]));
        // setText doesn't trigger the textEdited handler, so the counter is refreshed by hand.
        UpdateCounter(f);
    }
    // A customer number is the key other tables refer to: only a new
    // address gets one here.
    Field(FLD_KDNR)->setReadOnly(!isNew_);
    deleteButton_->setEnabled(!isNew_);
    setWindowTitle(isNew_ ? QStringLiteral("ZOLAN - NEUE ADRESSE")
                          : QStringLiteral("ZOLAN - ADRESSE ") + AnsiToQString(row[FLD_KDNR]));
}

AdrRow AdrForm::Values() const {
    AdrRow row;
    // Nothing is trimmed: a blank added at the end of a field counts as a change.
    for (int f = 1; f <= AdressFieldCount; ++f)
        row[f] = QStringToAnsi(edits_[static_cast<std::size_t>(f - 1)]->text());
    return row;
}

std::string AdrForm::Kdnr() const {
    // Takes what the field shows, which for a new address can differ from the number in original_
    // while the user is typing.
    return QStringToAnsi(Field(FLD_KDNR)->text());
}

bool AdrForm::IsModified() const {
    // Compares contents, not keystrokes: text typed and then removed again is no change. A new
    // address with a suggested number has that number in original_ too, so leaving it untouched
    // raises no question.
    return Values() != original_;
}

PXCODE AdrForm::OpenTable() {
    if (table_) return PXSUCCESS;
    // Every change is committed at once: what the form saved, others see.
    auto table = std::make_unique<PXTableHandle>(path_.c_str(), 0, 1);
    if (PXCODE err = table->Status()) return err;
    auto buf = std::make_unique<PXRecordBuffer>(table->Handle());
    if (PXCODE err = buf->Status()) return err;
    // The members are set only after both objects opened, so table_ being set means buf_ is
    // usable. After a failure both stay empty and the next call tries again.
    table_ = std::move(table);
    buf_ = std::move(buf);
    return PXSUCCESS;
}

// Finds the row by its number and compares it with original_. The search also makes it the table's
// current record, which a following PXRecUpdate or PXRecDelete acts on. The shared buf_ is
// overwritten on the way. For Gone, *err is not set; otherwise it receives the code of the read.
AdrForm::Fresh AdrForm::ReadAgain(const std::string& kdnr, AdrRow& now, PXCODE* err) {
    if (beforeRead_) beforeRead_();
    PXCODE rc = OpenTable();
    if (rc == PXSUCCESS) {
        // Clears what the last read or write left in the shared buffer before the key goes in.
        PXRecBufEmpty(buf_->Handle());
        PXPutAlpha(buf_->Handle(), FLD_KDNR, kdnr.c_str());
        rc = PXSrchKey(table_->Handle(), buf_->Handle(), 1, PXSEARCHFIRST);
        if (rc == PXERR_RECNOTFOUND) return Fresh::Gone;
    }
    if (rc == PXSUCCESS) rc = PXRecGet(table_->Handle(), buf_->Handle());
    // Another program can delete the record between the search and the read; that counts as gone,
    // not as an error.
    if (rc == PXERR_RECDELETED) return Fresh::Gone;
    if (rc == PXSUCCESS) rc = ReadRow(buf_->Handle(), now);
    if (err) *err = rc;
    if (rc) return Fresh::Failed;
    return now == original_ ? Fresh::Same : Fresh::Changed;
}

void AdrForm::Report(const char* what, PXCODE err) {
    // After a failed commit the engine holds the failure to the table until
    // this program's last handle of it is closed: the form lets go of its own.
    if (IsFailedCommit(err)) {
        // Buffer first, then table, as in the destructor. The next OpenTable opens both afresh.
        // The lock of CheckAndWrite is already released when its callers get here, so it no longer
        // needs the handle.
        buf_.reset();
        table_.reset();
    }
    std::string text = std::string(what) + ":\n";
    if (IsBusy(err))
        text += "Die Adressdatei ist gerade von einem anderen Programm belegt. Bitte versuchen Sie "
                "es gleich noch einmal.";
    else
        text += PXERRMSG(err);
    MessageBox(this, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
}

bool AdrForm::Load(const std::string& kdnr) {
    AdrRow row;
    PXCODE err = 0;
    // Same and Changed both mean that the row was read; the comparison with the old original_ has
    // no meaning when loading. Until the read succeeds the form's state is untouched, so a failed
    // Load leaves the previous address in place.
    switch (ReadAgain(kdnr, row, &err)) {
    case Fresh::Gone: {
        std::string text = "Die Adresse " + kdnr + " gibt es nicht mehr.";
        MessageBox(this, text.c_str(), "ZOLAN - MELDUNG",
                   platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    case Fresh::Failed:
        Report("Die Adresse kann nicht gelesen werden", err);
        return false;
    default:
        break;
    }
    // Must precede Show, which makes the number read-only and enables the delete button according
    // to it.
    isNew_ = false;
    original_ = row;
    Show(row);
    SetHint({});
    Field(FLD_ANREDE)->setFocus();
    return true;
}

bool AdrForm::StartNew() {
    // Declared outside the block below so that the digits outlive the table object that is closed
    // at its end.
    char next[8] = "";
    const char* number = nullptr;
    {
        TAdressTable t(path_.c_str());
        if (t.GetStatus() == PXSUCCESS) number = t.NextKdNr(next, sizeof next);
    }
    if (!number) {
        // Say why: the last number in key order tells.
        std::string last;
        // Each step runs only if the one before succeeded, so err keeps the first failure and kd
        // stays empty in that case.
        PXCODE err = OpenTable();
        if (err == PXSUCCESS) err = PXRecLast(table_->Handle());
        if (err == PXSUCCESS) err = PXRecGet(table_->Handle(), buf_->Handle());
        char kd[kMaxFieldBytes] = "";
        if (err == PXSUCCESS) err = PXGetAlpha(buf_->Handle(), FLD_KDNR, sizeof kd, kd);
        last = kd;
        std::string text;
        if (err)
            text = std::string("Die letzte Kundennummer kann nicht gelesen werden (") +
                   PXERRMSG(err) + ").";
        else if (last == "999999")
            text = "Die Kundennummern sind aufgebraucht: die letzte Adresse hat die Nummer 999999.";
        else
            text = "Die letzte Kundennummer \"" + last +
                   "\" ist keine Zahl; eine neue Nummer kann daraus nicht gebildet werden.";
        text += "\nTragen Sie für die neue Adresse bitte eine freie Kundennummer selbst ein.";
        MessageBox(this, text.c_str(), "ZOLAN - MELDUNG",
                   platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    isNew_ = true;
    original_ = AdrRow{};
    // The suggested number is part of the starting state, so closing the untouched form asks
    // nothing. Without a suggestion the field is blank and gets the focus.
    original_[FLD_KDNR] = number ? number : "";
    Show(original_);
    SetHint({});
    (number ? Field(FLD_ANREDE) : Field(FLD_KDNR))->setFocus();
    // False means that no number could be suggested; the form is still ready for a new address.
    return number != nullptr;
}

bool AdrForm::CheckValues(AdrRow& row) {
    // Shows the reason, puts the focus on the field at fault and returns false, so that a check
    // can end in one statement.
    auto refuse = [this](const char* text, int field) {
        MessageBox(this, text, "FEHLER", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        Field(field)->setFocus();
        return false;
    };
    // Applies to new addresses only; the number of an existing one is read-only and keeps the form
    // the table gave it.
    if (isNew_) {
        std::string& kd = row[FLD_KDNR];
        bool digits = !kd.empty() && kd.size() <= 6 &&
                      kd.find_first_not_of("0123456789") == std::string::npos;
        if (!digits) return refuse("Die Kundennummer besteht aus bis zu sechs Ziffern.", FLD_KDNR);
        // Pads to six digits, so "42" gets four zeros in front and becomes "000042". The length
        // test above keeps 6 - kd.size() from wrapping around. The change goes into the caller's
        // row, not the edit field.
        kd.insert(0, 6 - kd.size(), '0');
        if (kd == "000000") return refuse("Die Kundennummer 000000 gibt es nicht.", FLD_KDNR);
    }
    // A text made up of blanks counts as missing, and so does an empty one, since the search finds
    // nothing in either.
    if (row[FLD_NAME].find_first_not_of(' ') == std::string::npos &&
        row[FLD_Firma].find_first_not_of(' ') == std::string::npos)
        return refuse("Eine Adresse braucht einen Namen oder eine Firma.", FLD_NAME);
    // Catches what the edit limits can't, because the number was lengthened after typing: in a
    // table whose KDNR takes five characters, the padded six are refused here and not by the
    // engine.
    for (int f = 1; f <= AdressFieldCount; ++f)
        if (static_cast<int>(row[f].size()) > widths_[static_cast<std::size_t>(f - 1)])
            return refuse("Ein Feld ist länger, als die Adressdatei es aufnimmt.", f);
    return true;
}

bool AdrForm::Insert(AdrRow& row) {
    PXCODE err = OpenTable();
    // Makes at most two attempts. The first key violation offers the next free number; a second
    // one leaves the loop and is reported below. Other errors leave at once.
    for (int attempt = 0; err == PXSUCCESS; ++attempt) {
        if ((err = PutRow(buf_->Handle(), row)) != PXSUCCESS) break;
        err = PXRecAppend(table_->Handle(), buf_->Handle());
        if (err != PXERR_KEYVIOL || attempt > 0) break;
        // Another program took the number meanwhile.
        std::string text = "Die Kundennummer " + row[FLD_KDNR] +
                           " ist schon vergeben.\nDie nächste freie Nummer nehmen?";
        if (MessageBox(this, text.c_str(), "FRAGE",
                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
            // isNew_ is still true, so the user can change the number and Save comes back here.
            Field(FLD_KDNR)->setFocus();
            return false;
        }
        char next[8] = "";
        TAdressTable t(path_.c_str());
        if (t.GetStatus() != PXSUCCESS || !t.NextKdNr(next, sizeof next)) {
            MessageBox(this, "Es gibt keine freie Kundennummer mehr.", "ZOLAN - MELDUNG",
                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
            return false;
        }
        // Both copies are changed: row is what the next attempt writes, the field is what the user
        // sees and what a later Save reads.
        row[FLD_KDNR] = next;
        Field(FLD_KDNR)->setText(AnsiToQString(next));
        // Clears the key violation; the loop condition would otherwise end the loop before the
        // second attempt.
        err = PXSUCCESS;
    }
    if (err == PXERR_KEYVIOL) {
        std::string text = "Die Kundennummer " + row[FLD_KDNR] + " ist schon vergeben.";
        MessageBox(this, text.c_str(), "FEHLER", platform::MB_OK | platform::MB_ICONSTOP);
        Field(FLD_KDNR)->setFocus();
        return false;
    }
    if (err) {
        Report("Die Adresse kann nicht gespeichert werden", err);
        return false;
    }
    // From here on the address exists: Show locks its number and enables deleting, and the next
    // Save takes the update path.
    isNew_ = false;
    original_ = row;
    Show(row);
    SetHint(QStringLiteral("Gespeichert."));
    // Sent after the form's state is up to date, so a slot that looks back at the form finds the
    // saved address.
    emit Written(AnsiToQString(row[FLD_KDNR]));
    return true;
}

AdrForm::Fresh AdrForm::CheckAndWrite(const std::string& kdnr, AdrRow& now, PXCODE& err,
                                      const std::function<PXCODE()>& write) {
    // The form's handle may have been let go after a failed commit.
    if ((err = OpenTable()) != PXSUCCESS) return Fresh::Failed;
    // Lives until the function returns, so the check and the write share one lock and the caller's
    // questions come after its release.
    WriteLock lock(table_->Handle());
    if ((err = lock.Status()) != PXSUCCESS) return Fresh::Failed;
    // table_ is open already, so ReadAgain works on the locked handle instead of opening another.
    Fresh fresh = ReadAgain(kdnr, now, &err);
    // write runs only when the stored row equals original_, with that row as the current record.
    // For Changed, now holds the stored version for the caller's question.
    if (fresh == Fresh::Same && (err = write()) != PXSUCCESS) return Fresh::Failed;
    return fresh;
}

bool AdrForm::Save() {
    AdrRow row = Values();
    // An unchanged existing address is not written again. A new one goes on even when untouched,
    // so that CheckValues can name what is missing.
    if (!isNew_ && row == original_) {
        SetHint(QStringLiteral("Keine Änderungen."));
        return true;
    }
    if (!CheckValues(row)) return false;
    if (isNew_) return Insert(row);
    // The row is checked and written under a write lock, so that nobody
    // changes it in between; no question is asked while the lock is held.
    for (;;) {
        AdrRow now;
        PXCODE err = 0;
        Fresh fresh = CheckAndWrite(original_[FLD_KDNR], now, err, [&] {
            // ReadAgain has just filled the shared buffer with the stored row; it has to be
            // refilled with the user's values before the update.
            PXCODE rc = PutRow(buf_->Handle(), row);
            return rc ? rc : PXRecUpdate(table_->Handle(), buf_->Handle());
        });
        if (fresh == Fresh::Same) {
            original_ = row;
            SetHint(QStringLiteral("Gespeichert."));
            emit Written(AnsiToQString(row[FLD_KDNR]));
            return true;
        }
        if (fresh == Fresh::Failed) {
            Report("Die Adresse kann nicht gespeichert werden", err);
            return false;
        }
        if (fresh == Fresh::Gone) {
            std::string text = "Die Adresse " + Describe(original_) +
                               " wurde inzwischen von einem anderen Programm gelöscht.\n"
                               "Soll sie mit Ihren Eingaben neu angelegt werden?";
            if (MessageBox(this, text.c_str(), "ACHTUNG",
                           platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES)
                return false;
            // The stored row no longer exists, so the form turns into a new address; should Insert
            // fail, the next Save tries to insert again.
            isNew_ = true;
            return Insert(row);
        }
        std::string text = "Die Adresse " + Describe(now) +
                           " wurde inzwischen von einem anderen Programm geändert.\n\n"
                           "Ja: Ihre Fassung speichern (die andere Änderung geht verloren)\n"
                           "Nein: die geänderte Fassung laden (Ihre Eingaben gehen verloren)\n"
                           "Abbrechen: weiter bearbeiten";
        int answer = MessageBox(this, text.c_str(), "ACHTUNG",
                                platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION);
        if (answer == platform::IDNO) {
            // The loaded version becomes the basis for comparison, so the form counts as
            // unmodified afterwards.
            original_ = now;
            Show(now);
            SetHint(QStringLiteral("Die geänderte Fassung ist geladen."));
        }
        // Nein and Abbrechen both end with false because nothing was saved, which also keeps
        // MayLeave from closing the form. Ja goes round again with now as the expected row: if the
        // user loaded A and was told of B, the next pass writes over B, but a version C stored
        // meanwhile brings the question up again.
        if (answer != platform::IDYES) return false;
        // Over the version the user was told about, and only over that one.
        original_ = now;
    }
}

bool AdrForm::Delete() {
    if (isNew_) return false;
    std::string question = "Die Adresse " + Describe(original_) + " löschen?";
    if (MessageBox(this, question.c_str(), "FRAGE",
                   platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return false;
    // Copied because original_ may be replaced in the loop.
    const std::string kdnr = original_[FLD_KDNR];
    for (;;) {
        AdrRow now;
        PXCODE err = 0;
        // Needs no buffer: the engine deletes the current record, which ReadAgain has just found
        // and compared.
        Fresh fresh = CheckAndWrite(kdnr, now, err, [&] { return PXRecDelete(table_->Handle()); });
        if (fresh == Fresh::Failed) {
            Report("Die Adresse kann nicht gelöscht werden", err);
            return false;
        }
        if (fresh == Fresh::Gone)
            MessageBox(this, ("Die Adresse " + kdnr + " war schon gelöscht.").c_str(),
                       "ZOLAN - MELDUNG", platform::MB_OK | platform::MB_ICONINFORMATION);
        // Gone leaves the loop like a successful delete, since the address is absent either way:
        // the signal is sent and the form closes.
        if (fresh != Fresh::Changed) break;
        std::string text = "Die Adresse " + Describe(now) +
                           " wurde inzwischen von einem anderen Programm geändert.\n"
                           "Trotzdem löschen?";
        if (MessageBox(this, text.c_str(), "ACHTUNG",
                       platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES) {
            // The user kept the address, so the form goes on with the version now stored; unsaved
            // entries are replaced.
            original_ = now;
            Show(now);
            SetHint(QStringLiteral("Die geänderte Fassung ist geladen."));
            return false;
        }
        // The next pass deletes this version only; a further change leads to another question.
        original_ = now;
    }
    original_ = Values(); // nothing left to ask about
    emit Deleted(AnsiToQString(kdnr));
    accept();
    return true;
}

// True means that the caller may drop or replace the contents. After Nein the fields still differ
// from original_, so the caller has to settle that: StartNew replaces both, reject adopts the
// fields as original_.
bool AdrForm::MayLeave() {
    if (!IsModified()) return true;
    std::string text = isNew_
                           ? std::string("Die neue Adresse speichern?")
                           : "Die Änderungen an der Adresse " + original_[FLD_KDNR] + " speichern?";
    switch (MessageBox(this, text.c_str(), "FRAGE",
                       platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION)) {
    case platform::IDYES:
        // A refused or failed save returns false and keeps the form open with the user's entries.
        return Save();
    case platform::IDNO:
        return true;
    default:
        return false;
    }
}

void AdrForm::reject() {
    if (!MayLeave()) return;
    // Whatever the user chose not to save no longer counts as a change, so a later check does not
    // ask a second time.
    original_ = Values();
    QDialog::reject();
}
