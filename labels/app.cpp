/*
 * Builds the label program's main window, shows it, runs the start-up checks and then stays in
 * Qt's event loop, whose exit status Run returns.
 */
#include "labels/app.h"

#include "copy/takeover.h"
#include "platform/msgbox.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QApplication>

TEtiApp::TEtiApp(const char* name, std::string iniFile)
    : name_(name ? name : ""), iniFile_(std::move(iniFile)) {}

TEtiApp::~TEtiApp() = default;

void TEtiApp::InitMainWindow() {
    mainWindow_ = std::make_unique<TEtiMainWindow>(name_.c_str(), iniFile_);
}

void TEtiApp::InitInstance() {
    InitMainWindow();
    mainWindow_->show();
    // The program stays usable for editing forms; table operations report
    // their own errors.
    ReportEngineFailure();
    // The window is already made and shown, so it can be handed on here.
    WarnNetworkDrive(DB_Pfad, mainWindow_.get());
    zolcopy::OfferParadoxTakeOver(mainWindow_.get(), DB_Pfad);
}

int TEtiApp::Run() {
    InitInstance();
    return QApplication::exec();
}
