// Draws the information picture of zolshow (bitmap resource 104): 500 x 300
// pixels in 16 colours, written as an uncompressed 4-bit BMP.
//
//   zolshow_mkpicture <output.bmp> <version>
//
// The build has a target that regenerates infoscreen/picture/info104.bmp
// (`cmake --build <dir> --target zolshow_picture`); the result is kept in the
// repository so that a build needs no fonts and gives the same picture.
#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 300;

// The 16 colours: a ramp from night blue to white for the ground and the
// white text's edges, a ramp of golds for the accents, and the card greys.
const std::array<QRgb, 16> kPalette = {
    qRgb(0x0a, 0x16, 0x30), // 0 night blue: ground
    qRgb(0x10, 0x22, 0x45), // 1
    qRgb(0x18, 0x31, 0x5e), // 2 panel
    qRgb(0x24, 0x47, 0x82), // 3
    qRgb(0x3b, 0x66, 0xa8), // 4
    qRgb(0x6b, 0x92, 0xcc), // 5
    qRgb(0xa9, 0xc2, 0xe6), // 6 pale blue: secondary text
    qRgb(0xff, 0xff, 0xff), // 7 white
    qRgb(0xf0, 0xbe, 0x48), // 8 gold
    qRgb(0xb0, 0x85, 0x2c), // 9 dark gold
    qRgb(0x5a, 0x4a, 0x2a), // 10 gold on night blue
    qRgb(0xe4, 0xe8, 0xee), // 11 card
    qRgb(0xb4, 0xbd, 0xc9), // 12 card shade
    qRgb(0x6e, 0x7c, 0x93), // 13 slate: version line, card lines
    qRgb(0xc8, 0x4b, 0x36), // 14 red: the card's tab
    qRgb(0x00, 0x00, 0x00), // 15 black
};

int NearestColour(QRgb c) {
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < static_cast<int>(kPalette.size()); ++i) {
        // Weighted so that the eye's sensitivity to green counts most.
        long dr = qRed(c) - qRed(kPalette[i]);
        long dg = qGreen(c) - qGreen(kPalette[i]);
        long db = qBlue(c) - qBlue(kPalette[i]);
        long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

QFont Font(int pixelSize, int weight, qreal spacing = 0) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferFullHinting);
    if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// A small stack of address cards, the product's emblem.
void DrawCards(QPainter& p, QPointF at) {
    const QRectF card(0, 0, 118, 74);
    const QPointF offsets[] = {{0, 0}, {16, 12}, {30, 30}};
    const qreal angles[] = {-13, -4, 5};
    for (int i = 0; i < 3; ++i) {
        p.save();
        p.translate(at + offsets[i]);
        p.rotate(angles[i]);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kPalette[1]));
        p.drawRoundedRect(card.translated(3, 4), 5, 5);
        const int shades[] = {13, 12, 11};
        p.setBrush(QColor(kPalette[shades[i]]));
        p.drawRoundedRect(card, 5, 5);
        if (i == 2) {
            // The front card: a tab, a name line and three address lines.
            p.setBrush(QColor(kPalette[14]));
            p.drawRect(QRectF(10, 0, 26, 6));
            p.setBrush(QColor(kPalette[3]));
            p.drawRect(QRectF(12, 18, 70, 7));
            p.setBrush(QColor(kPalette[13]));
            p.drawRect(QRectF(12, 33, 88, 4));
            p.drawRect(QRectF(12, 43, 60, 4));
            p.drawRect(QRectF(12, 53, 76, 4));
        }
        p.restore();
    }
}

void DrawPicture(QImage& img, const QString& version) {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(img.rect(), QColor(kPalette[0]));

    // A soft arc of light behind the emblem.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kPalette[1]));
    p.drawEllipse(QPointF(420, 60), 150, 150);
    p.setBrush(QColor(kPalette[2]));
    p.drawEllipse(QPointF(420, 60), 95, 95);

    DrawCards(p, QPointF(318, 20));

    // The product's name.
    p.setPen(QColor(kPalette[7]));
    p.setFont(Font(38, QFont::Bold, 1));
    p.drawText(QPointF(28, 62), QStringLiteral("KALDO"));
    p.setFont(Font(30, QFont::Bold, 2));
    p.drawText(QPointF(28, 100), QStringLiteral("ZOLANDRIS"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kPalette[8]));
    p.drawRect(QRectF(30, 114, 214, 3));
    p.setPen(QColor(kPalette[6]));
    p.setFont(Font(15, QFont::Normal));
    p.drawText(QPointF(29, 140), QStringLiteral(u"Adressverwaltung"));

    // The programs of the suite.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(kPalette[1]));
    const QRectF panel(20, 164, 460, 100);
    p.drawRoundedRect(panel, 8, 8);
    struct Program {
        const char16_t* name;
        const char16_t* what;
    };
    const Program programs[] = {
        {u"ZOLETI", u"Etiketten drucken"}, {u"ZOLIMP", u"dBASE-Import"},
        {u"ZOLINX", u"Indizes aufbauen"},  {u"ZOLKONV", u"Adressen umstellen"},
        {u"ZOLSHOW", u"Information"},      {u"KA-CLEAN", u"Setup aufräumen"},
    };
    // Three columns of two: the name in gold, what it does beneath.
    const QFont nameFont = Font(13, QFont::Bold, 0.5);
    const QFont whatFont = Font(11, QFont::Normal);
    for (int i = 0; i < 6; ++i) {
        const qreal x = panel.left() + 20 + (i % 3) * 150;
        const qreal y = panel.top() + 30 + (i / 3) * 44;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kPalette[8]));
        p.drawEllipse(QPointF(x + 3, y - 5), 3, 3);
        p.setPen(QColor(kPalette[8]));
        p.setFont(nameFont);
        p.drawText(QPointF(x + 12, y), QString::fromUtf16(programs[i].name));
        p.setPen(QColor(kPalette[6]));
        p.setFont(whatFont);
        p.drawText(QPointF(x + 12, y + 16), QString::fromUtf16(programs[i].what));
    }

    // The version line.
    p.setPen(QColor(kPalette[13]));
    p.setFont(Font(11, QFont::Normal));
    p.drawText(QPointF(22, 288), QStringLiteral("Version ") + version);
    const QString right = QStringLiteral(u"Adressen · Etiketten · Import");
    p.drawText(QPointF(478 - QFontMetrics(p.font()).horizontalAdvance(right), 288), right);
}

void Put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void Put32(std::vector<unsigned char>& b, unsigned v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}

// An uncompressed 4-bit BMP with its 16-colour table, rows bottom-up.
std::vector<unsigned char> EncodeBmp4(const QImage& rgb) {
    const unsigned rowBytes = ((rgb.width() + 1) / 2 + 3) / 4 * 4;
    const unsigned offset = 14 + 40 + 16 * 4;
    const unsigned size = offset + rowBytes * rgb.height();
    std::vector<unsigned char> b;
    b.reserve(size);
    b.push_back('B');
    b.push_back('M');
    Put32(b, size);
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, rgb.width());
    Put32(b, rgb.height());
    Put16(b, 1); // planes
    Put16(b, 4); // bits per pixel
    Put32(b, 0); // no compression
    Put32(b, rowBytes * rgb.height());
    Put32(b, 2835); // 72 dpi
    Put32(b, 2835);
    Put32(b, 16);
    Put32(b, 16);
    for (QRgb c : kPalette) {
        b.push_back(qBlue(c));
        b.push_back(qGreen(c));
        b.push_back(qRed(c));
        b.push_back(0);
    }
    for (int y = rgb.height() - 1; y >= 0; --y) {
        std::vector<unsigned char> row(rowBytes, 0);
        for (int x = 0; x < rgb.width(); ++x) {
            const int index = NearestColour(rgb.pixel(x, y));
            row[x / 2] |= (x % 2 == 0) ? index << 4 : index;
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.bmp> <version>\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    DrawPicture(img, QString::fromLocal8Bit(argv[2]));
    const std::vector<unsigned char> bmp = EncodeBmp4(img);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(bmp.data()), bmp.size()) !=
            static_cast<qint64>(bmp.size())) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
