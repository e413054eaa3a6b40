#include "convert/zolkonv.h"

#include "platform/charset.h"
#include "platform/gui/stddlg.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "pxengine/pxhold.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QApplication>
#include <QPainter>
#include <cstring>

using namespace platform::gui;
using platform::MessageBox;

namespace {

constexpr ControlResource kMainDlg[] = {
    {IDC_DBPATH, ControlKind::Static, "Datenbankpfad", 28, 8, 132, 8, 0},
    {IDC_CONVERT, ControlKind::PushButton, "Konvertierung", 65, 54, 58, 22,
     cs::TabStop | cs::DefButton},
    {IDC_PROGRESS, ControlKind::Frame, "", 15, 32, 158, 12, 0},
};

constexpr DialogResource kDialogs[] = {
    {"MAINDLG", "KALDO - Convert 201", "BorDlg", 40, 40, 189, 87, ds::Standard | ds::MinimizeBox,
     nullptr, kMainDlg},
};

const ResourceModule kModule{kDialogs, {}};

// The longest answer that leaves room for "/ZOLAN.INI" in a path.
constexpr int kMaxAnswer = static_cast<int>(platform::kMaxPath) - 1 - 10;

// Boxes of the conversion belong to the window that has the keyboard focus.
QWidget* FocusOwner() {
    return QApplication::activeWindow();
}

void Stop(const char* text, const char* caption) {
    MessageBox(FocusOwner(), text, caption, platform::MB_OK | platform::MB_ICONSTOP);
}

std::string ConvertTablePath(const char* dir) {
    return std::string(dir ? dir : "") + kConvertTableName;
}

} // namespace

const ResourceModule& ZolkonvResources() {
    return kModule;
}

// ---- TConvertTable ----------------------------------------------------------

TConvertTable::TConvertTable(const char* dir)
    : TPXTable(ConvertTablePath(dir).c_str(), AdressFieldCount, AdressFieldNames, AdressFieldTypes,
               CREATE) {
    if (tblFresh)
        pxErr = CreateIndexes();
    else if (!tblExist && (pxErr == PXSUCCESS || pxErr >= PXT_TABLEEXISTS))
        pxErr = PXT_TABLEMISSING; // an engine code says why, and stays
}

int TConvertTable::CreateIndexes() {
    FIELDHANDLE key = AdressPrimaryKeyField;
    int err = PXKeyAdd(TableName, 1, &key, PXPRIMARY);
    for (int i = 0; i < AdressSecondaryCount && err == PXSUCCESS; ++i) {
        FIELDHANDLE f = static_cast<FIELDHANDLE>(AdressSecondaryFields[i]);
        err = PXKeyAdd(TableName, 1, &f, PXINCSECONDARY);
    }
    return err;
}

int TConvertTable::AskSkipRecord(int err) {
    if (beforeQuestion) beforeQuestion();
    char text[80];
    platform::FormatText(text, sizeof text, "Kann Satz nicht konvertieren\nFehler : %d. Weiter ?",
                         err);
    int answer =
        MessageBox(FocusOwner(), text, "FEHLER", platform::MB_YESNO | platform::MB_ICONQUESTION);
    return answer == platform::IDYES ? 0 : err;
}

int TConvertTable::CopyRecord(RECORDHANDLE oldRecord) {
    PXRecordBuffer rec(tblHandle);
    if (rec.Status() != PXSUCCESS) return rec.Status();
    PXRecBufEmpty(rec.Handle());
    int pending = PXSUCCESS;
    char text[128];
    for (FIELDHANDLE n = 1; n <= kOldFieldCount; ++n) {
        pending = PXGetAlpha(oldRecord, n, sizeof text, text);
        // A value that cannot be stored is no reason to leave a field blank
        // silently: it counts like a value that cannot be read.
        if (pending == PXSUCCESS) pending = PXPutAlpha(rec.Handle(), n, text);
        if (pending != PXSUCCESS) break;
    }
    if (pending != PXSUCCESS) return AskSkipRecord(pending);
    return PXRecAppend(tblHandle, rec.Handle());
}

// ---- TProgressArea ----------------------------------------------------------

void TProgressArea::Draw(long i, long count, const char* name) {
    drawn_ = true;
    i_ = i;
    count_ = count > 0 ? count : 1;
    char text[80];
    platform::FormatText(text, sizeof text, "%ld/%ld %.20s", i, count, name ? name : "");
    text_ = text;
    ++draws_;
    repaint();
}

void TProgressArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    p.setPen(Qt::black);
    if (!drawn_) {
        // Until the first record: the black frame of the resource.
        p.setBrush(Qt::NoBrush);
        p.drawRect(0, 0, w - 1, h - 1);
        return;
    }
    p.setBrush(Qt::white);
    p.drawRect(0, 0, w - 1, h - 1);
    const long long bar = static_cast<long long>(i_) * w / count_;
    if (bar > 0) {
        p.setBrush(QColor(255, 0, 0));
        p.drawRect(0, 0, static_cast<int>(std::min<long long>(bar, w)) - 1, h - 1);
    }
    p.setBrush(Qt::NoBrush);
    p.drawText(QRect(w / 3, 2, w - w / 3, h - 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               platform::AnsiToQString(text_));
}

// ---- TConvertDlg ------------------------------------------------------------

TConvertDlg::TConvertDlg(QWidget* parent) : Dialog(parent, kModule, "MAINDLG") {
    progress_ = Replace<TProgressArea>(IDC_PROGRESS);
    Bind(IDC_CONVERT, [this] { CmConvert(); });
}

void TConvertDlg::SetupWindow() {
    SetItemText(IDC_DBPATH, "Knopf drücken zum Starten");
}

void TConvertDlg::ShowProgress(RECORDNUMBER i) {
    const bool last = i >= recCount;
    if (!last && progress_->Drawn() && sinceDraw_.isValid() &&
        sinceDraw_.elapsed() < kProgressInterval)
        return;
    sinceDraw_.start();
    progress_->Draw(i, recCount, recName);
    // The window is kept drawn (and the desktop sees it alive); input waits
    // until the conversion is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TConvertDlg::CmConvert() {
    std::optional<std::string> answer = platform::InputLine(
        this, "Pfad der ZOLANANWENDUNG", "Pfad der Anwendung angeben", answer_, kMaxAnswer);
    if (!answer) return;
    std::string dir = *answer;
    if (dir.empty() || dir.back() != '/') dir += '/';
    answer_ = dir;
    const std::string ini = dir + "ZOLAN.INI";
    if (ini.size() >= platform::kMaxPath || !platform::FileExists(ini)) {
        Stop("Kann ZOLANDRIS nicht finden", "FEHLER");
        return;
    }
    if (!ReadDataPaths(ini.c_str(), "Adress", "Daten", kMaxDataDirectory)) {
        // A cut path would name another directory.
        std::string msg = "Datenpfad zu lang (höchstens " + std::to_string(kMaxDataDirectory) +
                          " Zeichen): [Adress] Daten in " + ini;
        Stop(msg.c_str(), "FEHLER");
        return;
    }
    SetItemText(IDC_DBPATH, DB_Name);

    // One attempt, then the tool closes; nothing may start it twice.
    EnableItem(IDC_CONVERT, false);
    SetCloseEnabled(false);
    if (RunConversion() == 1)
        MessageBox(FocusOwner(), "Konvertierung erfolgreich", "Meldung",
                   platform::MB_OK | platform::MB_ICONINFORMATION);
    SetCloseEnabled(true);
    EndDialog(platform::IDOK);
}

int TConvertDlg::RunConversion() {
    TConvertTable newTable(DB_Pfad);
    TPXTable oldTable(DB_Name, NOCREATE);
    const std::string adress0 = std::string(DB_Pfad) + "ADRESS0";

    // A new table that this run made goes again when the run cannot start;
    // one that was there before is left as it was.
    auto dropFresh = [&newTable] {
        newTable.CloseTable();
        if (newTable.Fresh()) PXTblDelete(newTable.GetName());
    };
    const int status = newTable.GetStatus();
    if (status != PXSUCCESS && status != PXT_TABLEEXISTS) {
        std::string msg = "Kann ZUVO0793.DB nicht anlegen:\n";
        msg += PXERRMSG(status);
        Stop(msg.c_str(), "FEHLER");
        dropFresh();
        return 0;
    }
    if (newTable.OpenTable(0, 0) != PXSUCCESS || oldTable.OpenTable(0, 0) != PXSUCCESS) {
        // The table layer has said which table could not be opened.
        dropFresh();
        return 0;
    }

    recCount = 1;
    const TABLEHANDLE old = oldTable.GetHandle();
    int err = PXTblNRecs(old, &recCount);
    if (err != PXSUCCESS) recCount = 0;
    // The old field "Name" for the progress text, read from the record in
    // hand when it is text; otherwise as the table layer reads any field.
    FIELDHANDLE nameField = 0;
    char nameType[8] = "";
    if (PXFldHandle(old, "Name", &nameField) != PXSUCCESS ||
        PXFldType(old, nameField, sizeof nameType, nameType) != PXSUCCESS || nameType[0] != 'A')
        nameField = 0;
    // The progress is drawn only now and then; a record question or a stop
    // must show the record it is about.
    RECORDNUMBER inHand = 0;
    auto drawInHand = [this, &inHand] {
        if (inHand > 0 && progress_->Position() != inHand)
            progress_->Draw(inHand, recCount, recName);
    };
    newTable.beforeQuestion = drawInHand;
    {
        PXRecordBuffer rec(old);
        if (err == PXSUCCESS) err = rec.Status();
        for (RECORDNUMBER i = 1; err == PXSUCCESS && i <= recCount; ++i) {
            inHand = i;
            const int got = PXRecGet(old, rec.Handle());
            if (nameField)
                PXGetAlpha(rec.Handle(), nameField, sizeof recName, recName);
            else
                oldTable.GetFieldContent("Name", recName, sizeof recName);
            ShowProgress(i);
            // A record that cannot be read at all is asked about like one
            // whose field cannot be read.
            err =
                got == PXSUCCESS ? newTable.CopyRecord(rec.Handle()) : newTable.AskSkipRecord(got);
            // Before the last record the next one must be there; reading the
            // same record twice would not be a conversion.
            if (err == PXSUCCESS && i < recCount) err = oldTable.SetNext();
        }
    }
    oldTable.CloseTable();
    // Closing commits the gathered records; a failed commit keeps none of them.
    const int closed = newTable.CloseTable();
    if (err == PXSUCCESS) err = closed;

    if (err != PXSUCCESS) {
        drawInHand();
        Stop("Konvertierung konnte nicht vollständig\nausgeführt werden!", "ACHTUNG");
        PXTblDelete(newTable.GetName());
        return 0;
    }
    if (PXTblRename(DB_Name, adress0.c_str()) != PXSUCCESS) {
        Stop("Konvertierung konnte nciht vollständig\nausgeführt werden. Daten in ZUVO0793.DB",
             "ACHTUNG");
        return 0;
    }
    if (PXTblRename(newTable.GetName(), DB_Name) != PXSUCCESS) {
        Stop("Konvertierung Fehlgeschlagen\nDaten in ZUVO0793.DB", "ACHTUNG");
        return 0;
    }
    return 1;
}

std::unique_ptr<TConvertDlg> StartZolkonv() {
    auto dlg = std::make_unique<TConvertDlg>();
    dlg->Create();
    ReportEngineFailure();
    return dlg;
}
