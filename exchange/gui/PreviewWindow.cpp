/*
 * Shows a contact report on screen, prints it and edits its template. Choosing an entry in the
 * list reads and parses that template into loaded_, sets up printer_ for its page and asks the
 * preview widget to repaint, which comes back through Paint and PrintReport. Source feeds the
 * contacts to the preview, to printing and to the designer; all three walk the one cursor kept in
 * the main window, so each walk has to start with First. The designer reparses its text after a
 * pause in typing, and a saved template is put back into the list and selected, which loads it.
 */
#include "exchange/gui/PreviewWindow.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/Language.h"
#include "core/TextCodec.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "core/gui/PlainText.h"
#include "exchange/RecentTemplates.h"
#include "exchange/gui/ReportEngine.h"
#include "exchange/gui/TemplateEditor.h"

#include <QFile>
#include <QHBoxLayout>
#include <QToolButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace vl {

// Fifteen significant digits hide the noise of binary fractions: 110.00000000000001 gives "110%".
// QString::number writes a point whatever the locale, so the separator is swapped afterwards, and
// 33.3 becomes "33,3%" where the locale uses a comma.
QString ZoomText(double percent) {
    QString text = QString::number(percent, 'g', 15);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(".")) text.replace(QLatin1Char('.'), point);
    return text + QLatin1Char('%');
}

namespace {

// Turns window text into the Windows-1252 bytes the report variables work with. Each UTF-16 unit
// is converted on its own, and one without a counterpart becomes "?", so the result has as many
// bytes as the text has units.
std::string TextOf(const QString& text) {
    std::string bytes;
    for (QChar c : text) {
        const auto b = UnicodeToWin1252(c.unicode());
        bytes += b ? static_cast<char>(*b) : '?';
    }
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// Preview

TFPreview::TFPreview(TMainFrame& main) : QDialog(&main), main_(main), printer_(QPrinter::HighResolution) {
    setObjectName("FPreview");
    setWindowTitle(QStringLiteral("Preview"));
    resize(800, 600);
    // PrintClick goes on only when this returns true. Callers may put in another function after
    // construction to choose or set up the printer without a dialog.
    ChoosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TBToolbar1 = new QToolBar(this);
    // The object names set here and below are the handles by which the language file finds the
    // controls, so renaming one cuts it off from its translation.
    TBToolbar1->setObjectName("TBToolbar1");
    TBToolbar1->setIconSize({24, 24});
    TBToolbar1->setFloatable(false);
    layout->addWidget(TBToolbar1);

    Build = MakeAction("Build", QStringLiteral("Open designer"), QStyle::SP_FileDialogContentsView, &TFPreview::BuildClick);
    Print = MakeAction("Print", QStringLiteral("Print"), QStyle::SP_DialogSaveButton, &TFPreview::PrintClick);
    Print->setText(QStringLiteral("Print"));
    FPage = MakeAction("FPage", QStringLiteral("First page"), QStyle::SP_MediaSkipBackward, &TFPreview::FPageClick);
    PPage = MakeAction("PPage", QStringLiteral("Previous page"), QStyle::SP_MediaSeekBackward, &TFPreview::PPageClick);
    NPage = MakeAction("NPage", QStringLiteral("Next page"), QStyle::SP_MediaSeekForward, &TFPreview::NPageClick);
    LPage = MakeAction("LPage", QStringLiteral("Last page"), QStyle::SP_MediaSkipForward, &TFPreview::LPageClick);
    OnePage = MakeAction("OnePage", QStringLiteral("Full page"), QStyle::SP_TitleBarMaxButton, &TFPreview::FitPageClick);
    TwoPage = MakeAction("TwoPage", QStringLiteral("Two pages"), QStyle::SP_FileDialogListView, &TFPreview::TwoPageClick);
    FitPage = MakeAction("FitPage", QStringLiteral("Fit page width"), QStyle::SP_TitleBarNormalButton,
                         &TFPreview::OnePageClick);
    ZoomOut = MakeAction("ZoomOut", QStringLiteral("Zoom out"), QStyle::SP_ArrowDown, &TFPreview::ZoomOutClick);
    ZoomIn = MakeAction("ZoomIn", QStringLiteral("Zoom in"), QStyle::SP_ArrowUp, &TFPreview::ZoomInClick);
    Exit = MakeAction("Exit", QStringLiteral("Exit"), QStyle::SP_DialogCloseButton, &TFPreview::ExitClick);
    Edit = new QLineEdit(TBToolbar1);
    Edit->setObjectName("Edit");
    Edit->setReadOnly(true);
    Edit->setMaximumWidth(80);
    TBToolbar1->addAction(Build);
    TBToolbar1->addSeparator();
    TBToolbar1->addAction(Print);
    // The tool bar creates the button in addAction, so its style can be set only after that call.
    if (auto* b = qobject_cast<QToolButton*>(TBToolbar1->widgetForAction(Print)))
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    TBToolbar1->addSeparator();
    for (QAction* a : {FPage, PPage, NPage, LPage}) TBToolbar1->addAction(a);
    TBToolbar1->addSeparator();
    for (QAction* a : {OnePage, TwoPage, FitPage}) TBToolbar1->addAction(a);
    TBToolbar1->addSeparator();
    TBToolbar1->addAction(ZoomOut);
    TBToolbar1->addWidget(Edit);
    TBToolbar1->addAction(ZoomIn);
    TBToolbar1->addSeparator();
    TBToolbar1->addAction(Exit);

    auto* splitter = new QSplitter(this);
    ListView1 = new QTreeWidget(splitter);
    ListView1->setObjectName("ListView1");
    ListView1->setHeaderLabels({QStringLiteral("Choose a template")});
    ListView1->setRootIsDecorated(false);
    ListView1->header()->setSectionsClickable(false);
    ListView1->setMinimumWidth(185);
    ListView1->setMaximumWidth(300);
    // The widget works on printer_ itself rather than on a copy. A page format set there by
    // SetupReportPrinter is therefore used at the next updatePreview.
    frPreview1 = new QPrintPreviewWidget(&printer_, splitter);
    frPreview1->setObjectName("frPreview1");
    splitter->addWidget(ListView1);
    splitter->addWidget(frPreview1);
    // Extra width goes to the preview at index 1; the list keeps its own size.
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    // The context menu: its items carry the names the language file gives them.
    TBPopupMenu1 = new QMenu(this);
    TBPopupMenu1->setObjectName("TBPopupMenu1");
    struct PopUp {
        const char* Name;
        const char* Caption;
        void (TFPreview::*Handler)();
    };
    const PopUp items[] = {{"PUOnePage", "Full page", &TFPreview::FitPageClick},
                           {"PUTwoPage", "Fit to page width", &TFPreview::OnePageClick},
                           {"PUFitPage", "Two page", &TFPreview::TwoPageClick},
                           {nullptr, nullptr, nullptr},
                           {"PUFirstPage", "Fist Page", &TFPreview::FPageClick},
                           {"PUPreviousPage", "Previous page", &TFPreview::PPageClick},
                           {"PUNextPage", "Next page", &TFPreview::NPageClick},
                           {"PULastPage", "Last page", &TFPreview::LPageClick},
                           {nullptr, nullptr, nullptr},
                           {"PUZoomOut", "Zoom in", &TFPreview::ZoomInClick},
                           {"PUZoomIn", "Zoom out", &TFPreview::ZoomOutClick}};
    for (const PopUp& p : items) {
        // An entry without a name stands for a separator.
        if (!p.Name) {
            TBPopupMenu1->addSeparator();
            continue;
        }
        QAction* a = TBPopupMenu1->addAction(QString::fromLatin1(p.Caption));
        a->setObjectName(p.Name);
        // The dialog takes over the action from the menu that created it. Adding it once more does
        // not list it twice, because Qt first takes an action it already holds out of the list.
        a->setParent(this);
        TBPopupMenu1->addAction(a);
        // The handler is copied because p refers to a local array that is gone by the time the
        // item is clicked.
        const auto handler = p.Handler;
        // Handlers may throw, as PrintClick does when printing fails, and an exception must not
        // travel through Qt's signal delivery. That is why each call goes through RunGuarded.
        connect(a, &QAction::triggered, this, [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); });
    }
    frPreview1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frPreview1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { TBPopupMenu1->exec(frPreview1->mapToGlobal(at)); });
    connect(frPreview1, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { Paint(p); });
    // Clearing the list can report a null current item. It is ignored, so loaded_ and the report
    // on screen stay until another template is chosen.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) RunGuarded(this, [this] { ListView1SelectItem(); });
    });
    // Nothing is loaded yet, so this leaves only Build and Exit usable on the tool bar. It has to
    // come after the menu is filled, since it walks the menu's actions too.
    UpdateCommands();
}

TFPreview::~TFPreview() = default;

// Makes a tool bar action whose click runs the given member function. The icon is passed as an int
// so that the header can do without QStyle; it is cast back here.
QAction* TFPreview::MakeAction(const char* name, const QString& hint, int icon, void (TFPreview::*handler)()) {
    // The button's text follows the action's, so a language file reaches both.
    auto* a = new QAction(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)), hint, this);
    a->setObjectName(name);
    a->setToolTip(hint);
    connect(a, &QAction::triggered, this, [this, handler] { RunGuarded(this, [this, handler] { (this->*handler)(); }); });
    return a;
}

void TFPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events also come when a hidden or minimised window returns. The list is filled on the
    // first one only, so the user's choice is kept later.
    if (!shown_) {
        shown_ = true;
        RunGuarded(this, [this] { FormShow(); });
    }
}

void TFPreview::FormShow() {
    Edit->setText(QStringLiteral("100 %"));
    // There is no template to look for, so FillList falls back on the first in the list.
    FillList({});
}

// Fills the list anew and selects the template called select, or the first one if none has that
// name. With A, B, C and select "B", chosen goes to A, then to B, and C leaves it alone. With no
// templates nothing is selected and the loaded report stays.
void TFPreview::FillList(const std::string& select) {
    ListView1->clear();
    QTreeWidgetItem* chosen = nullptr;
    for (const ReportTemplateFile& f : ListReportTemplates()) {
        auto* item = new QTreeWidgetItem(ListView1, {QFile::decodeName(QByteArray::fromStdString(f.Name))});
        // The full path travels with the item. ListView1SelectItem turns it back into file name
        // bytes with encodeName, the reverse of decodeName.
        item->setData(0, Qt::UserRole, QFile::decodeName(QByteArray::fromStdString(f.Path)));
        if (!chosen || f.Name == select) chosen = item;
    }
    if (chosen) {
        // Selecting the item fires currentItemChanged, and that is what loads the template;
        // FillList does not load it itself.
        ListView1->setCurrentItem(chosen);
        ListView1->setFocus();
    }
}

// Loads the template of the current item. Reading and parsing come first and may throw; loaded_,
// loadedPath_ and the printer change only once both have worked, so they always belong to the same
// template.
void TFPreview::ListView1SelectItem() {
    QTreeWidgetItem* item = ListView1->currentItem();
    if (!item) return;
    const std::string path = QFile::encodeName(item->data(0, Qt::UserRole).toString()).toStdString();
    const auto text = TryReadWholeFile(path);
    if (!text) throw EFOpenError(path);
    // A template that does not read leaves the report shown before.
    auto parsed = std::make_unique<ReportTemplate>(ParseReportTemplate(*text));
    loaded_ = std::move(parsed);
    loadedPath_ = path;
    // The page format must be set before updatePreview, because the repaint lays the report out on
    // printer_ as it finds it.
    SetupReportPrinter(*loaded_, printer_);
    UpdateCommands();
    frPreview1->updatePreview();
}

// Builds the record source for a report over the export selection. Each lambda holds its own copy
// of walk, but the copies point at the same selection, count and cursor in the main window, so a
// step made by Next is seen by Eof and Value. The source must not outlive the main window, whose
// book it refers to.
ReportSource TFPreview::Source() {
    ReportWalk walk{&main_.ExportSelection, &main_.ExportSelectionCount, &main_.ExportSelectionCursor};
    ReportSource s;
    s.First = [walk]() mutable { walk.First(); };
    s.Eof = [walk] { return walk.Eof(); };
    s.Next = [walk]() mutable { walk.Next(); };
    s.Count = main_.ExportSelectionCount;
    const TPhoneBook& book = main_.Book();
    // The birthday caption is taken from the main window's label, so the report uses the wording
    // shown there; the English text serves when the label is not found.
    std::string birthday = "Birthday:";
    if (auto* label = main_.findChild<QLabel*>("Label14")) birthday = TextOf(label->text());
    s.Value = [walk, &book, birthday](const std::string& name) -> std::optional<std::string> {
        const int32_t index = walk.Current();
        // The contact's own values are tried first. A name they do not know, or an index that is
        // no valid contact, falls through to the label texts.
        if (book.ValidContact(index))
            if (auto v = ReportValueVariable(name, book.Contacts[static_cast<size_t>(index)])) return v;
        return ReportLabelVariable(name, Texts(), birthday);
    };
    return s;
}

void TFPreview::Paint(QPrinter* printer) {
    // The widget may ask for a paint before any template has been loaded; the page then stays
    // blank.
    if (!loaded_) return;
    // PrintReport takes the source by non-const reference, so it needs a named object. A new one
    // is made for each paint, and the captions are read afresh with it.
    ReportSource source = Source();
    PrintReport(*loaded_, source, *printer);
}

// Must be called whenever loaded_ may have gone from empty to set. Exit is left out of the list on
// purpose of staying usable without a template.
void TFPreview::UpdateCommands() {
    const bool on = loaded_ != nullptr;
    for (QAction* a : {Build, Print, FPage, PPage, NPage, LPage, OnePage, TwoPage, FitPage, ZoomOut, ZoomIn})
        a->setEnabled(on);
    for (QAction* a : TBPopupMenu1->actions()) a->setEnabled(on);
    // The designer also makes a first template.
    Build->setEnabled(true);
}

// The widget counts in factors and the window in percent: a factor of 1.5 is 150.
double TFPreview::Zoom() const { return frPreview1->zoomFactor() * 100; }
int TFPreview::CurrentPage() const { return frPreview1->currentPage(); }
int TFPreview::PageCount() const { return frPreview1->pageCount(); }

void TFPreview::ShowZoom() { Edit->setText(ZoomText(Zoom())); }

void TFPreview::FPageClick() { frPreview1->setCurrentPage(1); }
void TFPreview::PPageClick() {
    // Pages count from 1, so on page 1 there is nothing before and the click does nothing.
    // NPageClick stops at PageCount in the same way.
    if (CurrentPage() > 1) frPreview1->setCurrentPage(CurrentPage() - 1);
}
void TFPreview::NPageClick() {
    if (CurrentPage() < PageCount()) frPreview1->setCurrentPage(CurrentPage() + 1);
}
void TFPreview::LPageClick() { frPreview1->setCurrentPage(PageCount()); }

void TFPreview::OnePageClick() {
    // The view mode is set before fitting, so that the fit is worked out for a single page.
    // ShowZoom comes last because fitting changes the factor it reads.
    frPreview1->setViewMode(QPrintPreviewWidget::SinglePageView);
    frPreview1->fitInView();
    ShowZoom();
}

void TFPreview::TwoPageClick() {
    frPreview1->setViewMode(QPrintPreviewWidget::FacingPagesView);
    ShowZoom();
}

void TFPreview::FitPageClick() {
    frPreview1->fitToWidth();
    frPreview1->setZoomFactor(1.0);
    ShowZoom();
}

void TFPreview::ZoomOutClick() {
    // Never below the least zoom (the view would turn over past nothing).
    frPreview1->setZoomFactor(std::max(kMinZoom, std::round((Zoom() - 10) * 1e9) / 1e9) / 100);
    ShowZoom();
}

void TFPreview::ZoomInClick() {
    // Same rounding as in ZoomOutClick, but with no upper limit set here.
    frPreview1->setZoomFactor(std::round((Zoom() + 10) * 1e9) / 1e9 / 100);
    ShowZoom();
}

// Prints the loaded template on a printer object of its own, so what the user picks in the print
// dialog leaves the preview's printer_ alone. The page format is set before the dialog opens, and
// a cancelled dialog ends the command without a message.
void TFPreview::PrintClick() {
    if (!loaded_) return;
    QPrinter printer(QPrinter::HighResolution);
    SetupReportPrinter(*loaded_, printer);
    printer.setDocName(QStringLiteral("Contacts"));
    if (!ChoosePrinter(printer)) return;
    WaitCursor wait;
    ReportSource source = Source();
    // A laid out report has at least one page, so zero can only mean that painting on the printer
    // did not start.
    if (PrintReport(*loaded_, source, printer) == 0) throw Exception("The report could not be printed.");
}

// Opens the designer on the loaded template or, with none loaded, on a small sample report. The
// text is read from disk again because loaded_ holds only the parsed form; if that read fails, the
// sample text appears under the loaded template's name.
void TFPreview::BuildClick() {
    std::string name = "New report";
    std::string text = std::string(kReportTemplateHeader) +
                       "\r\n[Page]\r\nSize=A4\r\n[Detail]\r\nHeight=6\r\nText=0,0,180,6 | [Name] [Surname]\r\n";
    if (loaded_) {
        name = std::filesystem::path(loadedPath_).stem().string();
        if (auto current = TryReadWholeFile(loadedPath_)) text = *current;
    }
    TFReportDesigner designer(this, name, text, [this] { return Source(); });
    ApplyLanguage(&designer, main_.Config().Language, "reportdesigner");
    main_.RunDialog(designer);
    // What the designer saved shows at once.
    const std::string saved = designer.SavedPath();
    // SavedPath stays empty until a save succeeds. After one, the list is read again and the saved
    // template selected by its file name without extension, which also loads its new text.
    if (!saved.empty()) FillList(std::filesystem::path(saved).stem().string());
    else if (loaded_) {
        frPreview1->updatePreview();
    }
}

// ---------------------------------------------------------------------------
// Designer

TFReportDesigner::TFReportDesigner(QWidget* parent, const std::string& name, const std::string& text,
                                   std::function<ReportSource()> source)
    : QDialog(parent), source_(std::move(source)), printer_(QPrinter::HighResolution) {
    setObjectName("FReportDesigner");
    setWindowTitle(QStringLiteral("Report designer"));
    resize(1000, 650);
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(this);
    Editor = new TemplateEditor(splitter);
    Editor->setObjectName("Editor");
    Editor->SetLines(SplitTemplateLines(text));
    // Filling the editor must not count as an edit, or MayClose would ask about a template nobody
    // has touched.
    Editor->document()->setModified(false);
    Preview = new QPrintPreviewWidget(&printer_, splitter);
    Preview->setObjectName("Preview");
    splitter->addWidget(Editor);
    splitter->addWidget(Preview);
    layout->addWidget(splitter, 1);
    Problem = new QLabel(this);
    Problem->setObjectName("Problem");
    Problem->setWordWrap(true);
    layout->addWidget(Problem);
    auto* bottom = new QHBoxLayout;
    auto* nameLabel = new QLabel(QStringLiteral("Name:"), this);
    nameLabel->setObjectName("LName");
    bottom->addWidget(nameLabel);
    Name = new QLineEdit(Win1252ToQString(name), this);
    Name->setObjectName("Name");
    bottom->addWidget(Name, 1);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName("Save");
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName("Close");
    bottom->addWidget(save);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Each change restarts the 400 ms, so Rebuild runs once typing pauses and not at every key.
    // The signal is connected after SetLines, so the first fill does not start the timer.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(400);
    connect(timer, &QTimer::timeout, this, [this] { Rebuild(); });
    connect(Editor, &QPlainTextEdit::textChanged, timer, qOverload<>(&QTimer::start));
    connect(Preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) {
        // template_ is empty until some text has parsed; until then there is nothing to draw.
        if (!template_) return;
        ReportSource s = source_();
        PrintReport(*template_, s, *p);
    });
    connect(save, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { Save(); }); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    OnAskBeforeClosing = [this](const QString& question) {
        return int(PlainMessageBox(this, QMessageBox::Question, windowTitle(), question,
                                   QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                   QMessageBox::Cancel));
    };
    // Comes last because it uses the editor, the problem line and the preview made above.
    Rebuild();
}

TFReportDesigner::~TFReportDesigner() = default;

// Parses the editor's text and redraws the preview. If parsing throws, template_ is not assigned,
// so the last good report stays in view while Problem tells what is wrong. The exception is caught
// here because the timer calls this without RunGuarded.
void TFReportDesigner::Rebuild() {
    try {
        std::string text;
        for (const std::string& line : Editor->Lines()) text += line + "\r\n";
        template_ = std::make_unique<ReportTemplate>(ParseReportTemplate(text));
        Problem->clear();
        SetupReportPrinter(*template_, printer_);
        Preview->updatePreview();
    } catch (const std::exception& e) {
        Problem->setText(ExceptionText(e.what()));
    }
}

std::string TFReportDesigner::Save() {
    const QString name = Name->text().trimmed();
    // The name becomes part of a path: a "/" would lead into another folder, and a leading "."
    // would make a hidden file or, as "..", point at the parent.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        throw Exception("Give the template a name without \"/\".");
    std::string text;
    for (const std::string& line : Editor->Lines()) text += line + "\r\n";
    const std::string folder = UserTemplateFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + "/" + QFile::encodeName(name).toStdString() + kReportTemplateExtension;
    // The text is written without being parsed first, so a half finished template can be saved;
    // the Rebuild below then shows its error.
    WriteFileAtomically(path, text);
    // Set only after the write. If that throws, the document still counts as modified and
    // SavedPath keeps its former value, so closing asks again.
    saved_ = path;
    Editor->document()->setModified(false);
    Rebuild();
    return path;
}

// Qt keeps this flag with the undo history, so undoing back to the last saved state clears it too.
bool TFReportDesigner::HasUnsavedEdits() const { return Editor->document()->isModified(); }

// Tells whether the window may go. With no edits, or no function to ask with, it may; Cancel and
// any unexpected answer keep it open.
bool TFReportDesigner::MayClose() {
    if (!HasUnsavedEdits() || !OnAskBeforeClosing) return true;
    switch (OnAskBeforeClosing(UiQText(kTxtTemplateNotSavedAsk))) {
    case QMessageBox::Discard: return true;
    // Closes only once the template is written; a refused name keeps the window open.
    case QMessageBox::Save: return RunGuarded(this, [this] { Save(); });
    default: return false;
    }
}

void TFReportDesigner::reject() {
    // Close, the close box and Escape all come here.
    if (!MayClose()) return;
    QDialog::reject();
}

} // namespace vl
