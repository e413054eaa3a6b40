// Checks before labels are printed: whether the labels of a form lie on the
// paper of the printer in use, and whether the address texts of a print run
// fit their labels in the chosen font, measured as the print breaks them.
#pragma once

#include "labels/etiform.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Printer;
struct TPrintRequest;

// The paper of a printer, in millimetres: its size and where the printable
// area, from which the form's margins count, begins on it.
struct Paper {
    double width = 0;
    double height = 0;
    double offsetX = 0;
    double offsetY = 0;
};

// The paper of a usable printer; none when the printer cannot be used.
std::optional<Paper> PaperOf(const Printer& printer);

// Why the labels of a whole sheet do not fit the paper, one line for the
// width and one for the height ("Die Etiketten passen nicht auf das Papier:
// ... mm breit, Papier ... mm"); empty when they fit.
std::string SheetMisfit(const TEtiForm& form, const Paper& paper);

// How many of `labels` labels printed from startRow and startColumn (from 1)
// of the first sheet on, as the print loop places them, lie wholly or partly
// off the paper.
long LabelsOffPaper(const TEtiForm& form, const Paper& paper, int startRow, int startColumn,
                    long labels);

// The sheet misfit with how many of the run's labels lie off the paper, for
// a run of `labels` labels; empty when all of them lie on it.
std::string RunMisfit(const TEtiForm& form, const Paper& paper, int startRow, int startColumn,
                      long labels);

// Called now and then during a long pass with the labels done of all of
// them; false stops the pass.
using Progress = std::function<bool(long done, long total)>;

// The labels of a print run whose text would be cut off.
struct TextCheck {
    long labels = 0;                // labels measured
    long cut = 0;                   // of them, labels whose text does not fit
    std::vector<std::string> named; // the first few of those, by record and name
    bool stopped = false;           // the progress stopped the check
};
inline constexpr std::size_t kNamedLabels = 5;

// Measures the text of every label of the run as the print loop will draw
// it, with the printer's font and mapping as they are set now. A record that
// cannot be reached ends the check quietly: the print run reports it.
TextCheck CheckLabelTexts(Printer& printer, const TPrintRequest& request, const TEtiForm& form,
                          const Progress& progress = {});

// "Bei 3 von 30 Etiketten passt der Text nicht ..." with the named labels;
// empty when every text fits.
std::string TextMisfit(const TextCheck& check);

// "1 Etikett", "2 Etiketten".
std::string LabelCount(long n);
