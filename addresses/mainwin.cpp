/*
 * Builds the main window of the address program and ties its menu, keys, search line and filter
 * fields to one AdrListModel. User actions arrive mostly as command ids in Command, which opens
 * the form, writes the selection, exports or starts the label program, and then renews the status
 * line. OpenList switches the same view between the address table and the selection, and
 * showingSelection_ tells which one is shown; marks and editing belong to the address table only.
 * The constructor needs its order: model, widgets, settings, saved sort order, then the list,
 * because each step uses what the one before has set up.
 */
#include "addresses/mainwin.h"

#include "addresses/csvexport.h"
#include "addresses/editform.h"
#include "addresses/resources.h"
#include "addresses/selection.h"
#include "platform/charset.h"
#include "platform/gui/dialog.h"
#include "platform/gui/menu.h"
#include "platform/gui/stddlg.h"
#include "platform/ini.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "wengine/adrtable.h"
#include "wengine/wengine.h"
#include "wengine/zmtools.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

using platform::AnsiToQString;
using platform::MessageBox;
using platform::QStringToAnsi;

namespace {

constexpr const char* kCaption = "KALDO - ZOLAN ADRESSEN";
constexpr const char* kVersion = "1.0";
// Typing in a filter field starts this delay anew with each edit, so a filter runs once the user
// pauses and not for every letter. Enter does not wait for it.
constexpr auto kFilterDelay = std::chrono::milliseconds(300);

// Width of each column in characters, until the user sets his own.
constexpr int kColumnChars[AdrListModel::ColCount] = {3, 8, 20, 14, 20, 20, 7, 16, 10, 14};

QString CountText(qlonglong n) {
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
}

// The message boxes take their text as an ANSI std::string while the labels take a QString, so the
// count comes in both forms: 2500 gives "2.500" in either.
std::string Count(long n) {
    return QStringToAnsi(CountText(n));
}

// "1 Adresse", "2.500 Adressen"
QString AddressesText(qlonglong n) {
    return CountText(n) + (n == 1 ? QStringLiteral(" Adresse") : QStringLiteral(" Adressen"));
}
std::string Addresses(long n) {
    return QStringToAnsi(AddressesText(n));
}

// Shows a box with an OK button.
void Tell(QWidget* owner, const std::string& text, const char* caption, unsigned icon) {
    MessageBox(owner, text.c_str(), caption, platform::MB_OK | icon);
}

// The four codes that mean someone else holds the table share one text that tells the user to
// wait. Any other code gets the engine's own wording.
std::string EngineText(PXCODE code) {
    if (code == PXERR_TABLEBUSY || code == PXERR_TABLELOCKED || code == PXERR_TABLEOPEN ||
        code == PXERR_LOCKTIMEOUT)
        return "Die Tabelle ist gerade in einem anderen Programm geöffnet (etwa beim "
               "Etikettendruck oder Re-Index). Bitte versuchen Sie es später noch einmal.";
    return PXERRMSG(code);
}

// Draws the icon in code, so that no image file is needed: a card with a figure on the left and
// four text lines at y = 10, 14, 18 and 22.
QIcon AdrIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(QColor(250, 245, 225));
    p.drawRect(3, 4, 26, 24);
    p.setBrush(QColor(60, 110, 170));
    p.drawEllipse(7, 9, 7, 7);
    p.drawRect(6, 18, 9, 6);
    p.setPen(QColor(60, 60, 60));
    for (int y = 10; y <= 22; y += 4) p.drawLine(17, y, 26, y);
    return QIcon(pm);
}

// The data directory of the label program, for the comparison with ours.
std::string LabelDataDirectory() {
    char value[platform::kMaxPath] = "";
    platform::GetPrivateProfileString("Zoleti", "Daten", "./", value, sizeof value, IniFileName);
    // An entry that is there but empty counts as "./", which also means that dir.back() below
    // never meets an empty string. The closing slash is added when it is lacking, so "daten"
    // becomes "daten/".
    std::string dir = value[0] ? value : "./";
    if (dir.back() != '/') dir += '/';
    return dir;
}

// Server names have no local path to resolve and are compared as text. Local ones are compared by
// canonical path, so "./" and "./daten/../" are the same directory when daten exists.
// canonicalFilePath returns an empty string for a path that does not exist; then the text decides,
// as two such paths would otherwise seem equal.
bool SameDirectory(const std::string& a, const std::string& b) {
    if (IsServerDirectory(a.c_str()) || IsServerDirectory(b.c_str())) return a == b;
    QString ca = QFileInfo(QString::fromStdString(platform::NativePath(a))).canonicalFilePath();
    QString cb = QFileInfo(QString::fromStdString(platform::NativePath(b))).canonicalFilePath();
    return ca.isEmpty() || cb.isEmpty() ? a == b : ca == cb;
}

class AdrAboutBox : public platform::gui::Dialog {
public:
    explicit AdrAboutBox(QWidget* parent) : Dialog(parent, AdrResources(), "ADRABOUT") {}

protected:
    void SetupWindow() override {
        SetItemText(IDC_ADR_VERSION, std::string("Version : ") + kVersion);
        SetItemText(IDC_ADR_DATA_PATH, ShownPath(DB_Pfad));
    }
};

} // namespace

AdrMainWindow::AdrMainWindow(const std::string& iniFile, const std::string& programDir)
    : programDir_(programDir.empty() ? platform::ProgramDirectory() : programDir) {
    setObjectName(QStringLiteral("ZOLADR"));
    setWindowTitle(AnsiToQString(kCaption));
    setWindowIcon(AdrIcon());
    model_ = new AdrListModel(this);
    BuildWindow();

    UseIniFile(iniFile);
    // A data directory too long for the table paths is reported, never cut.
    settingsOk_ = ReadDataPaths(IniFileName, "Adress", "Daten", kMaxDataDirectory);
    // The window is not on the screen yet, so the box has no owner. With settingsOk_ false no list
    // is opened below and UpdateCommands turns off the selection and label commands, but the
    // window still comes up.
    if (!settingsOk_)
        Tell(nullptr,
             std::string("Der Datenpfad (Abschnitt Adress, Schlüssel Daten) in\n") + IniFileName +
                 "\nist zu lang. Ohne ihn können keine Adressen gezeigt werden.",
             "FEHLER", platform::MB_ICONSTOP);
    else
        WarnNetworkDrive(DB_Pfad, nullptr);

    char order[8] = "";
    platform::GetProfileString(kUserSection, "Sortierung", "1", order, sizeof order);
    // Whatever the settings hold ends up as a valid order: "9" becomes 3, "-2" and "abc" become 0,
    // and without an entry it is 1. This has to come before OpenList, which takes its order from
    // the box. Setting the index in code does not emit activated, so SetOrder is not called on a
    // closed model.
    orderBox_->setCurrentIndex(std::clamp(std::atoi(order), 0, kOrderCount - 1));
    if (settingsOk_ && TheEngine.EngineOK() == 1) OpenList(false);
    // BuildWindow has already set the default widths; saved ones replace them only when the entry
    // is complete.
    RestoreColumns();
    UpdateStatus();
    UpdateCommands();
}

AdrMainWindow::~AdrMainWindow() = default;

void AdrMainWindow::BuildWindow() {
    const platform::gui::MenuResource* menu = AdrResources().FindMenu("ADRMENU");
    setMenuBar(platform::gui::BuildMenuBar(*menu, this, [this](int id) { Command(id); }));
    if (QAction* a = platform::gui::FindMenuItem(menuBar(), CM_NEW))
        a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    if (QAction* a = platform::gui::FindMenuItem(menuBar(), CM_REFRESH))
        a->setShortcut(QKeySequence(Qt::Key_F5));
    if (QAction* a = platform::gui::FindMenuItem(menuBar(), CM_SHOW_SELECTION))
        a->setCheckable(true);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    const int cw = fontMetrics().averageCharWidth();

    auto* top = new QHBoxLayout;
    orderBox_ = new QComboBox(central);
    for (int o = 0; o < kOrderCount; ++o) orderBox_->addItem(AnsiToQString(OrderName(o)));
    search_ = new QLineEdit(central);
    search_->setObjectName(QStringLiteral("search"));
    search_->setPlaceholderText(QStringLiteral("Anfang eintippen, Eingabe: nächster Treffer"));
    search_->setMinimumWidth(cw * 30);
    viewLabel_ = new QLabel(central);
    viewLabel_->setStyleSheet(QStringLiteral("font-weight: bold; color: #a03000"));
    auto* orderLabel = new QLabel(QStringLiteral("So&rtierung:"), central);
    orderLabel->setBuddy(orderBox_);
    auto* searchLabel = new QLabel(QStringLiteral("&Suchen:"), central);
    searchLabel->setBuddy(search_);
    top->addWidget(orderLabel);
    top->addWidget(orderBox_);
    top->addSpacing(cw * 2);
    top->addWidget(searchLabel);
    top->addWidget(search_, 1);
    top->addWidget(viewLabel_);

    auto* filters = new QHBoxLayout;
    // The lambda takes the member pointer by reference and fills it in, so group_, plzFrom_,
    // plzTo_ and text_ are set by the four calls below. It is used only while this method runs;
    // the connections it makes capture just this, and so outlive it. A field of more than 20
    // characters takes the spare width, which here is the text field alone.
    auto field = [&](const char* label, QLineEdit*& edit, int chars, int maxLength) {
        edit = new QLineEdit(central);
        edit->setMaxLength(maxLength);
        edit->setMinimumWidth(cw * (chars + 2));
        auto* l = new QLabel(AnsiToQString(label), central);
        l->setBuddy(edit);
        filters->addWidget(l);
        filters->addWidget(edit, chars > 20 ? 1 : 0);
        // textEdited comes only from the user's typing, not from clear() or setText(). That is why
        // the button that empties the fields has to call ApplyFilter itself.
        connect(edit, &QLineEdit::textEdited, this, [this] { filterTimer_.start(); });
        connect(edit, &QLineEdit::returnPressed, this, &AdrMainWindow::ApplyFilter);
    };
    field("&Gruppe:", group_, 10, 11);
    field("&PLZ von:", plzFrom_, 7, 7);
    field("&bis:", plzTo_, 7, 7);
    field("&Text in Name, Firma, Stadt:", text_, 24, 40);
    group_->setToolTip(QStringLiteral("Gruppe; ein * am Ende: alle Gruppen, die so anfangen"));
    clearFilter_ = new QPushButton(QStringLiteral("Filter &aufheben"), central);
    filters->addWidget(clearFilter_);

    list_ = new QTableView(central);
    list_->setObjectName(QStringLiteral("list"));
    // The model must be set before the modelReset handler is connected at the end of this method.
    // Slots run in the order of their connection, so the view first drops its current index on a
    // reset and the handler then selects the kept row; the other way round the selection would be
    // lost again.
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    // Every row the same height: the view never measures rows it does not show.
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->installEventFilter(this);
    // A large table is counted once its first rows are on the screen, so
    // that the window never waits for the count to show them.
    model_->HoldCount(true);
    // Key presses go to the table itself but paint events to its viewport, so the filter is
    // installed on both. Without this one eventFilter would never see a paint and the held count
    // would not be released.
    list_->viewport()->installEventFilter(this);
    for (int c = 0; c < AdrListModel::ColCount; ++c)
        list_->setColumnWidth(c, cw * kColumnChars[c] + 12);

    layout->addLayout(top);
    layout->addLayout(filters);
    layout->addWidget(list_, 1);
    setCentralWidget(central);

    countLabel_ = new QLabel(this);
    markLabel_ = new QLabel(this);
    hintLabel_ = new QLabel(this);
    statusBar()->addWidget(countLabel_);
    statusBar()->addWidget(markLabel_);
    statusBar()->addWidget(hintLabel_, 1);

    filterTimer_.setSingleShot(true);
    filterTimer_.setInterval(kFilterDelay);
    connect(&filterTimer_, &QTimer::timeout, this, &AdrMainWindow::ApplyFilter);
    connect(clearFilter_, &QPushButton::clicked, this, [this] {
        for (QLineEdit* e : {group_, plzFrom_, plzTo_, text_}) e->clear();
        ApplyFilter();
    });
    connect(orderBox_, &QComboBox::activated, this, [this](int order) {
        // With no list open the choice just stays in the box, and the next OpenList picks it up
        // from there.
        if (!model_->IsOpen()) return;
        PXCODE rc = model_->SetOrder(order);
        if (rc) {
            Tell(this,
                 std::string("Der Index für ") + OrderName(order) +
                     " fehlt oder ist nicht lesbar (" + PXERRMSG(rc) +
                     ").\nzolinx baut die Indizes neu auf.",
                 "FEHLER", platform::MB_ICONSTOP);
            // The model is asked which order it has now, so that the box does not go on naming one
            // the list does not follow.
            orderBox_->setCurrentIndex(model_->Order());
        }
        UpdateStatus();
    });
    connect(search_, &QLineEdit::textEdited, this, [this] { Search(false); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { Search(true); });
    connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        // A double click on the mark column is left out, so that two quick clicks on a check mark
        // do not open the form.
        if (i.column() != AdrListModel::ColMark) Command(CM_EDIT);
    });
    connect(model_, &AdrListModel::StatusChanged, this, &AdrMainWindow::UpdateStatus);
    // The first rows of a growing list become current.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (CurrentRow() < 0) SelectRow(0);
    });
    connect(model_, &AdrListModel::ReadFailed, this, &AdrMainWindow::ShowReadError);
    // The current row stays current when the list is read again.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Row and customer number are taken before the reset, while the row numbers still fit the
        // old list. SelectKey then looks for the number first and falls back on the row, which
        // keeps the place when the address itself is gone.
        keepRow_ = CurrentRow();
        keepKey_ = CurrentKey();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (!keepKey_.empty()) SelectKey(keepKey_);
        keepKey_.clear();
    });
}

// ---- The list -----------------------------------------------------------------

bool AdrMainWindow::OpenList(bool selection) {
    const std::string path = selection ? DB_Selek : DB_Name;
    int exists = 0;
    // Whether it is there cannot be told (a server that does not answer):
    // the open below says why, rather than an offer to make it anew.
    const PXCODE known = PXTblExist(path.c_str(), &exists);
    if (!selection && !exists && known == PXSUCCESS) {
        // A server has no folder that could be missing; it answers for itself.
        if (!IsServerDirectory(DB_Pfad) && !platform::DirectoryExists(DB_Pfad)) {
            Tell(this,
                 std::string("Das Datenverzeichnis ") + DB_Pfad +
                     " gibt es nicht.\n(ZOLAN.INI, Abschnitt Adress, Schlüssel Daten)",
                 "FEHLER", platform::MB_ICONSTOP);
            return false;
        }
        std::string ask = "In " + ShownPath(DB_Pfad) +
                          " gibt es noch keine Adressdatei (ADRESS).\nEine leere anlegen?";
        if (MessageBox(this, ask.c_str(), "FRAGE",
                       platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
            return false;
        // The table object lives only in this block, so it has let go of the file before the model
        // opens the same path below.
        TAdressTable t(path.c_str());
        if (t.GetStatus() != PXSUCCESS) {
            Tell(this, "Die Adressdatei kann nicht angelegt werden:\n" + EngineText(t.GetStatus()),
                 "FEHLER", platform::MB_ICONSTOP);
            return false;
        }
    }
    int order = orderBox_->currentIndex();
    PXCODE rc = model_->Open(path, order, selection ? nullptr : &marks_);
    // The order by customer number is the fallback, and with order already 0 there is none left.
    // The box is set to 0 before the second Open, whose code replaces the first, so the checks
    // below judge the attempt that counts. Since SaveColumns stores the box, the fallback is also
    // what the next start begins with unless the user picks another order.
    if (rc == PXERR_SINDEXNOTFOUND && order != 0) {
        Tell(this,
             std::string("Der Index für ") + OrderName(order) +
                 " fehlt; die Liste ist nach Kundennummer geordnet.\n"
                 "zolinx baut die Indizes neu auf.",
             "ZOLAN - MELDUNG", platform::MB_ICONEXCLAMATION);
        orderBox_->setCurrentIndex(0);
        rc = model_->Open(path, 0, selection ? nullptr : &marks_);
    }
    if (rc == PXERR_TYPEMISMATCH) {
        Tell(this,
             ShownPath(path.c_str()) + " hat nicht den Aufbau der Adressdatei:\n" +
                 model_->LayoutProblem() + "\nAdressdateien im älteren Aufbau wandelt zolkonv um.",
             "FEHLER", platform::MB_ICONSTOP);
    } else if (rc) {
        Tell(this, ShownPath(path.c_str()) + " kann nicht geöffnet werden:\n" + EngineText(rc),
             "FEHLER", platform::MB_ICONSTOP);
    }
    // After a failure the model is closed, also when it had been showing another table before.
    // IsOpen is then the one thing the commands and the status line have to ask, and
    // showingSelection_ falls back to false. A caller that failed to open the selection must open
    // the address table again itself.
    if (rc) model_->Close();
    showingSelection_ = selection && rc == PXSUCCESS;
    viewLabel_->setText(showingSelection_ ? QStringLiteral("Auswahl (ADSELEK)") : QString());
    if (rc == PXSUCCESS && model_->rowCount() > 0 && CurrentRow() < 0) SelectRow(0);
    UpdateCommands();
    UpdateStatus();
    return rc == PXSUCCESS;
}

std::string AdrMainWindow::CurrentKey() const {
    int row = CurrentRow();
    return row >= 0 ? model_->KeyAt(row) : std::string();
}

int AdrMainWindow::CurrentRow() const {
    QModelIndex i = list_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void AdrMainWindow::SelectRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    QModelIndex i = model_->index(row, AdrListModel::ColKdnr);
    list_->setCurrentIndex(i);
    list_->scrollTo(i);
}

void AdrMainWindow::SelectKey(const std::string& kdnr) {
    int row = model_->RowOfKey(kdnr);
    // If the last of 10 rows (row 9) was current and has been deleted, min(9, 8) selects the new
    // last row. In an empty list this gives -1, which SelectRow ignores, as it does any row
    // outside the list.
    if (row < 0 && keepRow_ >= 0) row = std::min(keepRow_, model_->rowCount() - 1);
    SelectRow(row);
}

void AdrMainWindow::RefreshList(const std::string& select) {
    if (!model_->IsOpen()) return;
    model_->Refresh();
    // The reset handlers already keep the current row. A given customer number overrides that, so
    // that an address just written becomes the current one even when its place in the order has
    // changed.
    if (!select.empty()) SelectKey(select);
}

void AdrMainWindow::RefreshIfChanged() {
    // The window also becomes active again when one of this program's own boxes closes. Comparing
    // the table's files first spares a new read, and a new scan, each time that happens.
    if (model_->IsOpen() && model_->TableChanged()) RefreshList();
}

void AdrMainWindow::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // Back from another program: show what it changed.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) RefreshIfChanged();
}

void AdrMainWindow::ApplyFilter() {
    // Enter or the button for clearing may get here while the delay still runs; without the stop
    // the same filter would be applied a second time.
    filterTimer_.stop();
    AdrFilter f;
    f.gruppe = QStringToAnsi(group_->text().trimmed());
    f.plzFrom = QStringToAnsi(plzFrom_->text().trimmed());
    f.plzTo = QStringToAnsi(plzTo_->text().trimmed());
    f.text = QStringToAnsi(text_->text().trimmed());
    // The key has to be read before SetFilter, because afterwards the same row number stands for
    // another address.
    std::string key = CurrentKey();
    model_->SetFilter(f);
    // Under a filter the old row number says nothing about the new list, so the SelectKey below
    // must not fall back on it when the filter hides the address.
    if (!key.empty() && !f.Empty()) keepRow_ = -1;
    SelectKey(key);
    if (CurrentRow() < 0 && model_->rowCount() > 0) SelectRow(0);
    UpdateStatus();
}

void AdrMainWindow::Search(bool next) {
    // Unlike the filter fields the search text is not trimmed: a blank typed at its end is part of
    // the beginning that is looked for. Typing searches from the start of the list with
    // FindPrefix, while Enter goes on from the current row with NextMatch and may wrap round to
    // the first match.
    const std::string text = QStringToAnsi(search_->text());
    if (text.empty() || !model_->IsOpen()) {
        SetHint({});
        return;
    }
    // A filtered list must know all its rows before it can find one.
    bool wait = model_->Filtered() && !model_->ScanDone();
    if (wait) QApplication::setOverrideCursor(Qt::WaitCursor);
    bool wrapped = false;
    int row = next ? model_->NextMatch(text, CurrentRow(), &wrapped) : model_->FindPrefix(text);
    if (wait) QApplication::restoreOverrideCursor();
    if (row < 0) {
        SetHint(QStringLiteral("Kein Treffer für \"%1\".").arg(search_->text()));
        return;
    }
    SelectRow(row);
    SetHint(wrapped ? QStringLiteral("Wieder beim ersten Treffer.") : QString());
}

void AdrMainWindow::SetHint(const QString& text) {
    hintLabel_->setText(text);
}

void AdrMainWindow::UpdateStatus() {
    QString count;
    if (!model_->IsOpen()) {
        count = QStringLiteral("Keine Adressen geöffnet");
    } else if (model_->Filtered()) {
        // TableRows is -1 while the table is being counted, and then only the rows let through so
        // far are shown. Later it reads, for instance, "120 von 2.500 Adressen (Filter läuft: 40
        // %)" at a progress of 0.4. The cast cuts off the fraction, so 0.999 shows 99 and not 100.
        count = model_->TableRows() >= 0
                    ? QStringLiteral("%1 von %2")
                          .arg(CountText(model_->rowCount()), AddressesText(model_->TableRows()))
                    : AddressesText(model_->rowCount());
        if (!model_->ScanDone())
            count += QStringLiteral(" (Filter läuft: %1 %)")
                         .arg(static_cast<int>(model_->ScanProgress() * 100));
    } else if (model_->TableRows() < 0) {
        count = QStringLiteral("Adressen werden gezählt ...");
    } else {
        count = AddressesText(model_->TableRows());
    }
    if (showingSelection_) count = QStringLiteral("Auswahl: ") + count;
    countLabel_->setText(count);
    markLabel_->setText(
        showingSelection_
            ? QString()
            : QStringLiteral("%1 markiert").arg(CountText(qlonglong(marks_.Count()))));
}

void AdrMainWindow::UpdateCommands() {
    QMenuBar* bar = menuBar();
    const bool open = model_->IsOpen();
    // There are three levels: changing and marking need the address table open, refreshing and
    // exporting any open list, and the selection commands only a working engine and valid paths,
    // since they reach ADSELEK by its path.
    const bool edit = open && !showingSelection_;
    for (int id :
         {CM_NEW, CM_EDIT, CM_DELETE, CM_MARK, CM_MARK_ALL, CM_UNMARK_ALL, CM_WRITE_SELECTION})
        platform::gui::EnableMenuItem(bar, id, edit);
    platform::gui::EnableMenuItem(bar, CM_REFRESH, open);
    platform::gui::EnableMenuItem(bar, CM_EXPORT, open);
    const bool tables = settingsOk_ && TheEngine.EngineOK() == 1;
    for (int id : {CM_SHOW_SELECTION, CM_EMPTY_SELECTION, CM_PRINT_LABELS})
        platform::gui::EnableMenuItem(bar, id, tables);
    if (QAction* a = platform::gui::FindMenuItem(bar, CM_SHOW_SELECTION))
        a->setChecked(showingSelection_);
}

void AdrMainWindow::ShowReadError(int code) {
    Tell(this, std::string("Die Adressen können nicht gelesen werden:\n") + EngineText(code),
         "FEHLER", platform::MB_ICONSTOP);
    // A failed commit sticks to the table until its handles are closed: the
    // list opens it anew, and shows what is there now.
    if (IsFailedCommit(code)) OpenList(showingSelection_);
}

bool AdrMainWindow::eventFilter(QObject* watched, QEvent* e) {
    // This runs at every paint of the list, not just the first, and the event is passed on so that
    // the viewport still draws.
    if (watched == list_->viewport() && e->type() == QEvent::Paint) model_->ReleaseCount();
    if (watched == list_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The keypad flag is masked out so that Enter on the keypad works like Return. With Shift,
        // Ctrl or Alt held the key goes on to the table: Ctrl+Space, for example, does not mark.
        if (k->modifiers() & ~(Qt::KeypadModifier)) return QMainWindow::eventFilter(watched, e);
        switch (k->key()) {
        case Qt::Key_Space:
            Command(CM_MARK);
            return true;
        case Qt::Key_Delete:
            Command(CM_DELETE);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Command(CM_EDIT);
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// ---- Settings of the user ------------------------------------------------------

void AdrMainWindow::RestoreColumns() {
    char value[256] = "";
    platform::GetProfileString(kUserSection, "Spalten", "", value, sizeof value);
    std::vector<int> widths;
    for (const char* p = value; *p;) {
        char* end = nullptr;
        long w = std::strtol(p, &end, 10);
        // Parsing stops at the first thing that is no number. "60,80,x" yields two widths, and
        // since that is not one for each column the whole entry is ignored and the defaults stay.
        // Each width is held between 8 and 2000 pixels, so that no column comes back too narrow to
        // find.
        if (end == p) break;
        widths.push_back(static_cast<int>(std::clamp(w, 8L, 2000L)));
        p = *end == ',' ? end + 1 : end;
    }
    if (widths.size() != AdrListModel::ColCount) return;
    for (int c = 0; c < AdrListModel::ColCount; ++c)
        list_->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
}

void AdrMainWindow::SaveColumns() {
    std::string value;
    for (int c = 0; c < AdrListModel::ColCount; ++c) {
        if (c) value += ',';
        value += std::to_string(list_->columnWidth(c));
    }
    platform::WriteProfileString(kUserSection, "Spalten", value.c_str());
    platform::WriteProfileString(kUserSection, "Sortierung",
                                 std::to_string(orderBox_->currentIndex()).c_str());
}

void AdrMainWindow::closeEvent(QCloseEvent* e) {
    // The open form is asked before anything else. When it may not be left, the window stays and
    // no settings are written. The menu's exit command comes this way too, as it calls close().
    if (form_ && !form_->MayLeave()) {
        e->ignore();
        return;
    }
    SaveColumns();
    QMainWindow::closeEvent(e);
}

// ---- Commands -------------------------------------------------------------------

void AdrMainWindow::Command(int id) {
    switch (id) {
    case CM_EXPORT:
        CmExport();
        break;
    case CM_EXIT:
        close();
        break;
    case CM_NEW:
        // The list's keys and the double click call Command directly, past the greyed menu items,
        // so the conditions of UpdateCommands are tested again here.
        if (model_->IsOpen() && !showingSelection_) OpenForm(true);
        break;
    case CM_EDIT:
        if (model_->IsOpen() && !showingSelection_) OpenForm(false);
        break;
    case CM_DELETE:
        if (model_->IsOpen() && !showingSelection_) OpenForm(false, true);
        break;
    case CM_REFRESH:
        CmRefresh();
        break;
    case CM_MARK:
        CmMark();
        break;
    case CM_MARK_ALL:
        if (!showingSelection_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            model_->MarkAllShown();
            QApplication::restoreOverrideCursor();
        }
        break;
    case CM_UNMARK_ALL:
        if (!showingSelection_) model_->ClearMarks();
        break;
    case CM_WRITE_SELECTION:
        CmWriteSelection();
        break;
    case CM_SHOW_SELECTION:
        CmShowSelection();
        break;
    case CM_EMPTY_SELECTION:
        CmEmptySelection();
        break;
    case CM_PRINT_LABELS:
        CmPrintLabels();
        break;
    case CM_ABOUT:
        CmAbout();
        break;
    default:
        break;
    }
    UpdateStatus();
}

void AdrMainWindow::CmRefresh() {
    if (!model_->IsOpen() && settingsOk_ && TheEngine.EngineOK() == 1) {
        OpenList(showingSelection_);
        return;
    }
    RefreshList();
}

void AdrMainWindow::CmMark() {
    int row = CurrentRow();
    if (row < 0 || showingSelection_) return;
    model_->SetMarked(row, !model_->IsMarked(row));
    // On to the next row, so that Space marks one address after the other.
    if (row + 1 < model_->rowCount()) SelectRow(row + 1);
}

void AdrMainWindow::OpenForm(bool fresh, bool thenDelete) {
    // There is one form at a time; a further request, even for another address, only brings the
    // open one to the front.
    if (form_) {
        form_->raise();
        form_->activateWindow();
        return;
    }
    std::string key = fresh ? std::string() : CurrentKey();
    if (!fresh && key.empty()) return;
    auto* form = new AdrForm(this, model_->Path(), model_->Widths());
    form->setAttribute(Qt::WA_DeleteOnClose);
    // While a read of the list's handles is still running, every handle in this program sees the
    // table as it was when that read began. Ending those reads first lets the form load the record
    // as it is now.
    form->SetBeforeRead([this] { model_->EndReads(); });
    connect(form, &AdrForm::Written, this,
            [this](const QString& kdnr) { RefreshList(QStringToAnsi(kdnr)); });
    connect(form, &AdrForm::Deleted, this, [this](const QString& kdnr) {
        // The mark goes with the address; otherwise the count would include it and the next
        // writing of the selection would report it as no longer there.
        marks_.Set(PackKey(QStringToAnsi(kdnr)), false);
        RefreshList();
    });
    // StartNew is called for its effect alone, and the comma gives the condition its true; only
    // Load can fail.
    if (fresh ? (form->StartNew(), true) : form->Load(key)) {
        form_ = form;
        form->open();
        // The form is already shown when Delete runs on it. If Delete returns false, reject ends
        // the form, because the user asked for a deletion and not for editing.
        if (thenDelete && !form->Delete()) form->reject();
        return;
    }
    // This form was never shown, so it gets no close that would delete it, and form_ was not set
    // to it.
    delete form;
    // The address is gone: the list shows what is there now.
    RefreshList();
}

void AdrMainWindow::CmWriteSelection() {
    if (showingSelection_ || !model_->IsOpen()) return;
    if (marks_.Count() == 0) {
        Tell(this, "Es sind keine Adressen markiert.", "ZOLAN - MELDUNG",
             platform::MB_ICONINFORMATION);
        return;
    }
    WriteSelectionNow();
}

bool AdrMainWindow::WriteSelectionNow() {
    PXCODE err = 0;
    const long before = CountRows(DB_Selek, &err);
    bool replace = true;
    // An empty selection, or none at all (a negative count), needs no question and is simply
    // written as a replacement.
    if (before > 0) {
        std::string ask = "Die Auswahl (ADSELEK) enthält schon " + Addresses(before) +
                          ".\n\nJa: durch die " + Count(static_cast<long>(marks_.Count())) +
                          " markierten ersetzen\nNein: die markierten hinzufügen\n"
                          "Abbrechen: nichts schreiben";
        int answer = MessageBox(this, ask.c_str(), "FRAGE",
                                platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
        // Anything but Yes or No counts as cancel and returns false, which also stops
        // CmPrintLabels before it starts the label program.
        if (answer != platform::IDYES && answer != platform::IDNO) return false;
        replace = answer == platform::IDYES;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SelectionResult r = WriteSelection(DB_Name, DB_Selek, marks_.Keys(), replace);
    QApplication::restoreOverrideCursor();
    std::string text;
    if (r.code) {
        text = "Die Auswahl kann nicht geschrieben werden:\n" +
               (r.code == PXERR_TYPEMISMATCH
                    ? std::string("ADSELEK hat nicht den Aufbau der Adressdatei.")
                    : EngineText(r.code));
        // Three outcomes are told apart: the old selection is gone and the new one stands under
        // another name; a replacement failed and the old one is untouched; or adding failed, where
        // neither sentence fits and only the total, if known, says what the table holds.
        if (!r.oldKept)
            text += std::string("\nDie neue Auswahl steht unter dem Namen ") + kNewSelection +
                    " im Datenverzeichnis.";
        else if (replace)
            text += "\nDie bisherige Auswahl ist unverändert.";
        if (r.total >= 0) text += "\nSie enthält jetzt " + Addresses(r.total) + ".";
    } else if (replace) {
        text = Addresses(r.written) + " stehen jetzt in der Auswahl.";
    } else {
        // written includes the addresses that were in the selection before. With 50 written and 12
        // updated the text says 38 added and 12 already there.
        text = Addresses(r.written - r.updated) + " hinzugefügt";
        if (r.updated) text += std::string(", ") + Count(r.updated) + " waren schon in der Auswahl";
        text += ".\nDie Auswahl enthält jetzt " + Addresses(r.total) + ".";
    }
    if (r.missing)
        text += std::string("\n") + Count(r.missing) +
                " markierte Adressen gibt es nicht mehr (von einem anderen Programm gelöscht).";
    Tell(this, text, r.code ? "FEHLER" : "ZOLAN - MELDUNG",
         r.code ? platform::MB_ICONSTOP : platform::MB_ICONINFORMATION);
    return r.code == PXSUCCESS;
}

void AdrMainWindow::CmShowSelection() {
    if (showingSelection_) {
        OpenList(false);
        return;
    }
    if (CountRows(DB_Selek) < 0) {
        Tell(this, "Es gibt noch keine Auswahl (ADSELEK).", "ZOLAN - MELDUNG",
             platform::MB_ICONINFORMATION);
        // Nothing was opened, but the click has already toggled the menu item, so its check has to
        // be set back.
        UpdateCommands();
        return;
    }
    // The failed attempt has closed the model, so the address table is opened again and the window
    // is not left without a list.
    if (!OpenList(true)) OpenList(false);
}

void AdrMainWindow::CmEmptySelection() {
    const long rows = CountRows(DB_Selek);
    if (rows < 0) {
        Tell(this, "Es gibt noch keine Auswahl (ADSELEK).", "ZOLAN - MELDUNG",
             platform::MB_ICONINFORMATION);
        return;
    }
    std::string ask = "Die Auswahl (ADSELEK) mit " + Addresses(rows) + " leeren?";
    if (MessageBox(this, ask.c_str(), "FRAGE", platform::MB_YESNO | platform::MB_ICONQUESTION) !=
        platform::IDYES)
        return;
    // The list lets go of the table while it is made anew.
    const bool shown = showingSelection_;
    if (shown) model_->Close();
    PXCODE rc = EmptySelection(DB_Selek);
    // The list is opened again even when emptying failed, and before the message, so that the
    // window behind the box shows what the table holds now.
    if (shown) OpenList(true);
    if (rc)
        Tell(this, "Die Auswahl kann nicht geleert werden:\n" + EngineText(rc), "FEHLER",
             platform::MB_ICONSTOP);
    else
        SetHint(QStringLiteral("Die Auswahl ist leer."));
}

void AdrMainWindow::CmPrintLabels() {
    // Yes goes on only if the writing succeeded, No prints what ADSELEK already holds, and any
    // other answer ends the command. While the selection itself is shown the question is left out.
    if (!showingSelection_ && marks_.Count() > 0) {
        std::string ask = "Die " + Count(static_cast<long>(marks_.Count())) +
                          " markierten Adressen vorher in die Auswahl schreiben?";
        int answer = MessageBox(this, ask.c_str(), "FRAGE",
                                platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
        if (answer == platform::IDYES) {
            if (!WriteSelectionNow()) return;
        } else if (answer != platform::IDNO) {
            return;
        }
    }
    const std::string theirs = LabelDataDirectory();
    // The label program takes its data directory from its own section of the INI file. If that
    // differs from ours it would print another selection than the one written here, so the user is
    // asked first.
    if (!SameDirectory(theirs, DB_Pfad)) {
        std::string ask = "Das Etikettenprogramm druckt aus " + ShownPath(theirs.c_str()) +
                          " (ZOLAN.INI, Abschnitt Zoleti, Schlüssel Daten),\ndie Auswahl steht "
                          "aber in " +
                          ShownPath(DB_Pfad) + ".\nTrotzdem starten?";
        if (MessageBox(this, ask.c_str(), "ACHTUNG",
                       platform::MB_YESNO | platform::MB_ICONEXCLAMATION) != platform::IDYES)
            return;
    }
    std::string why;
    if (!StartProgram(programDir_, "zoleti", &why)) {
        Tell(this, why, "FEHLER", platform::MB_ICONSTOP);
        return;
    }
    SetHint(QStringLiteral("Das Etikettenprogramm ist gestartet."));
}

void AdrMainWindow::CmExport() {
    if (!model_->IsOpen()) return;
    auto file = platform::GetSaveFileName(this, showingSelection_ ? "auswahl.csv" : "adressen.csv",
                                          "CSV-Dateien (*.csv)", "Adressen exportieren");
    if (!file) return;
    std::string path = *file;
    // The search for a dot begins at the file name, so one in a directory does not count:
    // "/daten.alt/liste" becomes "/daten.alt/liste.csv", while "liste.txt" stays as it is.
    if (path.find('.', platform::FileNamePos(path)) == std::string::npos) path += ".csv";
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The export is given the table's path, index and filter and not the model's rows. The file
    // therefore follows the order and filter of the list, and marks play no part in it.
    CsvResult r = ExportCsv(path, model_->Path(), OrderIndexId(model_->Order()), model_->Filter());
    QApplication::restoreOverrideCursor();
    if (!r.ok) {
        Tell(this, r.error, "FEHLER", platform::MB_ICONSTOP);
        return;
    }
    Tell(this, Addresses(r.rows) + " nach " + path + " geschrieben.", "ZOLAN - MELDUNG",
         platform::MB_ICONINFORMATION);
}

void AdrMainWindow::CmAbout() {
    AdrAboutBox box(this);
    box.Execute();
}

// ---- The program -----------------------------------------------------------------

int ZoladrMain(int argc, char** argv) {
    // This comes before QApplication because Qt ends the process itself when it cannot reach a
    // window system, and the program could then no longer return its own exit code.
    if (!platform::CheckWindowSystem("zoladr")) return 1;
    QApplication app(argc, argv);
    // On Unix QApplication takes over the C locale of the environment, so a decimal point set
    // before it was constructed would be lost again.
    platform::UseDecimalPoint();
    if (!platform::CheckProgramDirectory("zoladr")) return 1;
    AdrMainWindow window;
    window.resize(1000, 640);
    window.show();
    // The constructor only skips opening the list when the engine is not ready; the report waits
    // until the window is shown.
    ReportEngineFailure();
    return QApplication::exec();
}
