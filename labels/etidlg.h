// The forms dialog "Etiketten Formen": edits a working copy of the form in
// use, keeps the named forms of the forms file in a sorted list, and
// chooses the standard form. Nothing reaches CurrentForm, the forms file or
// ZOLAN.INI before OK.
#pragma once

#include "labels/etiform.h"
#include "platform/gui/dialog.h"

#include <string>

// An edit that takes only the digits, the point and control characters;
// every other typed or pasted character is dropped without a sound.
class TDecimalEdit : public platform::gui::Edit {
    Q_OBJECT
public:
    using Edit::Edit;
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
};
