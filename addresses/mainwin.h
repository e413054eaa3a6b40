// The address manager's window: the list of ADRESS in the order of an
// index, the search field, the filters, the marks for the selection, and
// the commands of the menu "ADRMENU".
#pragma once

#include "addresses/editform.h"
#include "addresses/listmodel.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class AdrMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // iniFile: the shared settings file (empty: ZOLAN.INI in the program
    // directory); programDir: where the label program lies (empty: beside
    // this program). Reads the settings and opens ADRESS.
    explicit AdrMainWindow(const std::string& iniFile = {}, const std::string& programDir = {});
    ~AdrMainWindow() override;

    void Command(int id);

    AdrListModel* Model() const { return model_; }
    AdrMarks& Marks() { return marks_; }
    QTableView* List() const { return list_; }
    QComboBox* OrderBox() const { return orderBox_; }
    QLineEdit* SearchField() const { return search_; }
    QLineEdit* GroupFilter() const { return group_; }
    QLineEdit* PlzFromFilter() const { return plzFrom_; }
    QLineEdit* PlzToFilter() const { return plzTo_; }
    QLineEdit* TextFilter() const { return text_; }
    QLabel* CountLabel() const { return countLabel_; }
    QLabel* MarkLabel() const { return markLabel_; }
    QLabel* HintLabel() const { return hintLabel_; }
    // The form while it is open.
    AdrForm* Form() const { return form_; }
    bool ShowingSelection() const { return showingSelection_; }

    // The current row's customer number; empty without one.
    std::string CurrentKey() const;
    int CurrentRow() const;
    void SelectRow(int row);
    // Applies the filter fields now (they otherwise apply a moment after typing).
    void ApplyFilter();
    bool FilterPending() const { return filterTimer_.isActive(); }
    // Reads the table again when it changed (as when the window gets the focus).
    void RefreshIfChanged();

protected:
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildWindow();
    bool OpenList(bool selection);
    void Search(bool next);
    void UpdateStatus();
    void UpdateCommands();
    void SetHint(const QString& text);
    void SelectKey(const std::string& kdnr);
    void RefreshList(const std::string& select = {});
    void OpenForm(bool fresh, bool thenDelete = false);
    void ShowReadError(int code);
    void RestoreColumns();
    void SaveColumns();

    void CmRefresh();
    void CmMark();
    void CmWriteSelection();
    bool WriteSelectionNow();
    void CmShowSelection();
    void CmEmptySelection();
    void CmPrintLabels();
    void CmExport();
    void CmAbout();

    std::string programDir_;
    AdrListModel* model_ = nullptr;
    AdrMarks marks_;
    bool showingSelection_ = false;
    bool settingsOk_ = false;
    std::string keepKey_; // the current row across a reset of the list
    int keepRow_ = -1;

    QTableView* list_ = nullptr;
    QComboBox* orderBox_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLineEdit *group_ = nullptr, *plzFrom_ = nullptr, *plzTo_ = nullptr, *text_ = nullptr;
    QPushButton* clearFilter_ = nullptr;
    QLabel* viewLabel_ = nullptr;
    QLabel *countLabel_ = nullptr, *markLabel_ = nullptr, *hintLabel_ = nullptr;
    QTimer filterTimer_;
    QPointer<AdrForm> form_;
};

// Settings of the window in the user's own settings file (section "ZOLADR").
constexpr const char* kUserSection = "ZOLADR";

// The program: the window. Returns the exit status.
int ZoladrMain(int argc, char** argv);
