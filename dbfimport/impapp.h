// The application object of the import program.
#pragma once

#include "dbfimport/impdlg.h"

#include <memory>
#include <string>

class TImportApp {
public:
    // iniFile: the shared settings file; empty for ZOLAN.INI in the program directory.
    explicit TImportApp(const char* name, std::string iniFile = {});
    ~TImportApp();

    // Makes and shows the main window, then checks the engine session.
    void InitInstance();
    // InitInstance, then the message loop; returns the exit status.
    int Run();

    TImportDlg* MainWindow() const { return mainWindow_.get(); }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::string iniFile_;
    std::unique_ptr<TImportDlg> mainWindow_;
};
