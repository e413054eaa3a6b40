#include "infoscreen/zolshow.h"

#include "platform/charset.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QSoundEffect>
#include <QStyle>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <vector>

// A static library registers its resources itself (outside any namespace).
static void RegisterZolshowResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(zolshow);
        return true;
    }();
    (void)done;
}

namespace zolshow {

const char kWindowTitle[] = "KALDO Information ...";
const char kNoBitBltText[] = "Ihr Bildschirm unterstützt keine Rasteroperationen, das Bitmap "
                             "kann nicht angezeigt werden.";
const char kBitmapResource[] = ":/bitmap/104";

namespace {
const char kIniSection[] = "BitMap";
const char kIniKey[] = "RC_BITBLT";
const char kErrorCaption[] = "FEHLER";
} // namespace

QPoint InfoWindowPosition(QSize screen, QSize bitmap) {
    return QPoint(screen.width() / 2 - bitmap.width() / 2,
                  (screen.height() / 5) * 2 - bitmap.height() / 2);
}

QSize FitToBitmapSize(QSize bitmap, const FrameMetrics& m) {
    return QSize(std::max(kMinWindowWidth, bitmap.width() + 2 * m.frameWidth),
                 bitmap.height() + m.captionHeight + 2 * m.frameHeight);
}

QSize ClientSizeFor(QSize outer, const FrameMetrics& m) {
    return QSize(std::max(0, outer.width() - 2 * m.frameWidth),
                 std::max(0, outer.height() - m.captionHeight - 2 * m.frameHeight));
}

FrameMetrics FrameMetricsOf(const QWidget& window) {
    if (const QWindow* handle = window.windowHandle()) {
        const QMargins m = handle->frameMargins();
        if (!m.isNull())
            return FrameMetrics{m.left(), m.bottom(), std::max(0, m.top() - m.bottom())};
    }
    // Before the window manager has framed the window, the style's values
    // stand in for the frame's.
    const QStyle* style = window.style();
    const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
    return FrameMetrics{frame, frame,
                        style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window)};
}

bool NoSoundRequested(int argc, const char* const* argv) {
    for (int i = 1; i <= 2 && i < argc; ++i)
        if (argv[i] && platform::EqualNoCase(argv[i], "-NOSOUND")) return true;
    return false;
}

std::string CompanionFile(std::string_view programPath, std::string_view ext) {
    const std::size_t namePos = platform::FileNamePos(programPath);
    std::string_view name = programPath.substr(namePos);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    std::string path(programPath.substr(0, namePos));
    path += name;
    path += ext;
    return path;
}

std::string FindCompanionFile(const std::string& path) {
    const std::size_t namePos = platform::FileNamePos(path);
    const std::vector<std::string> found = platform::FilesNamedNoCase(
        platform::NativePath(path.substr(0, namePos)), platform::NativePath(path.substr(namePos)));
    for (const std::string& f : found)
        if (platform::FileExists(platform::AnsiPath(f))) return platform::AnsiPath(f);
    return path;
}

InfoFiles DefaultInfoFiles() {
    std::string program = platform::ProgramFilePath();
    if (program.empty()) program = "zolshow";
    return InfoFiles{FindCompanionFile(CompanionFile(program, ".ini")),
                     FindCompanionFile(CompanionFile(program, ".wav")),
                     QString::fromLatin1(kBitmapResource)};
}

bool ReadBitBltSetting(const std::string& ini) {
    return platform::GetPrivateProfileInt(kIniSection, kIniKey, 1, ini.c_str()) != 0;
}

bool WriteBitBltOff(const std::string& ini) {
    return platform::WritePrivateProfileString(kIniSection, kIniKey, "0", ini.c_str());
}

// The old program asked the display driver whether it could copy bitmaps at
// all. Here the picture reaches the screen through the window's paint engine:
// the display can show it when a painter opens on the window and its engine
// works on pixels. A recording or vector engine (a picture, SVG or PDF file, a
// printer) holds no pixels to copy to.
bool CanShowBitmaps(const QPainter& painter) {
    if (!painter.isActive()) return false;
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine) return false;
    switch (engine->type()) {
    case QPaintEngine::MacPrinter:
    case QPaintEngine::Picture:
    case QPaintEngine::SVG:
    case QPaintEngine::Pdf:
    case QPaintEngine::PaintBuffer:
        return false;
    default:
        return true;
    }
}

void InitInfoResources() {
    RegisterZolshowResources();
}

void PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// --- TInfoWindow ---

TInfoWindow::TInfoWindow(InfoFiles files, bool soundOn)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      files_(std::move(files)), soundOn_(soundOn) {
    setWindowTitle(platform::AnsiToQString(kWindowTitle));
    displayTimer_.setSingleShot(true);
    displayTimer_.setTimerType(Qt::PreciseTimer);
    connect(&displayTimer_, &QTimer::timeout, this, &TInfoWindow::DisplayTimeCheck);
}

TInfoWindow::~TInfoWindow() = default;

bool TInfoWindow::SetupWindow() {
    winId(); // the platform creates the window and, where it can, its frame
    if (!ReadBitBltSetting(files_.ini)) return false;

    InitInfoResources();
    const QImage picture(files_.bitmap);
    if (!picture.isNull()) {
        bitmap_ = QPixmap::fromImage(picture);
        bitmapWidth_ = bitmap_.width();
        bitmapHeight_ = bitmap_.height();
    }

    if (soundOn_) {
        if (!platform::FileExists(files_.wav))
            soundOn_ = false;
        else
            PlayWave(files_.wav);
        PumpMessages();
    }

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    framePos_ = area.topLeft() + InfoWindowPosition(area.size(), BitmapSize());
    resize(ClientSizeFor(BitmapSize(), FrameMetricsOf(*this)));
    PlaceFrame();
    QEvent fit(static_cast<QEvent::Type>(kFitToBitmap));
    QCoreApplication::sendEvent(this, &fit);
    update();
    return true;
}

// The formula places the outer window, frame included. The window system
// learns the frame only when the window appears, so the frame's corner is
// asked for (not the client's), and put right once the window is shown.
void TInfoWindow::PlaceFrame() {
    move(framePos_);
    if (QWindow* handle = windowHandle()) handle->setFramePosition(framePos_);
}

bool TInfoWindow::event(QEvent* e) {
    if (e->type() == static_cast<QEvent::Type>(kFitToBitmap)) {
        FitToBitmap();
        return true;
    }
    return QWidget::event(e);
}

void TInfoWindow::FitToBitmap() {
    // The position stays: where the user dragged the window to, if anywhere.
    if (isVisible()) framePos_ = frameGeometry().topLeft();
    const FrameMetrics m = FrameMetricsOf(*this);
    resize(ClientSizeFor(FitToBitmapSize(BitmapSize(), m), m));
    PlaceFrame();
}

void TInfoWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (shown_) {
        // Uncovered parts get the picture back.
        if (!bitmap_.isNull()) painter.drawPixmap(0, 0, bitmap_);
        return;
    }
    if (reporting_) return;
    const bool canShow = displayCheck_ ? displayCheck_(painter) : CanShowBitmaps(painter);
    if (!canShow) {
        // The box needs its own event loop: not inside a paint event.
        reporting_ = true;
        QTimer::singleShot(0, this, &TInfoWindow::ReportNoBitBlt);
        return;
    }
    shown_ = true;
    if (bitmap_.isNull()) {
        QTimer::singleShot(0, this, &TInfoWindow::EndDisplay);
        return;
    }
    painter.drawPixmap(0, 0, bitmap_);
    // The display time runs from the copy; the event loop keeps the program
    // responsive meanwhile, and the picture reaches the screen only once
    // this paint event has returned.
    sinceCopy_.start();
    displayTimer_.start(kDisplayMs);
}

void TInfoWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    QTimer::singleShot(0, this, [this] {
        if (frameGeometry().topLeft() != framePos_) PlaceFrame();
    });
    // Without a picture the client area is empty and no paint event comes:
    // the window ends as it would after its first paint.
    if (!shown_ && rect().isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            if (shown_ || !rect().isEmpty()) return;
            shown_ = true;
            EndDisplay();
        });
    }
}

void TInfoWindow::DisplayTimeCheck() {
    const qint64 passed = sinceCopy_.elapsed();
    if (passed > kDisplayMs)
        EndDisplay();
    else
        displayTimer_.start(static_cast<int>(kDisplayMs - passed + 1));
}

void TInfoWindow::EndDisplay() {
    PumpMessages();
    close();
}

void TInfoWindow::closeEvent(QCloseEvent* e) {
    e->accept();
    Finish(kExitNormal);
}

void TInfoWindow::ReportNoBitBlt() {
    platform::MessageBox(this, kNoBitBltText, kErrorCaption,
                         platform::MB_OK | platform::MB_SYSTEMMODAL);
    WriteBitBltOff(files_.ini);
    hide();
    Finish(kExitNoBitBlt);
}

void TInfoWindow::Finish(int exitCode) {
    if (finished_) return;
    finished_ = true;
    displayTimer_.stop();
    emit Finished(exitCode);
}

void TInfoWindow::PlayWave(const std::string& path) {
    if (path.size() < 4) return;
    CloseWave();
    // Plays on the media back end's side; the program never waits for it.
    // A file it cannot decode, or no audio device, gives silence.
    sound_ = new QSoundEffect(this);
    connect(sound_, &QSoundEffect::statusChanged, this, [this] {
        if (sound_ && sound_->status() == QSoundEffect::Error) CloseWave();
    });
    sound_->setSource(QUrl::fromLocalFile(QString::fromStdString(platform::NativePath(path))));
    sound_->play();
}

void TInfoWindow::CloseWave() {
    if (!sound_) return;
    sound_->stop();
    sound_->deleteLater();
    sound_ = nullptr;
}

// --- TInfoApp ---

TInfoApp::TInfoApp(int argc, const char* const* argv)
    : TInfoApp(DefaultInfoFiles(), !NoSoundRequested(argc, argv)) {}

TInfoApp::TInfoApp(InfoFiles files, bool soundOn)
    : window_(std::make_unique<TInfoWindow>(std::move(files), soundOn)) {}

TInfoApp::~TInfoApp() = default;

int TInfoApp::Run() {
    if (!window_->SetupWindow()) return kExitNoBitBlt;
    int exitCode = kExitNormal;
    bool done = false;
    QEventLoop loop;
    QObject::connect(window_.get(), &TInfoWindow::Finished, &loop, [&](int code) {
        exitCode = code;
        done = true;
        loop.exit(code);
    });
    window_->show();
    if (!done) loop.exec();
    window_->hide();
    return exitCode;
}

} // namespace zolshow
