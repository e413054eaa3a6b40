// Shared main of the test programs: headless Qt, the numeric locale of the
// suite, and a message box handler that fails the test for any box that the
// test did not script.
#include "platform/charset.h"
#include "platform/gui/dialog.h"
#include "platform/gui/printdlg.h"
#include "platform/gui/stddlg.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Prepares the process before any test runs: the environment first, since Qt reads it when the
// application is made, then the default handlers, then GoogleTest. Each handler records a failure
// and still returns an answer or ends the dialog, so the code under test goes on instead of
// waiting for a user. Scripted responders replace these defaults while they live and restore them
// afterwards, so the defaults must be installed before the tests start.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A directory already set is kept; otherwise the user id makes the name, for example
    // /tmp/zolan-xdg-1000 for user 1000.
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        std::string dir = "/tmp/zolan-xdg-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    QApplication app(argc, argv);
    // Follows the QApplication, whose constructor takes over the environment's locale on Unix.
    platform::UseDecimalPoint();
    platform::SetMessageBoxHandler([](const platform::MessageBoxCall& c) {
        ADD_FAILURE() << "unexpected message box: " << platform::AnsiToUtf8(c.caption) << ": "
                      << platform::AnsiToUtf8(c.text);
        return platform::AnswerWithoutUser(c.style);
    });
    // The same for the standard dialogs and modal runs of resource dialogs.
    platform::SetDialogHandler<platform::FileOpenCall>([](const platform::FileOpenCall& c) {
        ADD_FAILURE() << "unexpected file-open dialog: " << platform::AnsiToUtf8(c.fileName);
        return platform::FileOpenCall::Answer{};
    });
    platform::SetDialogHandler<platform::FileSaveCall>([](const platform::FileSaveCall& c) {
        ADD_FAILURE() << "unexpected file-save dialog: " << platform::AnsiToUtf8(c.fileName);
        return platform::FileSaveCall::Answer{};
    });
    platform::SetDialogHandler<platform::InputLineCall>([](const platform::InputLineCall& c) {
        ADD_FAILURE() << "unexpected input dialog: " << platform::AnsiToUtf8(c.caption);
        return platform::InputLineCall::Answer{};
    });
    platform::SetDialogHandler<platform::FontCall>([](const platform::FontCall&) {
        ADD_FAILURE() << "unexpected font dialog";
        return platform::FontCall::Answer{};
    });
    platform::SetDialogHandler<platform::PrinterSetupCall>([](const platform::PrinterSetupCall&) {
        ADD_FAILURE() << "unexpected printer set-up dialog";
        return platform::PrinterSetupCall::Answer{};
    });
    platform::gui::Dialog::SetExecuteHook([](platform::gui::Dialog& d) {
        ADD_FAILURE() << "unexpected dialog: " << d.ResourceName();
        // The hook has to end the dialog itself, as no user will.
        d.EndDialog(platform::IDCANCEL);
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
