// The information screen: shows the product's information picture for two
// and a half seconds in an always-on-top window, plays the program's sound
// file, and ends by itself.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QPainter;
class QSoundEffect;

namespace zolshow {

constexpr int kExitNormal = 0;
constexpr int kExitNoBitBlt = 700;   // the display cannot show the picture
constexpr int kFitToBitmap = 1124;   // the window's private message, WM_USER + 100
constexpr int kDisplayMs = 2500;     // how long the picture stays
constexpr int kMinWindowWidth = 200; // outer width of the window at least
extern const char kWindowTitle[];    // "KALDO Information ..."
extern const char kNoBitBltText[];   // the message for a display without bitmaps
extern const char kBitmapResource[]; // bitmap resource 104

// Window frame metrics of the platform, in pixels.
struct FrameMetrics {
    int frameWidth = 0;    // sizing frame, left and right
    int frameHeight = 0;   // sizing frame, top and bottom
    int captionHeight = 0; // title bar
};

// Outer top-left corner of the window on a screen of the given size:
// centred across, its middle at two fifths of the height.
QPoint InfoWindowPosition(QSize screen, QSize bitmap);
// Outer size that gives the picture's size as client area (at least 200 wide).
QSize FitToBitmapSize(QSize bitmap, const FrameMetrics& m);
// Client size of a window of the given outer size.
QSize ClientSizeFor(QSize outer, const FrameMetrics& m);
// The metrics of the window's real frame once the platform knows it, else the
// style's title bar height and frame width.
FrameMetrics FrameMetricsOf(const QWidget& window);

// True when the first or second argument is "-NOSOUND" in any case.
bool NoSoundRequested(int argc, const char* const* argv);

// A file beside the program, named after the program file: its directory,
// its name without extension, and ext (e.g. ".ini").
std::string CompanionFile(std::string_view programPath, std::string_view ext);

// The file of that name in any case of its ASCII letters ("ZOLSHOW.INI",
// "Zolshow.ini"), the exact spelling first; path itself when there is none.
std::string FindCompanionFile(const std::string& path);

// The program's own files.
struct InfoFiles {
    std::string ini; // section "BitMap", key "RC_BITBLT"
    std::string wav; // the sound; optional
    QString bitmap;  // the picture's resource
};
// zolshow.ini and zolshow.wav beside the running program (in any case),
// resource 104.
InfoFiles DefaultInfoFiles();

// Key "RC_BITBLT" of section "BitMap": false when it is 0 (default 1).
bool ReadBitBltSetting(const std::string& ini);
// Remembers that the display cannot show the picture.
bool WriteBitBltOff(const std::string& ini);

// Whether the display can show the picture through this painter.
bool CanShowBitmaps(const QPainter& painter);

// Registers the program's resources (the picture); may be called again.
void InitInfoResources();

// Takes every waiting event and dispatches it, without waiting for more.
void PumpMessages();

class TInfoWindow : public QWidget {
    Q_OBJECT

public:
    using DisplayCheck = std::function<bool(const QPainter&)>;

    TInfoWindow(InfoFiles files, bool soundOn);
    ~TInfoWindow() override;

    // The set-up after the window is created: false when the program must
    // end at once with exit code 700 (the window is never shown).
    bool SetupWindow();

    // Replaces the test whether the display can show the picture.
    void SetDisplayCheck(DisplayCheck check) { displayCheck_ = std::move(check); }

    bool SoundOn() const { return soundOn_; }
    // The sound being played, nullptr when none was started or it failed.
    QSoundEffect* Sound() const { return sound_; }
    QSize BitmapSize() const { return QSize(bitmapWidth_, bitmapHeight_); }
    bool Shown() const { return shown_; }

signals:
    // The program ends with this exit code.
    void Finished(int exitCode);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void FitToBitmap();
    void PlaceFrame();
    void PlayWave(const std::string& path);
    void CloseWave();
    void ReportNoBitBlt();
    void DisplayTimeCheck();
    void EndDisplay();
    void Finish(int exitCode);

    InfoFiles files_;
    bool soundOn_;
    QPixmap bitmap_;
    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    bool shown_ = false;
    QPoint framePos_; // where the outer window's top-left corner belongs
    bool finished_ = false;
    bool reporting_ = false;
    QSoundEffect* sound_ = nullptr;
    DisplayCheck displayCheck_;
    QElapsedTimer sinceCopy_;
    QTimer displayTimer_;
};

// The application: creates the window and serves it until it ends.
class TInfoApp {
public:
    // A QApplication must exist.
    TInfoApp(int argc, const char* const* argv);
    TInfoApp(InfoFiles files, bool soundOn);
    ~TInfoApp();

    TInfoWindow& Window() { return *window_; }
    // Runs the program; returns its exit code (0, or 700).
    int Run();

private:
    std::unique_ptr<TInfoWindow> window_;
};

} // namespace zolshow
