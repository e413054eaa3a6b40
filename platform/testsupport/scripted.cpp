/*
 * Puts scripted answers in place of message boxes and gives tests their own files and programs. A
 * responder swaps its handler in when made and restores the earlier one when destroyed, so nested
 * responders must go in reverse order of creation. The handler captures this, which is why the
 * class cannot be copied.
 */
#include "platform/testsupport/scripted.h"

#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

ScriptedResponder::ScriptedResponder() {
    previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxCall& c) {
        calls_.push_back(c);
        if (onBox_) onBox_(c);
        // With 6 and 7 queued, the first two boxes get 6 and 7, a third the answer for its style.
        if (answers_.empty()) return platform::AnswerWithoutUser(c.style);
        int id = answers_.front();
        answers_.pop_front();
        return id;
    });
}

ScriptedResponder::~ScriptedResponder() {
    platform::SetMessageBoxHandler(std::move(previous_));
}

std::vector<std::string> ScriptedResponder::Texts() const {
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.text);
    return out;
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zolan-test-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl itself, so the finished name is read from there.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BuiltProgram(const char* name) {
    const char* dir = std::getenv("ZOLAN_TEST_BINARY_DIR");
    if (dir && *dir) return std::string(dir) + "/bin/" + name;
    return platform::ProgramDirectory() + "../bin/" + name;
}

bool PlaceProgram(const char* name, const std::string& target) {
    const std::string source = BuiltProgram(name);
    // A hard link cannot cross file systems; then the copy is tried.
    if (::link(source.c_str(), target.c_str()) == 0) return true;
    std::error_code ec;
    return std::filesystem::copy_file(source, target, ec);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport
