// zolkonv: converts an address table of the older 18-field layout into the
// 20-field layout of ADRESS. The old table is kept as ADRESS0.
#pragma once

#include "platform/gui/dialog.h"
#include "wengine/pxtable.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

// Control ids of the main window "MAINDLG".
enum : int { IDC_DBPATH = 101, IDC_CONVERT = 102, IDC_PROGRESS = 103 };

// The temporary table of the conversion; it lies in the data directory.
constexpr const char* kConvertTableName = "zuvo0793";
// Fields of the old layout that are taken over, by position.
constexpr int kOldFieldCount = 18;
// A progress bar is drawn at most this often (milliseconds between two).
constexpr int kProgressInterval = 33;

const platform::gui::ResourceModule& ZolkonvResources();

// The temporary table "zuvo0793" in the ADRESS layout. A table of that name
// left from an earlier attempt is used as it is.
class TConvertTable : public TPXTable {
public:
    // dir: the data directory, ending in '/'. Afterwards GetStatus() is 0
    // for a new table with its indexes, 10001 for a table that existed,
    // 10003 when there is none, else the engine's code.
    explicit TConvertTable(const char* dir);

    // Copies fields 1 to 18 of the old record into a new record and adds it.
    // Returns 0 to go on with the next record, else the code that stops the
    // conversion. A field that cannot be read or stored asks whether to leave
    // the record out.
    virtual int CopyRecord(RECORDHANDLE oldRecord);
    // The record question for error err: 0 on Yes (leave the record out and
    // go on), err on No.
    int AskSkipRecord(int err);
    // Whether the last CopyRecord asked the record question.
    bool Asked() const { return asked_; }
    // Records left out on the user's answer.
    long Skipped() const { return skipped_; }
    // Primary index on KDNR, then the maintained indexes on NAME, PLZ and
    // GRPSPEZ; stops at the first failure and returns its code.
    int CreateIndexes();
    bool Fresh() const { return tblFresh != 0; }

    // Called before the record question: the progress, drawn only now and
    // then, must name the record the question is about.
    std::function<void()> beforeQuestion;

private:
    bool asked_ = false;
    long skipped_ = 0;
};

// The progress area 103: a frame until the first record, then the red bar
// and the text "i/count name".
class TProgressArea : public QWidget {
public:
    explicit TProgressArea(QWidget* parent = nullptr) : QWidget(parent) {}
    // Draws record i of count at once; name is Windows-1252.
    void Draw(long i, long count, const char* name);
    bool Drawn() const { return drawn_; }
    long Position() const { return i_; }
    // The text last drawn (Windows-1252).
    const std::string& Text() const { return text_; }
    // How often the bar has been drawn.
    int DrawCount() const { return draws_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool drawn_ = false;
    long i_ = 0, count_ = 1;
    std::string text_;
    int draws_ = 0;
};

// The main window: the button "Konvertierung" asks for the application's
// directory, converts its address table and closes the tool.
class TConvertDlg : public platform::gui::Dialog {
public:
    explicit TConvertDlg(QWidget* parent = nullptr);

    // Button 102.
    void CmConvert();
    // Converts DB_Name; 1 when the tables have been swapped, 0 otherwise.
    // Shows its own messages. A table already in the current layout, or a
    // temporary table left by an earlier attempt, is refused before anything
    // is touched; the tables are swapped only when the new one holds every
    // address of the old one (apart from those the user chose to leave out).
    int RunConversion();
    // Progress for record i of recCount; drawn at most every
    // kProgressInterval ms, the last record always.
    void ShowProgress(RECORDNUMBER i);

    TProgressArea* Progress() const { return progress_; }
    // The answer of the last input, completed with its '/'.
    const std::string& LastAnswer() const { return answer_; }

    RECORDNUMBER recCount = 1; // records of the old table
    char recName[41] = {};     // name of the record in hand
    // Runs after the converted table has been checked and both tables are
    // closed, just before the swap (where another program could step in).
    std::function<void()> beforeSwap;

protected:
    void SetupWindow() override;

private:
    TProgressArea* progress_ = nullptr;
    std::string answer_;
    QElapsedTimer sinceDraw_;
};

// Start-up: the main window is made and shown, then the engine session is
// checked. The caller runs the event loop.
std::unique_ptr<TConvertDlg> StartZolkonv();
