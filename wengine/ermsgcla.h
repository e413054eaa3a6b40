// Message objects of the database layer: the layer hands a text and flags to
// one of these and gets back the user's answer. ErrBaseClass asks on the
// console; ErrWinClass (ermsgwin.h) shows a message box.
#pragma once

enum Reaction { Ja = 0, Ok = 1, Nein = 2, Abbruch = 3 };

class ErrBaseClass {
public:
    // Low four bits: the kind of message; bits 8 to 11: the buttons.
    static constexpr int mfWarning = 0x0000;
    static constexpr int mfError = 0x0001;
    static constexpr int mfInformation = 0x0002;
    static constexpr int mfConfirmation = 0x0003;
    static constexpr int mfYesButton = 0x0100;
    static constexpr int mfNoButton = 0x0200;
    static constexpr int mfOKButton = 0x0400;
    static constexpr int mfCancelButton = 0x0800;
    static constexpr int mfYesNoCancel = 0x0B00;
    static constexpr int mfOKCancel = 0x0C00;

    virtual ~ErrBaseClass() = default;

    // Console form: the text and the button hints on standard output, the
    // answer read key by key, without echo, from the terminal.
    virtual Reaction MsgAbort(const char* text, int flags);
};
