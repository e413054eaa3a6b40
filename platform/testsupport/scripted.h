// Scripted answers for the platform's message boxes in tests: each box is
// recorded, and answered with the next scripted id.
#pragma once

#include "platform/msgbox.h"

#include <deque>
#include <string>
#include <vector>

namespace testsupport {

class ScriptedResponder {
public:
    // Installs itself for the lifetime of the object.
    ScriptedResponder();
    ~ScriptedResponder();
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    // Answers for the next boxes, in order. A box without a scripted answer
    // gets platform::AnswerWithoutUser(style).
    void Answer(int id) { answers_.push_back(id); }
    // Runs for each box before it is answered (for example to check the
    // state of a window while the box is up).
    void OnBox(std::function<void(const platform::MessageBoxCall&)> f) { onBox_ = std::move(f); }

    const std::vector<platform::MessageBoxCall>& Calls() const { return calls_; }
    std::size_t Count() const { return calls_.size(); }
    const platform::MessageBoxCall& Last() const { return calls_.back(); }
    // Texts of all boxes, in order (Windows-1252).
    std::vector<std::string> Texts() const;
    void Clear() { calls_.clear(); }

private:
    std::vector<platform::MessageBoxCall> calls_;
    std::deque<int> answers_;
    std::function<void(const platform::MessageBoxCall&)> onBox_;
    platform::MessageBoxHandler previous_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Ends in '/'.
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);

// A program of this build: $ZOLAN_TEST_BINARY_DIR/bin/<name>.
std::string BuiltProgram(const char* name);
// Puts the built program `name` at `target` (a hard link, else a copy that
// keeps it executable), so that it runs from a program directory of the
// test's own. False when it could not be placed.
bool PlaceProgram(const char* name, const std::string& target);
void WriteFileBytes(const std::string& path, const std::string& bytes);

} // namespace testsupport
