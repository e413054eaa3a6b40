#include "dbfimport/impapp.h"

#include "platform/msgbox.h"
#include "wengine/wengine.h"

#include <QApplication>

TImportApp::TImportApp(const char* name, std::string iniFile)
    : name_(name ? name : ""), iniFile_(std::move(iniFile)) {}

TImportApp::~TImportApp() = default;

void TImportApp::InitInstance() {
    mainWindow_ = std::make_unique<TImportDlg>(iniFile_);
    mainWindow_->Create();
    // The program goes on all the same; table operations report their own errors.
    if (TheEngine.EngineOK() != 1)
        platform::MessageBox(nullptr, "Can't initialize the engine! Is SHARE.EXE loaded?", "ERROR",
                             platform::MB_OK | platform::MB_ICONSTOP);
}

int TImportApp::Run() {
    InitInstance();
    return QApplication::exec();
}
