// Whether the labels of a form lie on the paper, sheet by sheet and label by
// label as a print run places them.
#include "labels/labelfit.h"
#include "labels/tests/fixture.h"

namespace {

// Sizes are in millimetres: width, height, then the strips at the left and top that the printer
// cannot reach. Both are 0 here, so a form's margins count from the edge of the paper itself.
const Paper kA4{210, 297, 0, 0};
// A printer that cannot print the outer 4.2 mm: the margins count from there.
const Paper kA4Margins{210, 297, 4.2, 4.2};

} // namespace

// An extent is margin plus labels plus the gaps between them: 3 * 99.1 + 2 * 2.5 = 302.3 mm.
// Reaching the edge exactly still fits, as 8 * 37.125 = 297 shows, and a form with no labels
// reports nothing.
TEST(PaperFit, ASheetReachingPastThePaperSaysHowFarAcrossAndDown) {
    struct Case {
        const char* form;
        Paper paper;
        std::string says;
    } cases[] = {
        {"A4;70;36;3;8;0;0;0;4.5", kA4, ""},
        {"Genau;70;37.125;3;8;0;0;0;0", kA4, ""},
        {"Breit;70;36;3;8;0;0;1;4.5", kA4,
         "Die Etiketten passen nicht auf das Papier: 211 mm breit, Papier 210 mm"},
        {"Hoch;70;37;3;8;0;0;0;4.5", kA4,
         "Die Etiketten passen nicht auf das Papier: 300,5 mm hoch, Papier 297 mm"},
        {"Beides;99.1;38.1;3;8;2.5;0;0;0", kA4,
         "Die Etiketten passen nicht auf das Papier: 302,3 mm breit, Papier 210 mm\n"
         "Die Etiketten passen nicht auf das Papier: 304,8 mm hoch, Papier 297 mm"},
        {"A4;70;36;3;8;0;0;0;4.5", kA4Margins,
         "Die Etiketten passen nicht auf das Papier: 214,2 mm breit, Papier 210 mm (mit 4,2 mm "
         "Rand, den der Drucker nicht bedruckt)"},
        {"Links;70;36;2;8;0;0;-5;4.5", kA4,
         "Die Etiketten passen nicht auf das Papier: sie beginnen 5 mm vor dem linken Rand"},
        {"Leer;70;36;0;0;0;0;0;0", kA4, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SheetMisfit(Form(c.form), c.paper), c.says) << c.form;
}

// Labels fill a row from left to right, then the next row, then the next sheet. Ten labels on the
// wide form put the 4th and 8th into column four, so 2 are outside. Four labels from row 8 of the
// high form give 3, because the last one starts a new sheet.
TEST(PaperFit, LabelsOffThePaperAreCountedWhereTheRunPlacesThem) {
    // Four columns of 60 mm: the fourth reaches to 240 mm. Eight rows of 37 mm
    // from 4.5 mm: the eighth reaches to 300.5 mm.
    const TEtiForm wide = Form("Breit;60;36;4;8;0;0;0;0");
    const TEtiForm high = Form("Hoch;70;37;3;8;0;0;0;4.5");
    struct Case {
        const TEtiForm& form;
        int row, column;
        long labels, outside;
    } cases[] = {
        {wide, 1, 1, 10, 2}, {wide, 1, 1, 3, 0},    {wide, 1, 4, 1, 1},  {wide, 1, 5, 1, 0},
        {wide, 8, 4, 1, 1},  {wide, 1, 1, 100, 25}, {wide, 9, 1, 33, 8}, {high, 1, 1, 24, 3},
        {high, 8, 1, 4, 3},  {high, 1, 1, 21, 0},   {high, 1, 1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelsOffPaper(c.form, kA4, c.row, c.column, c.labels), c.outside)
            << c.form.name << " " << c.row << "/" << c.column << " " << c.labels;
    EXPECT_EQ(LabelsOffPaper(Form("A4;70;36;3;8;0;0;0;4.5"), kA4, 1, 1, 500000), 0);
    // One label in four is outside, on each of the 15625 sheets.
    EXPECT_EQ(LabelsOffPaper(wide, kA4, 1, 1, 500000), 125000);

    // Three labels stay within 180 mm, so the run is accepted although a full sheet of this form
    // would not fit.
    EXPECT_EQ(RunMisfit(wide, kA4, 1, 1, 3), "");
    EXPECT_EQ(RunMisfit(wide, kA4, 1, 1, 4),
              "Die Etiketten passen nicht auf das Papier: 240 mm breit, Papier 210 mm\n"
              "1 von 4 Etiketten liegt ganz oder teilweise außerhalb des Papiers.");
    // The noun follows the total and the verb follows the labels outside, hence "Etikett" here and
    // "liegen" below.
    EXPECT_EQ(RunMisfit(wide, kA4, 1, 4, 1),
              "Die Etiketten passen nicht auf das Papier: 240 mm breit, Papier 210 mm\n"
              "1 von 1 Etikett liegt ganz oder teilweise außerhalb des Papiers.");
    EXPECT_NE(RunMisfit(wide, kA4, 1, 1, 10).find("\n2 von 10 Etiketten liegen "),
              std::string::npos);
}
