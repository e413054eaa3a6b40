// The import window TImportDlg on the dialog "MAINDLG": the chosen dBASE file,
// the address fields and their pairs, the fields of the file, the commands of
// the menu "ZOLIMPMENU", and the import run with its progress dialog.
#pragma once

#include "dbfimport/dbfread.h"
#include "dbfimport/imprun.h"
#include "platform/charset.h"
#include "platform/gui/dialog.h"
#include "platform/paths.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class THelpViewer;

// The help file of the command "&Hilfe" (key "HELPFILE" of section "ZOLIMP").
extern char HelpFileName[platform::kMaxPath];

// The progress dialog "IMPABBRUCH" of a run: "&Abbruch" (and closing it)
// sets the run's abort flag to 1 and nothing else; the run closes it.
class TImportAbortDlg : public platform::gui::Dialog {
    Q_OBJECT
public:
    TImportAbortDlg(QWidget* parent, std::int16_t* abortFlag);

private:
    std::int16_t* abortFlag_;
};

class TImportDlg : public platform::gui::Dialog {
    Q_OBJECT
public:
    // Start-up: the settings file iniFile (empty: ZOLAN.INI in the program
    // directory) is created when missing, and the data paths, the help file,
    // the DOS code page and the tab stops are read from it.
    explicit TImportDlg(const std::string& iniFile = {});
    ~TImportDlg() override;

    void CmOpen();
    void CmStart();
    void CmPair();
    void CmUnpair();
    void CmAbout();
    void CmHelp();
    void CmExit();
    // "Code&page...": another code page for the records of the chosen file.
    void CmCodePage();

    bool FileLoaded() const { return fileLoaded; }
    bool Running() const { return running; }
    const TDbfInfo& Dbf() const { return dbf; }
    // The rows of the target list, top to bottom.
    std::vector<std::string> TargetRows() const;
    // The code page the records are read in: the one the file declares, else
    // the setting [ZOLIMP] OEMCP (850 when unset), until the user chooses another.
    platform::OemCodePage CodePage() const { return codePage; }
    enum class CodePageSource { Setting, LanguageDriver, CpgFile, Chosen };
    CodePageSource CodePageFrom() const { return codePageFrom; }
    // The progress dialog while a run works, else null.
    TImportAbortDlg* AbortDialog() const { return abortDlg.get(); }
    // The help window once the help has been shown, else null.
    THelpViewer* HelpViewer() const { return helpViewer; }
    // The outcome of the last run.
    const TImportResult& LastRun() const { return lastRun; }

protected:
    void SetupWindow() override;

private:
    class Progress;
    void FillTargetList();
    void ResetAfterRun();
    void SetBusy(bool busy);
    void ReadCodePage();
    void TakeFileCodePage();
    void ShowCodePage();
    // Pairs the address fields of the chosen file: as the last import of a
    // file with the same fields did, else by equal names.
    void PrePair();
    void RememberPairs() const;

    TDbfInfo dbf;
    bool fileLoaded = false;
    bool running = false;
    platform::OemCodePage codePage = platform::OemCodePage::Cp850;
    platform::OemCodePage settingCodePage = platform::OemCodePage::Cp850;
    CodePageSource codePageFrom = CodePageSource::Setting;
    std::unique_ptr<TImportAbortDlg> abortDlg;
    THelpViewer* helpViewer = nullptr;
    TImportResult lastRun;
};

// Where the pairs of a file layout are remembered: in the user's own settings
// file, section "ZOLIMP Zuordnung", one key per layout (a digest of the
// file's field names, order and case ignored), the value the pairs
// "TARGET=FIELD" of all address fields, separated by ';' (an empty FIELD:
// deliberately unpaired).
constexpr const char* kPairSection = "ZOLIMP Zuordnung";
std::string LayoutKey(const TDbfInfo& dbf);

// The program's icon "ZOLIMP".
QIcon ZolimpIcon();
