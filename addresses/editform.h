// The form of one address: all 20 fields at their table widths, for an
// address of the table or a new one. It writes through its own handle of the
// table, and before it writes or deletes it reads the row again: a row that
// another program changed or deleted meanwhile is never overwritten blindly.
#pragma once

#include "addresses/adrrow.h"

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class PXTableHandle;
class PXRecordBuffer;

class AdrForm : public QDialog {
    Q_OBJECT
public:
    // tablePath: the address table (without extension); widths: its fields'.
    AdrForm(QWidget* parent, const std::string& tablePath, const AdrWidths& widths);
    ~AdrForm() override;

    // Shows the address kdnr. False, after a message, when it cannot be read.
    bool Load(const std::string& kdnr);
    // A new address with the next customer number. When the layer gives
    // none, says why and leaves the number to the user.
    bool StartNew();
    // "Speichern": writes the address; true when it was written.
    bool Save();
    // "Löschen": asks, then deletes; true when the address is gone.
    bool Delete();
    // Asks about unsaved changes; false when the user wants to stay.
    bool MayLeave();
    // Runs before the form reads the table again, so that the read sees
    // the table as it is now (the list ends its running reads there).
    void SetBeforeRead(std::function<void()> f) { beforeRead_ = std::move(f); }

    bool IsNew() const { return isNew_; }
    bool IsModified() const;
    std::string Kdnr() const; // as shown
    AdrRow Values() const;
    QLineEdit* Field(int fieldNo) const { return edits_[static_cast<std::size_t>(fieldNo - 1)]; }
    QLabel* Hint() const { return hint_; }

signals:
    // The address kdnr was written or deleted: the list reads the table again.
    void Written(const QString& kdnr);
    void Deleted(const QString& kdnr);

public slots:
    // Esc and "Schließen": closes after asking about unsaved changes.
    void reject() override;

private:
    enum class Fresh { Same, Changed, Gone, Failed };
    void Show(const AdrRow& row);
    void UpdateCounter(int fieldNo);
    void SetHint(const QString& text);
    PXCODE OpenTable();
    // Reads the row of key again into now; positions the handle on it.
    Fresh ReadAgain(const std::string& kdnr, AdrRow& now, PXCODE* err);
    bool CheckValues(AdrRow& row);
    bool Insert(AdrRow& row);
    // Reads the row again under the table's write lock and, when it is as
    // the form showed it, runs write under the same lock.
    Fresh CheckAndWrite(const std::string& kdnr, AdrRow& now, PXCODE& err,
                        const std::function<PXCODE()>& write);
    void Report(const char* what, PXCODE err);

    std::string path_;
    AdrWidths widths_;
    std::unique_ptr<PXTableHandle> table_;
    std::unique_ptr<PXRecordBuffer> buf_;
    std::array<QLineEdit*, AdressFieldCount> edits_{};
    std::array<QLabel*, AdressFieldCount> counters_{};
    QLabel* hint_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    AdrRow original_; // as read (or as started, for a new address)
    bool isNew_ = false;
    std::function<void()> beforeRead_;
};

// German labels of the fields.
const char* FieldLabel(int fieldNo);
