/*
 * Makes the import window, then runs the start-up checks and the Qt event loop. The window comes
 * first because its constructor reads the data paths and because the network drive warning and the
 * take-over offer use it as their parent.
 */
#include "dbfimport/impapp.h"

#include "copy/takeover.h"
#include "platform/msgbox.h"
#include "wengine/adress.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QApplication>

TImportApp::TImportApp(const char* name, std::string iniFile)
    : name_(name ? name : ""), iniFile_(std::move(iniFile)) {}

TImportApp::~TImportApp() = default;

void TImportApp::InitInstance() {
    mainWindow_ = std::make_unique<TImportDlg>(iniFile_);
    mainWindow_->Create();
    // The program goes on all the same; table operations report their own errors.
    ReportEngineFailure();
    WarnNetworkDrive(DB_Pfad, mainWindow_.get());
    zolcopy::OfferParadoxTakeOver(mainWindow_.get(), DB_Pfad);
}

int TImportApp::Run() {
    InitInstance();
    return QApplication::exec();
}
