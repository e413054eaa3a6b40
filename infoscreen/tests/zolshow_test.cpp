/*
 * Tests the information screen from outside and from inside. The first test starts the built
 * program many times in separate directories and judges it by exit code, running time, error
 * output and the files it opened or left behind. The next ones check placement arithmetic, the
 * search for companion files and the picture resource without a window. The rest drive the window
 * and application objects in this process, with a temporary directory standing for the program's
 * own and scripted answers in place of message boxes.
 */
#include "infoscreen/zolshow.h"
#include "platform/charset.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/testsupport/scripted.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSoundEffect>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::ReadFileBytes;
using testsupport::ScriptedResponder;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using namespace zolshow;

namespace {

// A short, valid PCM wave file: 0.2 s of a quiet tone.
std::string MakeWave() {
    // A fifth of a second at 8000 samples per second is 1600 samples of one byte each, so the size
    // after "RIFF" is 36 + 1600 = 1636.
    const int rate = 8000, samples = rate / 5;
    auto u32 = [](std::string& s, unsigned v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto u16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>((v >> 8) & 0xff);
    };
    std::string w = "RIFF";
    u32(w, 36 + samples);
    w += "WAVEfmt ";
    u32(w, 16);
    u16(w, 1); // PCM
    u16(w, 1); // mono
    // Sample rate, then bytes per second; the two are equal because a mono 8-bit sample is one
    // byte.
    u32(w, rate);
    u32(w, rate);
    u16(w, 1);
    u16(w, 8);
    w += "data";
    u32(w, samples);
    // A square wave with a period of 16 samples, 500 Hz. Unsigned 8-bit samples rest at 0x80, so
    // it swings by just 16 to either side.
    for (int i = 0; i < samples; ++i) w += static_cast<char>(i % 16 < 8 ? 0x90 : 0x70);
    return w;
}

// A program directory of its own: the built program under a temporary
// directory, so that its companion files are looked for there.
void PlaceProgram(const TempDir& dir, const char* name) {
    // A failed assertion leaves this helper only; the caller carries on.
    ASSERT_TRUE(testsupport::PlaceProgram(name, dir.File(name))) << "cannot place " << name;
}

// Tells whether any process opened a file after the watch began.
class OpenWatch {
public:
    // Opens are recorded from here on, so the file has to be written before the watch is made, or
    // the test's own writing would count.
    explicit OpenWatch(const std::string& path) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Opened() const {
        // The kernel writes inotify_event structures into the buffer, which therefore needs their
        // alignment.
        alignas(inotify_event) char buf[4096];
        // The descriptor does not block: with no event waiting, read fails and the answer is
        // false. Reading also takes the events out of the queue, so a second call reports only
        // later opens.
        return fd_ >= 0 && ::read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_ = -1;
};

enum class Wave { None, Good, Garbage };

struct ChildCase {
    const char* name;
    std::vector<const char*> args;
    Wave wave;
    const char* ini; // contents of zolshow.ini, nullptr for none
    int exitCode;
    bool soundStarted; // the sound file was opened
    // The companion files are found in any case.
    const char* iniName = "zolshow.ini";
    // The two names come last with defaults, so that a case spells them out only when it tests
    // another case of letters.
    const char* wavName = "zolshow.wav";
};

// A run of the built program in its own directory.
struct ChildRun {
    explicit ChildRun(const ChildCase& c) : theCase(c) {
        PlaceProgram(dir, "zolshow");
        if (c.wave != Wave::None)
            WriteFileBytes(dir.File(c.wavName),
                           c.wave == Wave::Good ? MakeWave() : std::string(300, 'x'));
        if (c.ini) WriteFileBytes(dir.File(c.iniName), c.ini);
        // Set up after the wave file is written and before the program starts, so that neither the
        // writing is counted nor an early open missed.
        if (c.wave != Wave::None) watch = std::make_unique<OpenWatch>(dir.File(c.wavName));
        QStringList args;
        for (const char* a : c.args) args << QString::fromLatin1(a);
        clock.start();
        process.start(QString::fromStdString(dir.File("zolshow")), args);
    }
    // A reference, so the list of cases must outlive the runs. The members below are destroyed in
    // reverse order: the process is ended first, then the watch goes, then the directory they
    // used.
    const ChildCase& theCase;
    TempDir dir;
    std::unique_ptr<OpenWatch> watch;
    QElapsedTimer clock;
    QProcess process;
};

// On this system a process's exit status keeps the low 8 bits.
int ExitStatus(int code) {
    // For example, -1 arrives as 255 and 256 as 0.
    return code & 0xff;
}

// The runs go side by side: each takes the display time.
TEST(ZolshowProgram, RunsAsAChildProcess) {
    const char* noBitBlt = "[BitMap]\r\nRC_BITBLT=0\r\n";
    // The switch silences the program as first or second argument in any case of letters, but not
    // as third and not with a letter added. A remembered RC_BITBLT=0 ends the run before the sound
    // file is opened. Without a wave file there is no watch, and the last flag is not looked at.
    const std::vector<ChildCase> cases = {
        {"no arguments", {}, Wave::Good, nullptr, 0, true},
        {"-nosound alone", {"-nosound"}, Wave::Good, nullptr, 0, false},
        {"-NoSound second", {"x", "-NoSound"}, Wave::Good, nullptr, 0, false},
        {"-NOSOUND third", {"a", "b", "-NOSOUND"}, Wave::Good, nullptr, 0, true},
        {"-NOSOUNDS", {"-NOSOUNDS"}, Wave::Good, nullptr, 0, true},
        // Options of the window toolkit are arguments like any other.
        {"-NOSOUND third after -reverse",
         {"-reverse", "x", "-NOSOUND"},
         Wave::Good,
         nullptr,
         0,
         true},
        {"no sound file", {}, Wave::None, nullptr, 0, false},
        {"unplayable sound file", {}, Wave::Garbage, nullptr, 0, true},
        {"RC_BITBLT=1", {}, Wave::Good, "[BitMap]\r\nRC_BITBLT=1\r\n", 0, true},
        {"RC_BITBLT=0", {}, Wave::Good, noBitBlt, kExitNoBitBlt, false},
        {"rc_bitblt=0 -nosound",
         {"-NOSOUND"},
         Wave::None,
         "[bitmap]\r\nrc_bitblt=0\r\n",
         kExitNoBitBlt,
         false},
        {"ZOLSHOW.INI with RC_BITBLT=0",
         {},
         Wave::Good,
         noBitBlt,
         kExitNoBitBlt,
         false,
         "ZOLSHOW.INI"},
        {"Zolshow.Wav", {}, Wave::Good, nullptr, 0, true, "zolshow.ini", "Zolshow.Wav"},
    };
    std::vector<std::unique_ptr<ChildRun>> runs;
    // All children are started before the first is waited for, so the whole test takes about one
    // display time instead of one for each case.
    for (const ChildCase& c : cases) runs.push_back(std::make_unique<ChildRun>(c));

    for (auto& run : runs) {
        const ChildCase& c = run->theCase;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run->process.waitForFinished(60000)) << "did not end";
        const qint64 ms = run->clock.elapsed();
        const std::string err = run->process.readAllStandardError().toStdString();
        EXPECT_EQ(run->process.exitStatus(), QProcess::NormalExit) << err;
        EXPECT_EQ(run->process.exitCode(), ExitStatus(c.exitCode)) << err;
        // FEHLER is the caption of the program's error box. Even the runs that end for lack of
        // bitmap support must stay silent, because the setting was already remembered.
        EXPECT_EQ(err.find("FEHLER"), std::string::npos) << err;
        if (run->watch) {
            EXPECT_EQ(run->watch->Opened(), c.soundStarted);
        }
        if (c.exitCode == 0) {
            // Just a lower bound is checked: start-up and the waiting for earlier runs can
            // lengthen the measured time.
            EXPECT_GE(ms, kDisplayMs) << "ended before the display time";
        }
        // A remembered setting stays as it is; a normal run writes none.
        if (c.ini) {
            EXPECT_EQ(ReadFileBytes(run->dir.File(c.iniName)), c.ini);
        } else {
            EXPECT_FALSE(platform::FileExists(run->dir.File("zolshow.ini")));
        }
    }
}

TEST(ZolshowLayout, PlacementAndFitToBitmap) {
    struct Case {
        QSize screen, bitmap;
        FrameMetrics metrics;
        QPoint pos;
        QSize outer;
    };
    // The positions follow from whole-number arithmetic: x is half the width left over, y is twice
    // a fifth of the screen height less half the picture. For 1024 x 768 that is 524 / 2 = 262 and
    // 2 * 153 - 150 = 156. The outer size adds the frame on both sides and the caption once: 300 +
    // 2 * 4 + 20 = 328.
    const Case cases[] = {
        {{640, 480}, {500, 300}, {4, 4, 20}, {70, 42}, {508, 328}},
        {{1024, 768}, {500, 300}, {4, 4, 20}, {262, 156}, {508, 328}},
        {{1920, 1080}, {500, 300}, {1, 2, 30}, {710, 282}, {502, 334}},
        // A picture that failed to load: 200 wide at least, caption and frame high.
        {{640, 480}, {0, 0}, {4, 4, 20}, {320, 192}, {200, 28}},
        {{640, 480}, {150, 80}, {4, 4, 20}, {245, 152}, {200, 108}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InfoWindowPosition(c.screen, c.bitmap), c.pos) << c.screen.width();
        const QSize outer = FitToBitmapSize(c.bitmap, c.metrics);
        EXPECT_EQ(outer, c.outer) << c.screen.width();
        // A window widened to the minimum cannot be turned back into the picture's size: 150 + 8 =
        // 158 became 200. The way back is therefore checked just for the wider pictures.
        if (c.bitmap.width() + 2 * c.metrics.frameWidth >= kMinWindowWidth) {
            EXPECT_EQ(ClientSizeFor(outer, c.metrics), c.bitmap);
        }
    }
}

TEST(ZolshowFiles, CompanionFilesAreNamedAfterTheProgramFile) {
    EXPECT_EQ(CompanionFile("/opt/kaldo/zolshow", ".ini"), "/opt/kaldo/zolshow.ini");
    EXPECT_EQ(CompanionFile("/opt/kaldo/ZOLSHOW.EXE", ".wav"), "/opt/kaldo/ZOLSHOW.wav");
    // Only a dot in the last part of the path starts an extension, and, as the next line shows,
    // not one that begins the name.
    EXPECT_EQ(CompanionFile("/opt/v1.2/info", ".ini"), "/opt/v1.2/info.ini");
    EXPECT_EQ(CompanionFile("/opt/kaldo/.zolshow", ".ini"), "/opt/kaldo/.zolshow.ini");

    // Found in any case of their letters, the exact spelling first; a folder
    // of the name does not count.
    TempDir dir;
    const std::string ini = dir.File("zolshow.ini");
    // With nothing there yet, the path comes back unchanged.
    EXPECT_EQ(FindCompanionFile(ini), ini);
    ASSERT_EQ(::mkdir(dir.File("zolshow.INI").c_str(), 0700), 0);
    EXPECT_EQ(FindCompanionFile(ini), ini);
    WriteFileBytes(dir.File("ZOLSHOW.INI"), "");
    // The folder zolshow.INI also matches but is passed over in favour of the file.
    EXPECT_EQ(FindCompanionFile(ini), dir.File("ZOLSHOW.INI"));
    WriteFileBytes(ini, "");
    EXPECT_EQ(FindCompanionFile(ini), ini);
}

TEST(ZolshowPicture, ResourceIs500By300In16Colours) {
    // Registers the compiled-in resources; the path below can be opened only after that.
    InitInfoResources();
    QFile f(QString::fromLatin1(kBitmapResource));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bmp = f.readAll();
    // The file header of 14 bytes and the info header of 40, which hold the fields read below.
    ASSERT_GE(bmp.size(), 54);
    auto le = [&](int at, int bytes) {
        unsigned v = 0;
        // Goes from the highest byte down, since BMP numbers are stored low byte first: F4 01 00
        // 00 gives 0x1F4 = 500.
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bmp[at + i]);
        return v;
    };
    EXPECT_EQ(bmp.left(2), "BM");
    EXPECT_EQ(le(18, 4), 500u);
    EXPECT_EQ(le(22, 4), 300u);
    EXPECT_EQ(le(28, 2), 4u) << "bits per pixel";
    const QImage img = QImage::fromData(bmp);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(500, 300));
    // The colour table shows that the decoded image is still indexed, with no more than 16
    // entries.
    EXPECT_LE(img.colorCount(), 16);
}

class ZolshowWindow : public ::testing::Test {
protected:
    // Gives paths only and creates nothing, so a test writes the companion files it wants. Without
    // a picture the resource path leads to nothing, which stands for a failed load.
    InfoFiles Files(bool withPicture = true) const {
        return InfoFiles{dir.File("zolshow.ini"), dir.File("zolshow.wav"),
                         withPicture ? QString::fromLatin1(kBitmapResource)
                                     : QStringLiteral(":/bitmap/none")};
    }
    TempDir dir;
};

TEST_F(ZolshowWindow, SetUpPlacesTheWindowAndFitsItToThePicture) {
    TInfoWindow w(Files(), true);
    ASSERT_TRUE(w.SetupWindow());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("KALDO Information ..."));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowSystemMenuHint);
    // Sound was asked for, but the empty directory has no wave file, and that alone turns it off.
    EXPECT_FALSE(w.SoundOn()) << "no sound file beside the program";
    EXPECT_EQ(w.Sound(), nullptr);
    EXPECT_EQ(w.BitmapSize(), QSize(500, 300));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The formula works from a screen corner at 0, 0, so the real corner is added for desktops
    // where the primary screen lies elsewhere.
    const QPoint at = screen.topLeft() + InfoWindowPosition(screen.size(), QSize(500, 300));
    // The outer window, frame included, lies where the formula puts it.
    const QMargins frame = w.windowHandle()->frameMargins();
    // Without a frame the outer and the inner corner would coincide, and the checks below could
    // not tell them apart.
    ASSERT_FALSE(frame.isNull()) << "no frame to place";
    EXPECT_EQ(w.frameGeometry().topLeft(), at);
    EXPECT_EQ(w.geometry().topLeft(), at + QPoint(frame.left(), frame.top()));
    EXPECT_EQ(w.size(), QSize(500, 300)) << "the client area is the picture's size";
    w.show();
    // Lets the pending show events run, to prove that showing the window does not move it.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.frameGeometry().topLeft(), at);

    // The user drags the frame; message 1124 fits the window again in place.
    w.resize(320, 100);
    QEvent fit(static_cast<QEvent::Type>(kFitToBitmap));
    // sendEvent returns after the event was handled, so the new size can be checked at once; the
    // event itself stays on the stack.
    QCoreApplication::sendEvent(&w, &fit);
    EXPECT_EQ(w.size(), QSize(500, 300));
    EXPECT_EQ(w.frameGeometry().topLeft(), at);
}

TEST_F(ZolshowWindow, SoundFileIsStartedUnlessSwitchedOff) {
    WriteFileBytes(dir.File("zolshow.wav"), MakeWave());
    TInfoWindow on(Files(), true);
    ASSERT_TRUE(on.SetupWindow());
    EXPECT_TRUE(on.SoundOn());
    ASSERT_NE(on.Sound(), nullptr);
    EXPECT_EQ(on.Sound()->source().toLocalFile().toStdString(), dir.File("zolshow.wav"));

    // The wave file is still there, so the missing sound object is due to the flag.
    TInfoWindow off(Files(), false);
    ASSERT_TRUE(off.SetupWindow());
    EXPECT_EQ(off.Sound(), nullptr);
}

// Counts windows being shown.
class ShowCounter : public QObject {
public:
    // A filter on the application object sees the events of the main thread's objects before they
    // do, including windows the test holds no pointer to.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Child widgets get show events too, so only top-level windows are counted.
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            ++shows;
        // Lets the event go on to its receiver; true would swallow it.
        return false;
    }
};

TEST_F(ZolshowWindow, DisplayWithoutBitmapsReportsOnceAndRemembersIt) {
    // A foreign section, to show that remembering the setting adds to the file and keeps what was
    // there.
    WriteFileBytes(dir.File("zolshow.ini"), "[Sonst]\r\nA=1\r\n");
    ScriptedResponder boxes;
    {
        TInfoApp app(Files(), false);
        // Stands in for a display without bitmap support, and has to be set before Run.
        app.Window().SetDisplayCheck([](const QPainter&) { return false; });
        EXPECT_EQ(app.Run(), kExitNoBitBlt);
        EXPECT_FALSE(app.Window().isVisible());
        EXPECT_FALSE(app.Window().Shown());
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().text, "Ihr Bildschirm unterstützt keine Rasteroperationen, das Bitmap "
                                 "kann nicht angezeigt werden.");
    EXPECT_EQ(boxes.Last().caption, "FEHLER");
    EXPECT_EQ(boxes.Last().style, 0x1000u);
    EXPECT_EQ(ReadFileBytes(dir.File("zolshow.ini")),
              "[Sonst]\r\nA=1\r\n[BitMap]\r\nRC_BITBLT=0\r\n");

    // Every later run ends at once, without a box and without a window.
    ShowCounter counter;
    // No display check is replaced this time, so the remembered setting alone ends the run. The
    // box count stays at 1 from the first run.
    TInfoApp again(Files(), true);
    EXPECT_EQ(again.Run(), kExitNoBitBlt);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(counter.shows, 0);
    EXPECT_EQ(again.Window().Sound(), nullptr);
}

TEST_F(ZolshowWindow, PictureStaysWholeDuringTheDisplayTime) {
    TInfoApp app(Files(), false);
    InitInfoResources();
    // Both sides of the later comparison are converted to the same format, so that pixels are
    // compared and not an indexed image with a true-colour one.
    const QImage picture =
        QImage(QString::fromLatin1(kBitmapResource)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(500, 300));
    bool checked = false;
    // Set up before Run, which does not return until the display time is over. The 1200 ms have to
    // fall within that time, while the window is still open.
    QTimer::singleShot(1200, [&] {
        TInfoWindow& w = app.Window();
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.Shown());
        // A repaint (the window uncovered) shows the picture again.
        EXPECT_EQ(w.grab().toImage().convertToFormat(QImage::Format_RGB32), picture);
        checked = true;
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(app.Run(), kExitNormal);
    EXPECT_GT(clock.elapsed(), kDisplayMs);
    // Without this flag the test would pass even if the timer had never fired and nothing had been
    // compared.
    EXPECT_TRUE(checked);
    EXPECT_FALSE(app.Window().isVisible());
}

TEST_F(ZolshowWindow, MissingPictureClosesRightAfterTheFirstPaint) {
    TInfoApp app(Files(false), false);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(app.Run(), kExitNormal);
    EXPECT_LT(clock.elapsed(), kDisplayMs) << "no display time without a picture";
    // The window was shown although it had no picture, and the run still counts as normal.
    EXPECT_TRUE(app.Window().Shown());
    EXPECT_EQ(app.Window().BitmapSize(), QSize(0, 0));
    EXPECT_GE(app.Window().frameGeometry().width(), kMinWindowWidth);
}

} // namespace
