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
#include <vector>

class QFontMetrics;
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
    // The grey area with the frame and the preview; it scrolls within the
    // window when the label is larger than the screen.
    QWidget* Client() const { return client_; }
    QMenuBar* Menu() const { return menuBar(); }

    int16_t charWidth = 0;
    int16_t lineHeight = 0;
    TEtiWindow* preview = nullptr;
    std::optional<QFont> printerFont; // none until the user chooses a font
    QFont logFont;                    // the chosen font at screen scale
    QBrush backBrush;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void SetupWindow();
    void SetTitle();
    void MakePreview();
    // Sizes the window for the preview (growOnly: never smaller than now)
    // within the screen's available area.
    void FitToScreen(bool growOnly);

    QWidget* client_ = nullptr;
};

// Start-up of the window and of the batch print: IniFileName (iniFile, or
// ZOLAN.INI in the program directory), created when missing, the data paths
// and the standard form. False, reported, when the data directory is too
// long for the table paths (they are then empty).
bool ReadProgramSettings(const std::string& iniFile);

// Key "FORMDATEI" of section "Zoleti" as stored, default "etidat.dat".
std::string ReadFormsFilePath();
// A path in lines no wider than width: each ends after a '/' (or blank)
// where one fits, else where the line is full; joined they are the path.
std::vector<std::string> WrapPath(const std::string& ansi, const QFontMetrics& fm, int width);
// The about box "ZOLABOUT"; its result is not used.
void RunAboutBox(QWidget* owner);
// The program's icon.
QIcon ZoletiIcon();
