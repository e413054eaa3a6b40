// Scripted answers for the platform's standard dialogs and for modal runs of
// resource dialogs, the counterparts of ScriptedResponder (scripted.h).
#pragma once

#include "platform/gui/dialog.h"
#include "platform/gui/printdlg.h"
#include "platform/gui/stddlg.h"
#include "platform/msgbox.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Records each showing of a standard dialog (platform::FileOpenCall,
// platform::InputLineCall, ...) and gives the next scripted answer; without
// one, the answer that changes nothing (a cancelled dialog).
template <class Call> class ScriptedStandardDialog {
public:
    using Reply = typename Call::Answer;
    ScriptedStandardDialog() {
        previous_ = platform::SetDialogHandler<Call>([this](const Call& c) {
            calls_.push_back(c);
            if (answers_.empty()) return Reply{};
            Reply a = std::move(answers_.front());
            answers_.pop_front();
            return a;
        });
    }
    ~ScriptedStandardDialog() { platform::SetDialogHandler<Call>(std::move(previous_)); }
    ScriptedStandardDialog(const ScriptedStandardDialog&) = delete;
    ScriptedStandardDialog& operator=(const ScriptedStandardDialog&) = delete;

    void Answer(Reply a) { answers_.push_back(std::move(a)); }
    const std::vector<Call>& Calls() const { return calls_; }
    std::size_t Count() const { return calls_.size(); }

private:
    std::vector<Call> calls_;
    std::deque<typename Call::Answer> answers_;
    platform::DialogHandler<Call> previous_;
};

using ScriptedFileOpen = ScriptedStandardDialog<platform::FileOpenCall>;
using ScriptedFileSave = ScriptedStandardDialog<platform::FileSaveCall>;
using ScriptedInputLine = ScriptedStandardDialog<platform::InputLineCall>;
using ScriptedFontDialog = ScriptedStandardDialog<platform::FontCall>;
using ScriptedPrinterSetup = ScriptedStandardDialog<platform::PrinterSetupCall>;

// Drives modal runs of resource dialogs: each Dialog::Execute takes the next
// expected step, which must name the dialog's resource; the step works the
// dialog (it is shown, its set-up has run) and ends it with EndDialog or a
// command. An unexpected run fails the test and is cancelled.
class ScriptedModalDialogs {
public:
    using Step = std::function<void(platform::gui::Dialog&)>;
    ScriptedModalDialogs() {
        previous_ = platform::gui::Dialog::SetExecuteHook([this](platform::gui::Dialog& d) {
            names_.push_back(d.ResourceName());
            if (steps_.empty()) {
                ADD_FAILURE() << "unexpected dialog " << d.ResourceName();
                d.EndDialog(platform::IDCANCEL);
                return;
            }
            auto [name, step] = std::move(steps_.front());
            steps_.pop_front();
            EXPECT_EQ(name, d.ResourceName());
            step(d);
        });
    }
    ~ScriptedModalDialogs() {
        EXPECT_TRUE(steps_.empty()) << steps_.size() << " expected dialog(s) never ran";
        platform::gui::Dialog::SetExecuteHook(std::move(previous_));
    }
    ScriptedModalDialogs(const ScriptedModalDialogs&) = delete;
    ScriptedModalDialogs& operator=(const ScriptedModalDialogs&) = delete;

    void Expect(std::string resourceName, Step step) {
        steps_.emplace_back(std::move(resourceName), std::move(step));
    }
    // Resource names of the dialogs run so far.
    const std::vector<std::string>& Ran() const { return names_; }

private:
    std::deque<std::pair<std::string, Step>> steps_;
    std::vector<std::string> names_;
    platform::gui::Dialog::ExecuteHook previous_;
};

} // namespace testsupport
