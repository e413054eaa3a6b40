#pragma once

#include "wengine/ermsgcla.h"

// Message box form of the layer's messages, captioned "Message".
class ErrWinClass : public ErrBaseClass {
public:
    Reaction MsgAbort(const char* text, int flags) override;
};

// The message object of every table of a program.
extern ErrWinClass ErrWin;
