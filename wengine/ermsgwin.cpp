/*
 * Turns message flags into a message box: the low four bits choose the icon, bits 8 to 11 the
 * buttons, and the button pressed comes back as a Reaction.
 */
#include "wengine/ermsgwin.h"

#include "platform/msgbox.h"

ErrWinClass ErrWin;

Reaction ErrWinClass::MsgAbort(const char* text, int flags) {
    using namespace platform;
    unsigned style;
    switch (flags & 0x000F) {
    case mfError:
        style = MB_ICONHAND;
        break;
    case mfInformation:
        style = MB_ICONEXCLAMATION;
        break;
    case mfConfirmation:
        style = MB_ICONQUESTION;
        break;
    default:
        style = MB_ICONASTERISK;
        break;
    }
    switch (flags & 0x0F00) {
    case mfNoButton:
        style |= MB_YESNO;
        break;
    case mfCancelButton:
        style |= MB_OKCANCEL;
        break;
    case mfYesNoCancel:
        style |= MB_YESNOCANCEL;
        break;
    case mfOKCancel:
        style |= MB_OKCANCEL;
        break;
    default:
        style |= MB_OK;
        break;
    }
    switch (MessageBox(nullptr, text, "Message", style)) {
    // OK gives Ok here, while Enter on the console gives Ja, so callers that may meet either
    // object must accept both.
    case IDOK:
        return Ok;
    case IDYES:
    case IDRETRY:
        return Ja;
    case IDNO:
        return Nein;
    default:
        return Abbruch;
    }
}
