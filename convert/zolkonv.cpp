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
    asked_ = true;
    if (answer != platform::IDYES) return err;
    ++skipped_;
    return 0;
}

int TConvertTable::CopyRecord(RECORDHANDLE oldRecord) {
    asked_ = false;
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
    SetItemText(IDC_DBPATH, ShownPath(DB_Name));
    WarnNetworkDrive(DB_Pfad, FocusOwner());

    // One attempt, then the tool closes; nothing may start it twice.
    EnableItem(IDC_CONVERT, false);
    SetCloseEnabled(false);
    if (RunConversion() == 1)
        MessageBox(FocusOwner(), "Konvertierung erfolgreich", "Meldung",
                   platform::MB_OK | platform::MB_ICONINFORMATION);
    SetCloseEnabled(true);
    EndDialog(platform::IDOK);
}

namespace {

bool TableExists(const std::string& path) {
    int flag = 0;
    return PXTblExist(path.c_str(), &flag) == PXSUCCESS && flag != 0;
}

// The current layout has the fields Leistung and Firma, which the old one lacks.
bool HasNewLayout(TABLEHANDLE th) {
    FIELDHANDLE fh = 0;
    return PXFldHandle(th, AdressFieldNames[FLD_Leistung - 1], &fh) == PXSUCCESS &&
           PXFldHandle(th, AdressFieldNames[FLD_Firma - 1], &fh) == PXSUCCESS;
}

// The rows of the table at path; -1 with the code in *err when it cannot be counted.
long CountRows(const std::string& path, int* err) {
    PXTableHandle t(path.c_str());
    RECORDNUMBER n = 0;
    *err = t.Status() == PXSUCCESS ? PXTblNRecs(t.Handle(), &n) : t.Status();
    return *err == PXSUCCESS ? n : -1;
}

// A table of the data directory in messages: its file in a folder
// ("ZUVO0793.DB"), the table itself on a server.
std::string TableShown(const char* table) {
    return IsServerDirectory(DB_Pfad) ? std::string(table) : std::string(table) + ".DB";
}

std::string EngineText(int err) {
    return std::string(PXERRMSG(err)) + " (" + std::to_string(err) + ")";
}

} // namespace

int TConvertDlg::RunConversion() {
    const std::string dir = DB_Pfad;
    const std::string adress0 = dir + "ADRESS0";
    const std::string temp = ConvertTablePath(DB_Pfad);
    const char* const kIncomplete = "Konvertierung konnte nicht vollständig\nausgeführt werden!";
    const std::string zuvo = TableShown("ZUVO0793");

    // A temporary table of an earlier attempt is never filled again or made
    // ADRESS: it may lack its indexes or hold records of another state.
    if (TableExists(temp)) {
        std::string msg;
        if (!TableExists(DB_Name) && TableExists(adress0))
            msg = "Eine frühere Konvertierung wurde nicht beendet: ADRESS fehlt, die alte "
                  "Tabelle heißt ADRESS0, die konvertierten Adressen liegen in " +
                  zuvo + " in\n" + ShownPath(dir.c_str()) + "\nBenennen Sie " +
                  TableShown("ADRESS0") + " wieder in " + TableShown("ADRESS") +
                  " um, löschen Sie " + zuvo + " und starten Sie die Konvertierung erneut.";
        else
            msg = "Im Datenverzeichnis\n" + ShownPath(dir.c_str()) + "\nliegt noch " + zuvo +
                  " von einem früheren, nicht beendeten "
                  "Konvertierungsversuch. Sie wird nicht verwendet.\nLöschen Sie " +
                  zuvo + " und starten Sie die Konvertierung erneut. ADRESS wurde nicht verändert.";
        Stop(msg.c_str(), "FEHLER");
        return 0;
    }

    // The table layer says which table could not be opened.
    TPXTable oldTable(DB_Name, NOCREATE);
    if (oldTable.OpenTable(0, 0) != PXSUCCESS) return 0;
    const TABLEHANDLE old = oldTable.GetHandle();
    if (HasNewLayout(old)) {
        oldTable.CloseTable();
        const std::string msg = "Die Adreßtabelle " + ShownPath(DB_Name) +
                                " hat schon das neue Format.\nSie wird nicht konvertiert; es "
                                "wurde nichts verändert.";
        Stop(msg.c_str(), "FEHLER");
        return 0;
    }

    // No other program changes ADRESS from the first read to the swap; they
    // wait, or get the engine's lock code, until the table is closed here.
    if (const int locked = PXNetTblLock(old, PXWL); locked != PXSUCCESS) {
        oldTable.CloseTable();
        const std::string msg = std::string("ADRESS kann nicht für andere Programme gesperrt "
                                            "werden:\n") +
                                EngineText(locked) + "\nEs wurde nichts verändert.";
        Stop(msg.c_str(), "FEHLER");
        return 0;
    }

    TConvertTable newTable(DB_Pfad);
    // A new table that this run made goes again when the run cannot finish.
    auto dropNew = [&newTable] {
        newTable.CloseTable();
        PXTblDelete(newTable.GetName());
    };
    const int status = newTable.GetStatus();
    if (status != PXSUCCESS) {
        oldTable.CloseTable();
        const std::string msg = "Kann " + zuvo + " nicht anlegen:\n" + EngineText(status);
        Stop(msg.c_str(), "FEHLER");
        if (newTable.Fresh()) dropNew();
        return 0;
    }
    if (newTable.OpenTable(0, 0) != PXSUCCESS) {
        oldTable.CloseTable();
        dropNew();
        return 0;
    }

    // The count at the start only scales the progress bar; the walk below
    // goes to the real end, and a damaged table is reported where it stops.
    RECORDNUMBER oldRows = 0;
    if (PXTblNRecs(old, &oldRows) != PXSUCCESS) oldRows = 0;
    recCount = oldRows;
    int err = PXSUCCESS;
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

    // Why the run stopped, when the engine stopped it (empty: the user did).
    std::string why;
    RECORDNUMBER walked = 0;
    {
        PXRecordBuffer rec(old);
        if ((err = rec.Status()) != PXSUCCESS)
            why = "Kein Satzpuffer für ADRESS: " + EngineText(err);
        // Every record to the real end of the table: only "end of table"
        // ends the walk.
        int move = err == PXSUCCESS ? PXRecFirst(old) : err;
        if (move == PXERR_TABLEEMPTY) move = PXERR_ENDOFTABLE;
        while (err == PXSUCCESS && move == PXSUCCESS) {
            inHand = ++walked;
            // Others may have added meanwhile; the bar follows.
            if (walked > recCount) recCount = walked;
            const int got = PXRecGet(old, rec.Handle());
            if (nameField)
                PXGetAlpha(rec.Handle(), nameField, sizeof recName, recName);
            else
                oldTable.GetFieldContent("Name", recName, sizeof recName);
            ShowProgress(walked);
            // A record that cannot be read at all is asked about like one
            // whose field cannot be read.
            err =
                got == PXSUCCESS ? newTable.CopyRecord(rec.Handle()) : newTable.AskSkipRecord(got);
            if (err != PXSUCCESS && !newTable.Asked())
                why = "Satz " + std::to_string(walked) + " kann nicht in " + zuvo +
                      " gespeichert werden: " + EngineText(err);
            if (err == PXSUCCESS) move = PXRecNext(old);
        }
        if (err == PXSUCCESS && move != PXERR_ENDOFTABLE) {
            err = move;
            why = "ADRESS kann nach " + std::to_string(walked) +
                  " Sätzen nicht weiter gelesen werden: " + EngineText(move);
        }
        // The count at the end of the walk, still under the table's open.
        if (err == PXSUCCESS && (err = PXTblNRecs(old, &oldRows)) != PXSUCCESS)
            why = "Die Sätze von ADRESS können nicht gezählt werden: " + EngineText(err);
    }
    oldTable.CloseTable();
    // Closing commits the gathered records; a failed commit keeps none of them.
    const int closed = newTable.CloseTable();
    if (err == PXSUCCESS && closed != PXSUCCESS) {
        err = closed;
        why = zuvo + " kann nicht gespeichert werden: " + EngineText(closed);
    }
    if (err == PXSUCCESS) {
        // Every address of ADRESS is in the new table, or was left out on purpose.
        int countErr = PXSUCCESS;
        const long converted = CountRows(newTable.GetName(), &countErr);
        if (converted < 0) {
            err = countErr;
            why = "Die Sätze von " + zuvo + " können nicht gezählt werden: " + EngineText(countErr);
        } else if (walked != oldRows || converted + newTable.Skipped() != oldRows) {
            err = PXERR_GENERALFAILURE;
            why = "ADRESS hat " + std::to_string(oldRows) + " Adressen, übernommen wurden " +
                  std::to_string(converted) +
                  (newTable.Skipped()
                       ? " (und " + std::to_string(newTable.Skipped()) + " ausgelassen)"
                       : "") +
                  "; ein anderes Programm hat ADRESS während der Konvertierung geändert.";
        }
    }

    if (err != PXSUCCESS) {
        drawInHand();
        std::string msg = kIncomplete;
        if (!why.empty()) msg += "\n\n" + why + "\nADRESS ist unverändert.";
        Stop(msg.c_str(), "ACHTUNG");
        PXTblDelete(newTable.GetName());
        return 0;
    }
    if (beforeSwap) beforeSwap();
    if (PXTblRename(DB_Name, adress0.c_str()) != PXSUCCESS) {
        Stop(
            ("Konvertierung konnte nciht vollständig\nausgeführt werden. Daten in " + zuvo).c_str(),
            "ACHTUNG");
        return 0;
    }
    // Between the count and the rename another program may still have added
    // an address: the old table, now out of everyone's way, is counted again.
    int countErr = PXSUCCESS;
    const long oldNow = CountRows(adress0, &countErr);
    if (oldNow != oldRows) {
        const bool back = PXTblRename(adress0.c_str(), DB_Name) == PXSUCCESS;
        std::string msg =
            std::string(kIncomplete) + "\n\n" +
            (oldNow < 0 ? "Die alte Tabelle kann nicht mehr gezählt werden: " + EngineText(countErr)
                        : "Ein anderes Programm hat ADRESS während der Konvertierung geändert (" +
                              std::to_string(oldNow) + " statt " + std::to_string(oldRows) +
                              " Adressen).");
        if (back) {
            PXTblDelete(newTable.GetName());
            msg += "\nADRESS ist unverändert.";
        } else {
            msg += "\nDie alte Tabelle heißt jetzt ADRESS0, die konvertierten Daten liegen in " +
                   zuvo + ".";
        }
        Stop(msg.c_str(), "ACHTUNG");
        return 0;
    }
    if (PXTblRename(newTable.GetName(), DB_Name) != PXSUCCESS) {
        Stop(("Konvertierung Fehlgeschlagen\nDaten in " + zuvo).c_str(), "ACHTUNG");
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
