// The application object of the label program.
#pragma once

#include "labels/mainwin.h"

#include <memory>
#include <string>

class TEtiApp {
public:
    // iniFile: the shared settings file; empty for ZOLAN.INI in the program directory.
    explicit TEtiApp(const char* name, std::string iniFile = {});
    ~TEtiApp();

    // Makes and shows the main window, then checks the engine session.
    void InitInstance();
    // InitInstance, then the message loop; returns the exit status.
    int Run();

    TEtiMainWindow* MainWindow() const { return mainWindow_.get(); }
    const std::string& Name() const { return name_; }

private:
    void InitMainWindow();

    std::string name_;
    std::string iniFile_;
    std::unique_ptr<TEtiMainWindow> mainWindow_;
};
