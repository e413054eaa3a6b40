#include "platform/msgbox.h"
#include "platform/testsupport/scripted.h"
#include "wengine/ermsgwin.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using E = ErrBaseClass;

// Runs the console form with `keys` on standard input; returns the answer and
// what was written.
std::pair<Reaction, std::string> Console(const char* text, int flags, const std::string& keys) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(fds[1]);
    int savedIn = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    testing::internal::CaptureStdout();
    ErrBaseClass console;
    Reaction r = console.MsgAbort(text, flags);
    std::string out = testing::internal::GetCapturedStdout();
    ::dup2(savedIn, STDIN_FILENO);
    ::close(savedIn);
    return {r, out};
}

} // namespace

TEST(ConsoleMessage, TableLayerFlagsRingAndEnterAnswersJa) {
    auto [r, out] = Console("Can't open the table /d/ADRESS", E::mfOKButton | E::mfError, "x\n");
    EXPECT_EQ(r, Ja);
    EXPECT_EQ(out, "\aCan't open the table /d/ADRESS\nOk = Enter\n");
}

TEST(ConsoleMessage, KeysAndHints) {
    struct Case {
        int flags;
        std::string keys;
        Reaction want;
        std::string hintsAndEcho;
    } cases[] = {
        {E::mfYesButton | E::mfNoButton | E::mfCancelButton | E::mfConfirmation, "q\x1b", Abbruch,
         "J = Ja/ N = Nein/ ESC = Abbruch\x1b\n"},
        {E::mfYesButton | E::mfNoButton, "n", Nein,
         "J = Ja/ N = Nein"
         "n\n"},
        {E::mfYesButton | E::mfNoButton, "\x1bJ", Ja,
         "J = Ja/ N = Nein"
         "J\n"},
        // Only J allowed: N is ignored, the box waits for J.
        {E::mfYesButton, "Nnj", Ja,
         "J = Ja"
         "j\n"},
        // Enter without the OK button is ignored.
        {E::mfNoButton | E::mfInformation, "\nN", Nein,
         "/ N = Nein"
         "N\n"},
    };
    for (const Case& c : cases) {
        auto [r, out] = Console("Frage", c.flags, c.keys);
        EXPECT_EQ(r, c.want) << c.keys;
        std::string bell = (c.flags & E::mfError) == E::mfError ? "\a" : "";
        EXPECT_EQ(out, bell + "Frage\n" + c.hintsAndEcho) << c.keys;
    }
}

TEST(ConsoleMessage, EndOfInputTakesTheAnswerThatChangesLeast) {
    EXPECT_EQ(Console("t", E::mfYesNoCancel, "").first, Abbruch);
    EXPECT_EQ(Console("t", E::mfYesButton | E::mfNoButton, "").first, Nein);
    EXPECT_EQ(Console("t", E::mfOKButton, "").first, Ja);
}

TEST(WindowMessage, IconButtonsAndAnswers) {
    using namespace platform;
    struct Case {
        int flags;
        unsigned style;
        int press;
        Reaction want;
    } cases[] = {
        {E::mfOKButton | E::mfError, MB_ICONHAND | MB_OK, IDOK, Ok},
        {E::mfWarning, MB_ICONASTERISK | MB_OK, IDOK, Ok},
        {E::mfInformation, MB_ICONEXCLAMATION | MB_OK, IDOK, Ok},
        {E::mfConfirmation | E::mfNoButton, MB_ICONQUESTION | MB_YESNO, IDYES, Ja},
        {E::mfConfirmation | E::mfNoButton, MB_ICONQUESTION | MB_YESNO, IDNO, Nein},
        // Yes and No together (0x0300) give only OK; a yes/no question needs mfNoButton alone.
        {E::mfYesButton | E::mfNoButton, MB_ICONASTERISK | MB_OK, IDOK, Ok},
        {E::mfYesButton, MB_ICONASTERISK | MB_OK, IDOK, Ok},
        {E::mfCancelButton, MB_ICONASTERISK | MB_OKCANCEL, IDCANCEL, Abbruch},
        {E::mfOKCancel | 0x0007, MB_ICONASTERISK | MB_OKCANCEL, IDOK, Ok},
        {E::mfYesNoCancel, MB_ICONASTERISK | MB_YESNOCANCEL, IDRETRY, Ja},
        {E::mfYesNoCancel, MB_ICONASTERISK | MB_YESNOCANCEL, IDIGNORE, Abbruch},
    };
    for (const Case& c : cases) {
        testsupport::ScriptedResponder boxes;
        boxes.Answer(c.press);
        EXPECT_EQ(ErrWin.MsgAbort("Can't create this table", c.flags), c.want) << c.flags;
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Last().caption, "Message");
        EXPECT_EQ(boxes.Last().text, "Can't create this table");
        EXPECT_EQ(boxes.Last().style, c.style) << std::hex << c.flags;
        EXPECT_EQ(boxes.Last().owner, nullptr);
    }
}
