/*
 * Puts a message to the user on the console and waits for an answer. MsgAbort writes the text and
 * the hints through Write, which converts them for the console, then calls ReadKey until a key
 * matches one of the offered buttons. ReadKey switches the terminal to single keys for one read
 * and puts the saved settings back before it returns.
 */
#include "wengine/ermsgcla.h"

#include "platform/charset.h"

#include <cerrno>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

void Write(const char* ansi) {
    std::string s = platform::AnsiToConsole(ansi ? ansi : "");
    std::fwrite(s.data(), 1, s.size(), stdout);
}

// One key from standard input; without echo and line buffering when it is a
// terminal. -1 at the end of the input.
int ReadKey() {
    // The hints end without a newline, so a line-buffered stdout would hold them back while read
    // waits.
    std::fflush(stdout);
    termios saved;
    bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    unsigned char c = 0;
    ssize_t n;
    do n = ::read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // c is unsigned, so byte 0xFF gives 255 and can't be mistaken for -1.
    return n == 1 ? c : -1;
}

bool Has(int flags, int bits) {
    return (flags & bits) == bits;
}

} // namespace

Reaction ErrBaseClass::MsgAbort(const char* text, int flags) {
    if (Has(flags, mfError)) Write("\a");
    Write(text);
    Write("\n");
    if (Has(flags, mfYesButton)) Write("J = Ja");
    if (Has(flags, mfOKButton)) Write("Ok = Enter");
    if (Has(flags, mfNoButton)) Write("/ N = Nein");
    if (Has(flags, mfCancelButton)) Write("/ ESC = Abbruch");
    for (;;) {
        int key = ReadKey();
        Reaction answer;
        if (key < 0) {
            // Nobody can answer any more: take the answer that changes least.
            answer = Has(flags, mfCancelButton) ? Abbruch : Has(flags, mfNoButton) ? Nein : Ja;
            Write("\n");
            std::fflush(stdout);
            return answer;
        }
        // A key counts only together with its button flag: with OK alone, J is ignored and the
        // next key is read.
        if ((key == '\r' || key == '\n') && Has(flags, mfOKButton))
            answer = Ja; // Enter answers like J
        else if ((key == 'J' || key == 'j') && Has(flags, mfYesButton))
            answer = Ja;
        else if ((key == 'N' || key == 'n') && Has(flags, mfNoButton))
            answer = Nein;
        else if (key == 27 && Has(flags, mfCancelButton))
            answer = Abbruch;
        else
            continue;
        char echo[3] = {static_cast<char>(key), '\n', '\0'};
        // Enter is already a newline, so a second one would leave an empty line.
        if (key == '\r' || key == '\n') echo[0] = '\n', echo[1] = '\0';
        Write(echo);
        std::fflush(stdout);
        return answer;
    }
}
