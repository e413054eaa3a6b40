// The forms dialog "Etiketten Formen": edits a working copy of the form in
// use, keeps the named forms of the forms file in a sorted list, and
// chooses the standard form. Nothing reaches CurrentForm, the forms file or
// ZOLAN.INI before OK.
#pragma once

#include "labels/etiform.h"
#include "platform/gui/dialog.h"

#include <string>

// An edit that takes only the digits, the point and control characters;
// every other typed or pasted character is dropped without a sound. A comma
// is the decimal point of German users: it enters as the point.
class TDecimalEdit : public platform::gui::Edit {
    Q_OBJECT
public:
    using Edit::Edit;
    unsigned char TranslateChar(unsigned char c) const override { return c == ',' ? '.' : c; }
    bool AcceptChar(unsigned char c) const override { return (c >= '0' && c <= '9') || c == '.'; }
};

class TEtiDialog : public platform::gui::Dialog {
    Q_OBJECT
public:
    TEtiDialog(QWidget* parent, std::string formsPath);

    void ShowFields();
    void ReadFields();
    void TakeFromList();
    void SaveToList();
    void DeleteFromList();
    void Ok();

    std::string formsPath;
    bool listChanged = false;
    TEtiForm workForm;

protected:
    void SetupWindow() override;

private:
    // Asks, when the labels of the working form reach past the paper of the
    // printer in use, whether to keep it all the same; true to go on.
    bool KeepDespitePaper(const char* question);
};
