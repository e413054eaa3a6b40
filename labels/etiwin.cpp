/*
 * Turns a form's millimetres into screen pixels and paints a sample address on a white child
 * widget of that size. The constructor only stores the size and position, so SetupWindow must
 * follow: it fills widthPx and heightPx, which the frame around the preview is measured from, and
 * sets the geometry. Painting rebuilds the sample text each time and draws it with the font last
 * handed in.
 */
#include "labels/etiwin.h"

#include "platform/charset.h"
#include "platform/text.h"

#include <QPainter>
#include <cmath>

namespace {

struct SampleLine {
    const char* format;
    const char* a;
    // Null when the format takes a single argument; PreviewSampleText chooses its call by this.
    const char* b;
};
constexpr SampleLine kSample[] = {
    {"%s\r\n", "Herr", nullptr},
    {"%s %s\r\n", "Herbert", "Mustermann"},
    {"%s\r\n", "Schloßallee 10", nullptr},
    {"%s %s\r\n", "71234", "Frankenheim"},
};

} // namespace

std::string PreviewSampleText() {
    char text[256] = "";
    for (const SampleLine& l : kSample) {
        char line[256];
        if (l.b)
            platform::FormatText(line, sizeof line, l.format, l.a, l.b);
        else
            platform::FormatText(line, sizeof line, l.format, l.a);
        platform::AppendText(text, line);
    }
    return text;
}

int16_t MillimetresToPixels(double mm, int dotsPerInch) {
    // In extended precision, as the old programs computed: an inch is then
    // exactly its dots (25.4 mm at 96 dpi gives 96, not 95).
    long double px = static_cast<long double>(mm) * dotsPerInch / static_cast<long double>(25.4);
    // NaN and infinity must go before the cast, which is undefined for them; infinity therefore
    // gives 0, not the cap.
    if (!std::isfinite(px) || px <= 0) return 0;
    if (px >= INT16_MAX) return INT16_MAX;
    // The fraction is dropped: 50 mm at 96 dpi is 188.98 and gives 188.
    return static_cast<int16_t>(px);
}

void DrawSunkenFrame(QPainter& dc, int left, int top, int right, int bottom) {
    QPen light(QColor(255, 255, 255), 2);
    QPen dark(QColor(100, 100, 100), 2);
    dc.save();
    dc.setPen(light);
    dc.drawLine(left, bottom, right, bottom);
    dc.drawLine(right, bottom, right, top);
    dc.setPen(dark);
    dc.drawLine(right, top, left, top);
    dc.drawLine(left, top, left, bottom);
    dc.restore();
}

TEtiWindow::TEtiWindow(QWidget* parent, int x, int y, const TEtiForm& form)
    : QWidget(parent), widthMm(form.width), heightMm(form.height), x_(x), y_(y) {
    setObjectName(QStringLiteral("EtiWindow"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void TEtiWindow::SetupWindow() {
    widthPx = MillimetresToPixels(widthMm, logicalDpiX());
    heightPx = MillimetresToPixels(heightMm, logicalDpiY());
    setGeometry(x_, y_, widthPx, heightPx);
    update();
}

void TEtiWindow::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    // Read at each paint, so the font pointed to must outlive its use here.
    if (font) dc.setFont(*font);
    dc.setPen(Qt::black);
    QString text = platform::AnsiToQString(PreviewSampleText());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Word wrap; '&' is drawn as it is.
    dc.drawText(rect().adjusted(10, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                text);
}
