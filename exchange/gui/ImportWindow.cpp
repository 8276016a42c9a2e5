/*
 * Maps the columns of a delimited text file to contact fields and appends the checked rows to the
 * book. A change of path, delimiter or quoting rereads the file, which replaces the table, the
 * column captions and the file stamp and rebuilds the list. Captions are then given from the
 * header, the keyboard or a menu, through one method. OK reads the file a second time in full and
 * goes on only if its stamp equals the one kept from the shown read, because captions and check
 * marks belong to that content. Captions are stored as Windows-1252 bytes and turned into QString
 * for display.
 */
#include "exchange/gui/ImportWindow.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/Language.h"
#include "core/TextCodec.h"
#include "core/gui/AccessibleNames.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "exchange/ExportFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <sys/stat.h>

namespace vl {

namespace {

// A file larger than this is refused before it is read.
constexpr std::uintmax_t kMaxImportFileBytes = 512u << 20;

std::string ToWin1252(const QString& text) {
    std::string bytes;
    for (QChar c : text) {
        const auto b = UnicodeToWin1252(c.unicode());
        bytes += b ? static_cast<char>(*b) : '?';
    }
    return bytes;
}

} // namespace

TFImport::TFImport(TMainFrame& main) : QDialog(&main), main_(main) {
    setObjectName("FImport");
    setWindowTitle(QStringLiteral("Import from other format"));
    resize(639, 473);
    ChooseFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("CSV text files (*.csv *.txt);;All files (*)"));
    };

    auto* outer = new QHBoxLayout(this);
    auto* left = new QLabel(QStringLiteral("CSV"), this);
    left->setObjectName("Label1");
    left->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    outer->addWidget(left);
    auto* body = new QVBoxLayout;
    outer->addLayout(body, 1);

    auto* grid = new QGridLayout;
    auto* label2 = new QLabel(QStringLiteral("Source file :"), this);
    label2->setObjectName("Label2");
    JvFilenameEdit1 = new QLineEdit(this);
    JvFilenameEdit1->setObjectName("JvFilenameEdit1");
    BrowseButton = new QToolButton(this);
    BrowseButton->setObjectName("JvFilenameEdit1Button");
    BrowseButton->setText(QStringLiteral("..."));
    auto* label3 = new QLabel(QStringLiteral("Delimiter : "), this);
    label3->setObjectName("Label3");
    Edit1 = new QLineEdit(QStringLiteral(";"), this);
    Edit1->setObjectName("Edit1");
    Edit1->setMaximumWidth(40);
    CBQuoted = new QCheckBox(QStringLiteral("Quoted values"), this);
    CBQuoted->setObjectName("CBQuoted");
    CBQuoted->setChecked(true);
    CBQuoted->setToolTip(QStringLiteral("A value in double quotes may hold the delimiter and line breaks"));
    auto* label4 = new QLabel(QStringLiteral("Available fields names :  "), this);
    label4->setObjectName("Label4");
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setMaxVisibleItems(30);
    auto* label5 = new QLabel(QStringLiteral("Categorie : "), this);
    label5->setObjectName("Label5");
    ICBCatImport = new QComboBox(this);
    ICBCatImport->setObjectName("ICBCatImport");
    NameAfterLabel(label2, JvFilenameEdit1);
    NameAfterLabel(label3, Edit1);
    grid->addWidget(label2, 0, 0);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(JvFilenameEdit1, 1);
    fileRow->addWidget(BrowseButton);
    grid->addLayout(fileRow, 0, 1, 1, 3);
    grid->addWidget(label3, 1, 0);
    auto* delimiterRow = new QHBoxLayout;
    delimiterRow->addWidget(Edit1);
    delimiterRow->addWidget(CBQuoted);
    delimiterRow->addStretch();
    grid->addLayout(delimiterRow, 1, 1);
    grid->addWidget(label4, 2, 0);
    grid->addWidget(ComboBox1, 2, 1);
    grid->addWidget(label5, 2, 2);
    grid->addWidget(ICBCatImport, 2, 3);
    body->addLayout(grid);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setColumnCount(0);
    // Without clickable sections the header would send no sectionClicked, and a click could not
    // assign a caption.
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setStretchLastSection(false);
    // A cell at a time, so that the arrow keys choose a column.
    ListView1->setSelectionBehavior(QAbstractItemView::SelectItems);
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);
    ListView1->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    body->addWidget(ListView1, 1);
    LabelRows = new QLabel(this);
    LabelRows->setObjectName("LabelRows");
    LabelRows->setWordWrap(true);
    LabelRows->hide();
    body->addWidget(LabelRows);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    CorelButton2 = new QPushButton(QStringLiteral("OK"), this);
    CorelButton2->setObjectName("CorelButton2");
    CorelButton1 = new QPushButton(QStringLiteral("Cancel"), this);
    CorelButton1->setObjectName("CorelButton1");
    CorelButton2->setAutoDefault(false);
    CorelButton1->setAutoDefault(false);
    buttons->addWidget(CorelButton2);
    buttons->addWidget(CorelButton1);
    body->addLayout(buttons);

    // Connected only after the fields have their starting values, so filling them above reads
    // nothing. The guard is needed because ReadFile throws, for instance on a file over the size
    // limit.
    auto reread = [this] { RunGuarded(this, [this] { JvFilenameEdit1Change(); }); };
    connect(JvFilenameEdit1, &QLineEdit::textChanged, this, reread);
    connect(Edit1, &QLineEdit::textChanged, this, reread);
    connect(CBQuoted, &QCheckBox::toggled, this, reread);
    connect(BrowseButton, &QToolButton::clicked, this, [this] {
        const QString file = ChooseFile();
        // Setting the text starts the reread through textChanged. An empty answer is a cancel and
        // keeps the present file; choosing the same path again changes no text and so reads
        // nothing.
        if (!file.isEmpty()) JvFilenameEdit1->setText(file);
    });
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListView1ColumnClick(column); });
    CorelButton2->installEventFilter(this);
    CorelButton1->installEventFilter(this);
    BrowseButton->installEventFilter(this);
    connect(ListView1->header(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The logical index stays the index into captions_ even if the user has dragged the
        // sections into another order. Right of the last section it is -1, which ShowColumnMenu
        // ignores.
        ShowColumnMenu(ListView1->header()->logicalIndexAt(pos), ListView1->header()->mapToGlobal(pos));
    });
    Limits.MaxRows = kMaxImportLines;
    connect(CorelButton2, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { CorelButton2Click(); }); });
    connect(CorelButton1, &QPushButton::clicked, this, [this] { CorelButton1Click(); });
}

// Only the first show fills the window. A later show event, such as a restore from minimized, must
// not wipe the file, captions and check marks already there.
void TFImport::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        RunGuarded(this, [this] { FormShow(); });
    }
}

void TFImport::FormShow() {
    ComboBox1->clear();
    for (int i = 0; i < kExchangeFieldCount; ++i) ComboBox1->addItem(Win1252ToQString(Texts().FieldCaption(i)));
    table_ = {};
    captions_.clear();
    FillList();
    JvFilenameEdit1->clear();
    ICBCatImport->clear();
    // The entries keep the order of the main window's filter, because OK passes on the chosen
    // index and not the text. Without a filter box the list stays empty and its index is -1.
    if (QComboBox* filter = main_.ICBChoise())
        for (int i = 0; i < filter->count(); ++i) ICBCatImport->addItem(filter->itemIcon(i), filter->itemText(i));
    ICBCatImport->setCurrentIndex(0);
}

// The delimiter text must not be empty, as front() needs a first byte; both paths that lead here
// test that beforehand. Only the first byte counts, so ";," splits at ';'.
ImportOptions TFImport::Options(size_t keepRows) const {
    ImportOptions options;
    options.Delimiter = ToWin1252(Edit1->text()).front();
    options.Quoted = CBQuoted->isChecked();
    options.Limits = Limits;
    options.KeepRows = keepRows;
    return options;
}

std::string TFImport::FilePath() const { return QFile::encodeName(JvFilenameEdit1->text()).toStdString(); }

// Follows symbolic links, so a link pointed at another file gives another stamp. The time is
// joined into one number of nanoseconds: 2 s and 5 ns become 2000000005. No stamp means that stat
// failed.
std::optional<TFImport::FileStamp> TFImport::StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

ImportTable TFImport::ReadFile(size_t keepRows, std::optional<FileStamp>& stamp) const {
    const std::string path = FilePath();
    const std::optional<FileStamp> before = StampOf(path);
    // The size is tested before reading, so an oversized file costs no memory. Exactly 536870912
    // bytes (512 MiB) still pass; one more byte throws, and the message says 512.
    if (before && static_cast<std::uintmax_t>(before->Size) > kMaxImportFileBytes)
        throw Exception(UiText(kTxtImportFileTooLarge, {std::to_string(kMaxImportFileBytes >> 20)}));
    const std::string bytes = ReadWholeFile(path);
    const std::optional<FileStamp> after = StampOf(path);
    // The stamp is given only when the file looked the same before and after the read and its size
    // equals the bytes received. Otherwise the bytes may mix two versions, and the empty stamp
    // keeps OK from importing them.
    stamp = before && before == after && static_cast<size_t>(after->Size) == bytes.size() ? after : std::nullopt;
    return ReadDelimited(bytes, Options(keepRows));
}

// The old state is dropped before the tests below, so a half-typed path or an empty delimiter
// leaves an empty list and not rows of the former file. Captions are lost on each call, since
// another delimiter or quoting may divide the lines into other columns.
void TFImport::JvFilenameEdit1Change() {
    table_ = {};
    shownStamp_.reset();
    captions_.clear();
    FillList();
    const std::string path = FilePath();
    std::error_code ec;
    if (path.empty() || ToWin1252(Edit1->text()).empty() || !std::filesystem::is_regular_file(path, ec)) return;
    WaitCursor wait;
    // Keeps at most kShownRows rows for the list, and the stamp that OK compares later.
    table_ = ReadFile(kShownRows, shownStamp_);
    // One empty caption for each column. The size of captions_ is the bound that the column
    // methods test their index against, so it has to follow the table.
    captions_.assign(table_.Columns, std::string());
    FillList();
    SayStop(table_);
    if (!table_.ReplacedLines.empty()) {
        // The first lines, enough to find them.
        constexpr size_t kListed = 20;
        QStringList lines;
        for (size_t i = 0; i < table_.ReplacedLines.size() && i < kListed; ++i)
            lines << QString::number(static_cast<qulonglong>(table_.ReplacedLines[i]));
        QString list = lines.join(", ");
        // With 25 replaced lines the message names the first 20 and ends in an ellipsis; with
        // exactly 20 it names them all without one.
        if (table_.ReplacedLines.size() > kListed) list += QStringLiteral(", \u2026");
        ShowMessageBox(this, UiQText(kTxtImportReplaced, {list}));
    }
}

// Used after both reads: after the shown one the list stays as filled, after the one for OK
// nothing is imported. The limits quoted come from Limits, the same values Options hands to the
// reader.
void TFImport::SayStop(const ImportTable& table) {
    auto number = [](size_t n) { return QString::number(static_cast<qulonglong>(n)); };
    switch (table.Stop) {
    case ImportStop::None: break;
    case ImportStop::TooManyLines: ShowMessageBox(this, UiQText(kTxtImportTooManyLines, {number(Limits.MaxRows)})); break;
    case ImportStop::TooManyValues:
        ShowMessageBox(this, UiQText(kTxtImportTooManyValues, {number(table.StopLine), number(Limits.MaxColumns)}));
        break;
    case ImportStop::NulByte: ShowMessageBox(this, UiQText(kTxtImportNulByte, {number(table.StopLine)})); break;
    case ImportStop::TooLarge: ShowMessageBox(this, UiQText(kTxtImportTooLarge, {number(table.StopLine)})); break;
    case ImportStop::QuotedTooLong:
        ShowMessageBox(this,
                       UiQText(kTxtImportQuotedTooLong, {number(table.StopLine), number(Limits.MaxQuotedSpan >> 20)}));
        break;
    }
}

// Rebuilds the list from table_ and captions_. Check marks set by the user live only in the items
// and are not written back to table_, so a rebuild returns them to the state read from the file.
void TFImport::FillList() {
    ListView1->clear();
    ListView1->setColumnCount(static_cast<int>(table_.Columns));
    QStringList headers;
    for (size_t k = 0; k < table_.Columns; ++k)
        headers << (k < captions_.size() ? Win1252ToQString(captions_[k]) : QString());
    ListView1->setHeaderLabels(headers);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(table_.Rows.size()));
    // A row shows its own values only, so a short row stays short beside a wide one.
    for (size_t r = 0; r < table_.Rows.size(); ++r) {
        const ImportRow& row = table_.Rows[r];
        QStringList texts;
        texts.reserve(static_cast<qsizetype>(std::max<uint32_t>(row.Count, 1)));
        for (size_t k = 0; k < row.Count; ++k) texts << Win1252ToQString(std::string(table_.Value(r, k)));
        // A row without values still gets one empty text, so that it has a first cell beside its
        // check box.
        if (texts.isEmpty()) texts << QString();
        auto* item = new QTreeWidgetItem(texts);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
        items << item;
    }
    ListView1->addTopLevelItems(items);
    // For example, 2500 rows read with 1000 kept show the label with both numbers; when every row
    // read was kept, it is hidden.
    const bool partly = table_.RowsRead > table_.Rows.size();
    LabelRows->setVisible(partly);
    if (partly) {
        // Past the line limit the file's own count is not known.
        const ProgramText text = table_.Stop == ImportStop::TooManyLines ? kTxtImportShownRowsOfMore : kTxtImportShownRows;
        LabelRows->setText(UiQText(text, {QString::number(static_cast<qulonglong>(table_.Rows.size())),
                                          QString::number(static_cast<qulonglong>(table_.RowsRead))}));
    }
}

// The one place that changes a single caption, keeping captions_ and the header in step. An index
// outside the table is ignored. ComboBox1 is editable, so an emptied text takes the column's
// assignment away.
void TFImport::AssignColumn(int column, const QString& caption) {
    if (column < 0 || static_cast<size_t>(column) >= captions_.size()) return;
    captions_[static_cast<size_t>(column)] = ToWin1252(caption);
    ListView1->headerItem()->setText(column, caption);
}

void TFImport::ListView1ColumnClick(int column) { AssignColumn(column, ComboBox1->currentText()); }

// The caller should delete the menu after use, or it stays until the dialog, its parent, goes. A
// column outside the table gives a menu without entries.
QMenu* TFImport::ColumnMenu(int column) {
    auto* menu = new QMenu(this);
    menu->setObjectName("ColumnMenu");
    if (column < 0 || static_cast<size_t>(column) >= captions_.size()) return menu;
    const QString own = Win1252ToQString(captions_[static_cast<size_t>(column)]);
    for (int i = 0; i < ComboBox1->count(); ++i) {
        const QString caption = ComboBox1->itemText(i);
        QAction* action = menu->addAction(caption);
        action->setCheckable(true);
        action->setChecked(caption == own);
        connect(action, &QAction::triggered, this, [this, column, i] {
            // The index must be set first, because ListView1ColumnClick takes the caption from the
            // combo box's current text.
            ComboBox1->setCurrentIndex(i);
            ListView1ColumnClick(column);
        });
    }
    return menu;
}

void TFImport::ShowColumnMenu(int column, const QPoint& globalPos) {
    // Tested here as well as in ColumnMenu, so that no empty menu pops up.
    if (column < 0 || static_cast<size_t>(column) >= captions_.size()) return;
    std::unique_ptr<QMenu> menu(ColumnMenu(column));
    // exec returns only once the menu is closed, so the menu outlives the handler of the chosen
    // entry and is deleted afterwards.
    menu->exec(globalPos);
}

void TFImport::ShowCurrentColumnMenu() {
    const QModelIndex current = ListView1->currentIndex();
    if (!current.isValid()) return;
    ShowColumnMenu(current.column(), ListView1->viewport()->mapToGlobal(ListView1->visualRect(current).center()));
}

bool TFImport::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        // The buttons are not auto-default, so that Enter in a field presses none of them.
        if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (watched == CorelButton2 || watched == CorelButton1 || watched == BrowseButton)) {
            // Keypad Enter carries KeypadModifier, which the test masks out; Enter with Ctrl,
            // Shift or Alt is not taken. Returning true keeps the dialog from handling the key
            // too.
            static_cast<QAbstractButton*>(watched)->click();
            return true;
        }
        if (watched == ListView1 && enter && ListView1->currentIndex().isValid()) {
            ListView1ColumnClick(ListView1->currentIndex().column());
            return true;
        }
        // Platforms that make a context-menu event of the key send it first, and
        // the key then goes to the menu it opened.
        if (watched == ListView1 &&
            (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier))) {
            ShowCurrentColumnMenu();
            return true;
        }
    }
    // From the keyboard the list itself has the event, from the mouse its viewport.
    if ((watched == ListView1 || watched == ListView1->viewport()) && event->type() == QEvent::ContextMenu) {
        // The mouse means the column under the pointer, which need not be that of the current
        // cell; right of the last column columnAt gives -1 and no menu appears. The keyboard means
        // the current cell.
        auto* e = static_cast<QContextMenuEvent*>(event);
        if (e->reason() == QContextMenuEvent::Mouse && watched == ListView1->viewport())
            ShowColumnMenu(ListView1->columnAt(e->pos().x()), e->globalPos());
        else
            ShowCurrentColumnMenu();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

std::vector<std::string> TFImport::ColumnCaptions() const { return captions_; }

void TFImport::CorelButton2Click() {
    // The delimiter test also protects Options, which takes the first byte of that text.
    if (JvFilenameEdit1->text().isEmpty() || ToWin1252(Edit1->text()).empty()) return;
    // Without a field for any column every contact would come out empty: say so, add nothing.
    if (table_.RowsRead > 0 &&
        std::all_of(captions_.begin(), captions_.end(), [](const std::string& c) { return c.empty(); })) {
        ShowMessageBox(this, UiQText(kTxtImportNoField));
        return;
    }
    // The whole file, the shown rows with the check marks as the user left them;
    // the file shown, not one written since under the mapping made for it.
    auto changed = [this] {
        ShowMessageBox(this, UiQText(kTxtImportFileChanged));
        // The reread clears captions and check marks, so the user maps the new content before
        // pressing OK again.
        JvFilenameEdit1Change();
    };
    // A cheap test before the full read. An empty shownStamp_ differs from any stamp, so a file
    // that changed during the shown read is also shown again. If stat fails, the code goes on to
    // ReadFile.
    if (const std::optional<FileStamp> now = StampOf(FilePath()); now && now != shownStamp_) return changed();
    ImportTable all;
    std::optional<FileStamp> read;
    {
        WaitCursor wait;
        all = ReadFile(SIZE_MAX, read);
    }
    // Compared again with the stamp of this read, since the file may have changed after the first
    // test or during the read itself.
    if (!read || read != shownStamp_) return changed();
    if (all.Refused()) return SayStop(all);
    // List row r is row r of the full read, because the stamp matches and a change of delimiter or
    // quoting would have rebuilt the list. Of 2500 rows, 0 to 999 take their marks from the list
    // and 1000 to 2499 keep those read.
    for (int r = 0; r < ListView1->topLevelItemCount() && static_cast<size_t>(r) < all.Rows.size(); ++r)
        all.Rows[static_cast<size_t>(r)].Checked = ListView1->topLevelItem(r)->checkState(0) == Qt::Checked;
    // An empty category list has index -1, which becomes 0 here.
    std::vector<TEnreg> fresh = ImportedContacts(all, captions_, std::max(0, ICBCatImport->currentIndex()), Texts());
    // Releases the whole file's rows before the book grows.
    all = {};
    TPhoneBook& book = main_.Book();
    imported_ = static_cast<int>(fresh.size());
    // Appending at the end leaves the indexes of the existing contacts unchanged.
    book.Contacts.insert(book.Contacts.end(), std::make_move_iterator(fresh.begin()),
                         std::make_move_iterator(fresh.end()));
    book.BookModified = true;
    main_.UpdateStatusBar();
    accept();
}

} // namespace vl
