// The label program's main window: the menu "ETIMENU", the name of the form
// in use in the title, and a life-size preview of one label in a sunken
// frame on a grey background.
#pragma once

#include "labels/etiwin.h"

#include <QBrush>
#include <QFont>
#include <QMainWindow>
#include <cstdint>
#include <optional>
#include <string>

class QMenuBar;

class TEtiMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Start-up: the settings file iniFile (empty: ZOLAN.INI in the program
    // directory) is created when missing, the data paths and the standard
    // form are read, and the window is set up with its first preview.
    explicit TEtiMainWindow(const char* title, const std::string& iniFile = {});
    ~TEtiMainWindow() override;

    void Command(int id);
    void CmForms();
    void CmFont();
    void CmAbout();

    // The frame around the preview, in client coordinates.
    QRect FrameRect() const;
    QWidget* Client() const { return centralWidget(); }
    QMenuBar* Menu() const { return menuBar(); }

    int16_t charWidth = 0;
    int16_t lineHeight = 0;
    TEtiWindow* preview = nullptr;
    std::optional<QFont> printerFont; // none until the user chooses a font
    QFont logFont;                    // the chosen font at screen scale
    QBrush backBrush;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void SetupWindow();
    void SetTitle();
    void MakePreview();
};

// Start-up of the window and of the batch print: IniFileName (iniFile, or
// ZOLAN.INI in the program directory), created when missing, the data paths
// and the standard form. False, reported, when the data directory is too
// long for the table paths (they are then empty).
bool ReadProgramSettings(const std::string& iniFile);

// Key "FORMDATEI" of section "Zoleti" as stored, default "etidat.dat".
std::string ReadFormsFilePath();
// The about box "ZOLABOUT"; its result is not used.
void RunAboutBox(QWidget* owner);
// The program's icon.
QIcon ZoletiIcon();
