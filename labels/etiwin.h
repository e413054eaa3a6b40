// The label preview: one label of the form in use at its real size on the
// screen, with a sample address in the chosen font, and the sunken frame the
// main window draws around it.
#pragma once

#include "labels/etiform.h"

#include <QWidget>
#include <cstdint>
#include <string>

class QFont;
class QPainter;

// The sample address: four lines, each ended by CR LF (Windows-1252).
std::string PreviewSampleText();

// Screen pixels of a length in millimetres at a resolution in dots per inch,
// cut toward zero; a negative or unusable length gives 0, the window's limit
// caps a huge one.
int16_t MillimetresToPixels(double mm, int dotsPerInch);

// White from the bottom-left over the bottom-right to the top-right corner,
// dark grey on to the top-left and back to the bottom-left: an area pressed
// into the grey window.
void DrawSunkenFrame(QPainter& dc, int left, int top, int right, int bottom);

class TEtiWindow : public QWidget {
    Q_OBJECT
public:
    // A child of parent at (x, y); copies the form's width and height.
    TEtiWindow(QWidget* parent, int x, int y, const TEtiForm& form);

    // Sizes the window by the screen's logical resolution.
    void SetupWindow();
    // The font to draw with (owned by the caller); none draws with the
    // default font. The caller repaints.
    void SetPreviewFont(const QFont* description) { font = description; }

    int16_t widthPx = 0;
    int16_t heightPx = 0;
    double widthMm = 0;
    double heightMm = 0;
    const QFont* font = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int x_, y_;
};
