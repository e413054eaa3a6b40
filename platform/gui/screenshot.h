// Pictures of windows for the README, taken headless: the window's contents
// under a title bar that the style draws, as a window manager would.
#pragma once

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

class QApplication;
class QWidget;

namespace platform::gui {

QImage FramedGrab(QWidget* w);
// Saves FramedGrab(w) as a PNG file after the waiting events; says on
// standard output what it wrote. False when it could not.
bool SaveFramed(QWidget* w, const std::filesystem::path& file);

// The frame of a screenshot tool, called as "tool OUTDIR BINDIR": a headless
// application with the suite's number format, message boxes written to
// standard error instead of waiting for a person, OUTDIR created, and a
// scratch directory that goes with the object.
class ScreenshotTool {
public:
    ScreenshotTool(int& argc, char** argv);
    ~ScreenshotTool();
    ScreenshotTool(const ScreenshotTool&) = delete;
    ScreenshotTool& operator=(const ScreenshotTool&) = delete;
    // False (after a message) for wrong arguments or no scratch directory.
    bool Ok() const { return ok_; }
    const std::filesystem::path& Out() const { return out_; }
    const std::filesystem::path& Bin() const { return bin_; }
    const std::filesystem::path& Scratch() const { return scratch_; }

private:
    std::unique_ptr<QApplication> app_;
    std::filesystem::path out_, bin_, scratch_;
    bool ok_ = false;
};

} // namespace platform::gui
