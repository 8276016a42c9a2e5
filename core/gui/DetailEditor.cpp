/*
 * Shows the contact focused in the tree in tabbed pages of edits and writes accepted changes
 * straight back to the book. ListClick takes the undo copy, sets what is enabled and fills the
 * editors with book_.EditingEnabled off; from then on a change signal leads to
 * StoreContactDetails, which writes the whole contact. Editors are tied to record fields by object
 * name through DetailFields, which filling and storing both walk. Text is kept in Windows-1252,
 * and characters outside it are turned away while typing. A changed name also updates the tree
 * item and may move it.
 */
#include "core/gui/DetailEditor.h"
#include "core/gui/FaxNumberInput.h"
#include "core/gui/PasteRoads.h"
#include "core/gui/LanguageApplier.h"

#include "core/ContactCommands.h"
#include "core/ContactTreeLogic.h"
#include "core/Enreg.h"
#include "core/TextCodec.h"
#include "core/gui/AccessibleNames.h"
#include "core/gui/ContactActions.h"
#include "core/gui/ContactTree.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QValidator>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

namespace vl {

// A row holds the editor's object name, its label's object name and caption, the record field, the
// group box and the action button, with null where there is none. The editor names are looked up
// as text, so renaming one also means changing the rows given to fill in BuildPages, the number
// field lists, the name tests in makeLine and FlatEdit1Change, and the names in
// ClearContactDetails. The list is built on the first call and stays unchanged, so pointers into
// it remain valid.
const std::vector<DetailField>& DetailFields() {
    static const std::vector<DetailField> fields = {
        {"FlatEdit1", "Label1", "Fisrt Name:", fnFirstName, "GroupBox1", nullptr},
        {"FlatEdit2", "Label2", "Surname:", fnSurname, "GroupBox1", nullptr},
        {"FlatEdit3", "Label19", "Title :", fnTitle, "GroupBox1", nullptr},
        {"FlatEdit14", "Label38", "Nickname :", fnNickname, "GroupBox1", nullptr},
        {"FlatMemo1", "Label3", "Street:", fnStreet, "GroupBox1", nullptr},
        {"FlatEdit5", "Label5", "Post. Code:", fnPostalCode, "GroupBox1", nullptr},
        {"FlatEdit4", "Label4", "City:", fnCity, "GroupBox1", nullptr},
        {"FlatEdit6", "Label6", "Prov/State:", fnState, "GroupBox1", nullptr},
        {"FlatEdit7", "Label7", "Country:", fnCountry, "GroupBox1", nullptr},
        {"FlatEdit8", "Label8", "Personal:", fnPhone1, "GroupBox2", "FlatSpeedButton1"},
        {"FlatEdit9", "Label9", "Personal2:", fnPhone2, "GroupBox2", "FlatSpeedButton2"},
        {"FlatEdit40", "Label46", "Personal3:", fnPhone3, "GroupBox2", "FlatSpeedButton16"},
        {"FlatEdit10", "Label10", "Fax:", fnFax, "GroupBox2", "FlatSpeedButton3"},
        {"FlatEdit11", "Label11", "Work:", fnWorkPhone, "GroupBox2", "FlatSpeedButton4"},
        {"FlatEdit12", "Label12", "Mobile:", fnMobile, "GroupBox2", "FlatSpeedButton5"},
        {"FlatEdit13", "Label13", "Pager:", fnPager, "GroupBox2", "FlatSpeedButton6"},
        {"FlatEdit15", "Label15", "E Mail:", fnEMail1, "GroupBox3", "FlatSpeedButton7"},
        {"FlatEdit18", "Label39", "E Mail2:", fnEMail2, "GroupBox3", "FlatSpeedButton14"},
        {"FlatEdit19", "Label40", "E Mail3:", fnEMail3, "GroupBox3", "FlatSpeedButton15"},
        {"FlatEdit16", "Label16", "Web Site 1:", fnWeb1, "GroupBox3", "FlatSpeedButton8"},
        {"FlatEdit17", "Label17", "Web Site 2:", fnWeb2, "GroupBox3", "FlatSpeedButton9"},
        {"FlatEdit41", "Label47", "ICQ:", fnIcq, "GroupBox3", "FlatSpeedButton17"},
        {"FlatEdit27", "Label27", "Company:", fnCompany, "GroupBox6", nullptr},
        {"FlatMemo3", "Label28", "Street:", fnCompanyStreet, "GroupBox6", nullptr},
        {"FlatEdit29", "Label29", "City:", fnCompanyCity, "GroupBox6", nullptr},
        {"FlatEdit30", "Label30", "Post. Code:", fnCompanyPostalCode, "GroupBox6", nullptr},
        {"FlatEdit31", "Label31", "Prov/State:", fnCompanyState, "GroupBox6", nullptr},
        {"FlatEdit32", "Label32", "Country:", fnCompanyCountry, "GroupBox6", nullptr},
        {"FlatEdit22", "Label18", "Departement", fnDepartment, "GroupBox6", nullptr},
        {"FlatEdit28", "Label41", "Office", fnOffice, "GroupBox6", nullptr},
        {"FlatEdit37", "Label42", "Job title:", fnJob, "GroupBox6", nullptr},
        {"FlatEdit38", "Label43", "Assistante:", fnAssistant, "GroupBox6", nullptr},
        {"FlatEdit33", "Label33", "Company phone:", fnCompanyPhone, "GroupBox8", "FlatSpeedButton10"},
        {"FlatEdit34", "Label34", "Company Fax:", fnCompanyFax, "GroupBox8", "FlatSpeedButton11"},
        {"FlatEdit20", "Label20", "Office phone:", fnOfficePhone, "GroupBox8", "FlatSpeedButton18"},
        {"FlatEdit21", "Label21", "Office Fax:", fnOfficeFax, "GroupBox8", "FlatSpeedButton19"},
        {"FlatEdit23", "Label22", "Assitant Phone:", fnAssistantPhone, "GroupBox8", "FlatSpeedButton20"},
        {"FlatEdit24", "Label23", "Assistant  Fax:", fnAssistantFax, "GroupBox8", "FlatSpeedButton21"},
        {"FlatEdit25", "Label24", "Mobile:", fnCompanyMobile, "GroupBox8", "FlatSpeedButton22"},
        {"FlatEdit26", "Label25", "Telex", fnTelex, "GroupBox8", "FlatSpeedButton23"},
        {"FlatEdit35", "Label35", "E Mail", fnCompanyEMail1, "GroupBox5", "FlatSpeedButton12"},
        {"FlatEdit42", "Label26", "E Mail", fnCompanyEMail2, "GroupBox5", "FlatSpeedButton24"},
        {"FlatEdit43", "Label48", "E Mail", fnCompanyEMail3, "GroupBox5", "FlatSpeedButton25"},
        {"FlatEdit36", "Label36", "Web site:", fnCompanyWeb, "GroupBox5", "FlatSpeedButton13"},
        {"JvDateEdit1", "Label14", "Birthday:", fnBirthday, "GroupBox7", nullptr},
        {"FlatEdit39", "Label45", "Spouse:", fnSpouse, "GroupBox7", nullptr},
        {"FlatMemoComments", nullptr, nullptr, fnComment, "GroupBox4", nullptr},
    };
    return fields;
}

namespace {

// The number fields take digits and backspace only from the keyboard.
constexpr const char* kNumberEditors[] = {
    "FlatEdit8",  "FlatEdit9",  "FlatEdit40", "FlatEdit10", "FlatEdit11",
    "FlatEdit12", "FlatEdit13", "FlatEdit33", "FlatEdit34", "FlatEdit20",
    "FlatEdit21", "FlatEdit23", "FlatEdit24", "FlatEdit25", "FlatEdit26"};
// Among them, the fax numbers'.
constexpr const char* kFaxNumberEditors[] = {"FlatEdit10", "FlatEdit34", "FlatEdit21", "FlatEdit24"};

QString ToQt(const std::string& win1252) { return QString::fromStdString(Win1252ToUtf8(win1252)); }

// Memos show LF; the record keeps CR LF.
QString MemoText(const std::string& win1252) {
    QString text = ToQt(win1252);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

std::optional<std::string> FromQt(const QString& text, char32_t* bad = nullptr) {
    return Utf8ToWin1252(text.toStdString(), bad);
}

std::optional<std::string> FromMemo(QString text) {
    // The first replacement folds CR LF into LF so that the second cannot double the CR: a text
    // that already held a, CR LF, b would otherwise come out as a, CR CR LF, b.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQt(text);
}

// Refuses any edit that would bring in a character the phone book cannot store; the line
// edit keeps its previous text.
class CodecValidator : public QValidator {
public:
    CodecValidator(std::function<void(char32_t)> onRefused, QObject* parent)
        : QValidator(parent), onRefused_(std::move(onRefused)) {}
    // The text is tested as a whole and the answer is Acceptable or Invalid, never Intermediate: a
    // character the code page lacks cannot become storable by typing on. An empty text passes.
    State validate(QString& input, int&) const override {
        char32_t bad = 0;
        if (FromQt(input, &bad)) return Acceptable;
        onRefused_(bad);
        return Invalid;
    }

private:
    std::function<void(char32_t)> onRefused_;
};

// Digits (as the locale classes them) reach a number field; every other printable
// character, the copy, cut and paste keys included, is dropped. Keys that type nothing
// pass: navigation keys carry no text, Delete and Backspace a control character.
// A fax number's fields also take the blank and the "/" a number is laid out
// with, so that two numbers typed as one stay apart for the field to refuse
// when the user leaves it, rather than being glued into one. An input
// method's one character is typed too; text pasted by any road (its longer
// text among them) goes nowhere (RoutePastes, with no rule).
class DigitKeyFilter : public QObject {
public:
    explicit DigitKeyFilter(QObject* parent, bool faxLayout = false) : QObject(parent), faxLayout_(faxLayout) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::InputMethod) {
            auto* input = static_cast<QInputMethodEvent*>(event);
            const QString text = input->commitString();
            if (text.isEmpty() || (text.size() == 1 && Takes(text[0]))) return false;
            // A character a key could not type goes nowhere; what the input
            // method is still composing stays the field's to show.
            QInputMethodEvent composing(input->preeditString(), input->attributes());
            // The new event has no commit string, so when it comes back through this filter the
            // first test lets it pass and the field goes on showing the composition; the refused
            // text is dropped with the original event.
            QCoreApplication::sendEvent(watched, &composing);
            return true;
        }
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // The copy, cut and paste keys that type no character (Ctrl+Insert,
        // Shift+Delete, Shift+Insert, a keyboard's own keys) do nothing either.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste))
            return true;
        // Letters, digits and punctuation have key codes from Key_Space to Key_AsciiTilde, so
        // Ctrl+A is swallowed, while Ctrl+Left has a code far above that range and still moves the
        // caret by a word.
        const bool command = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        // A chord on a character key types a control character (copy, cut, paste, select
        // all ...): dropped. Ctrl with a key that types nothing (arrows, Home, End) moves.
        if (command) return key->key() >= Qt::Key_Space && key->key() <= Qt::Key_AsciiTilde;
        const QString text = key->text();
        // A key whose text has no printable character, an empty text included, goes on to the
        // field, as Tab and Backspace do. Otherwise exactly one accepted character passes: "7"
        // does, "a" does not.
        if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) return false;
        return !(text.size() == 1 && Takes(text[0]));
    }

private:
    // QChar::isDigit is true for the decimal digits of other scripts too, not just 0 to 9. An
    // Arabic-Indic digit gets past here and is stopped by the edit's CodecValidator, as
    // Windows-1252 has no such character.
    bool Takes(QChar c) const {
        return c.isDigit() || (faxLayout_ && (c == QLatin1Char(' ') || c == QLatin1Char('/')));
    }

    const bool faxLayout_;
};

// In-place editing of a child's name: announces the start and checks the codec.
class ChildDelegate : public QStyledItemDelegate {
public:
    ChildDelegate(std::function<void()> onEditing, std::function<void(QWidget*, char32_t)> onRefused,
                  QObject* parent)
        : QStyledItemDelegate(parent), onEditing_(std::move(onEditing)),
          onRefused_(std::move(onRefused)) {}
    // A new editor is made for each in-place edit, so the name and the validator are set every
    // time. The validator is a child of the line edit and goes with it, so the pointer its
    // callback holds stays good for as long as it can be called.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        onEditing_();
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setObjectName(QStringLiteral("ListView1Editor"));
            line->setValidator(new CodecValidator(
                [this, line](char32_t c) { onRefused_(line, c); }, line));
        }
        return editor;
    }

private:
    std::function<void()> onEditing_;
    std::function<void(QWidget*, char32_t)> onRefused_;
};

// Gives null for a name without a row in DetailFields. The callers in BuildPages use the result
// untested, so a name they pass must have its row in the table.
const DetailField* FieldOfEditor(const QString& name) {
    for (const DetailField& f : DetailFields())
        if (name == QLatin1String(f.editor)) return &f;
    return nullptr;
}

// The user's short date format with a four-digit year, since two digits cannot tell 1925 from
// 2025: "M/d/yy" becomes "M/d/yyyy". A format that already has "yyyy" is left alone, which also
// keeps the replacement from doubling it. The C locale, or a format with no day in it, gives
// dd/MM/yyyy.
QString DefaultDateFormat() {
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (QLocale().language() == QLocale::C || !format.contains(QLatin1Char('d')))
        format = QStringLiteral("dd/MM/yyyy");
    if (!format.contains(QStringLiteral("yyyy"))) format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

// Gives a page a scroll area holding its group boxes, so that on a small screen the
// page scrolls rather than squeezing them; returns the layout to put them in.
QVBoxLayout* ScrolledPage(QWidget* page) {
    auto* area = new QScrollArea(page);
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size while there is room; scroll bars come in only when
    // the viewport is smaller than the content's minimum.
    area->setWidgetResizable(true);
    // Neither the viewport nor the content paints a background of its own, so that of the tab page
    // shows through.
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(area);
    content->setObjectName(page->objectName() + QStringLiteral("Content"));
    content->setAutoFillBackground(false);
    area->setWidget(content);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    return layout;
}

} // namespace

// The order matters: SetDetailsEnabled looks the group boxes up by name and uses them untested, so
// BuildPages must have put them under this widget first. BuildPages in turn takes the date edit's
// placeholder from dateFormat_, which the initialiser list sets. The editors start disabled
// because no contact has been shown yet.
DetailEditor::DetailEditor(TPhoneBook& book, ContactTree& tree, QWidget* parent)
    : QTabWidget(parent), book_(book), tree_(tree), dateFormat_(DefaultDateFormat()) {
    setObjectName(QStringLiteral("JvPageControl1"));
    BuildPages();
    book_.EditingEnabled = true;
    SetDetailsEnabled(false);
}

DetailEditor::~DetailEditor() = default;

// Builds the pages from small lambdas that each make one kind of widget; fill combines them into a
// whole group box. The Mailing and FaxingList pages are added empty here. A group box has no
// parent until a page layout takes it in, and only from then on can findChild reach its editors
// from this widget.
void DetailEditor::BuildPages() {
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("TabSheet1"));
    auto* business = new QWidget;
    business->setObjectName(QStringLiteral("TabSheet2"));
    auto* personal = new QWidget;
    personal->setObjectName(QStringLiteral("TabSheet3"));
    mailingPage_ = new QWidget;
    mailingPage_->setObjectName(QStringLiteral("Mailing"));
    faxingListPage_ = new QWidget;
    faxingListPage_->setObjectName(QStringLiteral("FaxingList"));
    addTab(general, QStringLiteral("General"));
    addTab(business, QStringLiteral("Buisness"));
    addTab(personal, QStringLiteral("Personal"));
    addTab(mailingPage_, QStringLiteral("Mailling list"));
    addTab(faxingListPage_, QStringLiteral("Faxing list"));

    auto makeGroup = [](const char* name, const char* title) {
        auto* box = new QGroupBox(QString::fromLatin1(title));
        box->setObjectName(QLatin1String(name));
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(8, 6, 8, 6);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(4);
        return box;
    };
    auto refuse = [this](QWidget* editor, char32_t c) { RefuseInput(editor, c); };
    // One filter of each kind serves all the number fields that need it. A filter keeps no state
    // between events, so it can be shared, and as a child of this widget it is not tied to the
    // life of a single edit.
    auto* digitFilter = new DigitKeyFilter(this);
    auto* faxNumberFilter = new DigitKeyFilter(this, true);

    auto makeLabel = [](const char* name, const char* caption) {
        auto* label = new QLabel(QString::fromLatin1(caption));
        label->setObjectName(QLatin1String(name));
        return label;
    };
    // Gives null when no row of kContactActionButtons carries the name; fill then leaves the
    // button's cell empty.
    auto makeButton = [](const char* name) -> QWidget* {
        for (const ContactActionButton& row : kContactActionButtons) {
            if (qstrcmp(row.Button, name) != 0) continue;
            QToolButton* button = CreateContactActionButton(row, nullptr);
            button->setFixedSize(22, 22);
            NameAfterToolTip(button);  // its text is a glyph
            // Off until the main window binds the actions (ContactActions::Bind).
            button->setEnabled(false);
            return button;
        }
        return nullptr;
    };
    auto makeLine = [&](const DetailField& f) {
        auto* edit = new QLineEdit;
        edit->setObjectName(QLatin1String(f.editor));
        // QLineEdit stops at 32767 characters by default; a longer stored text would be cut when
        // shown and then written back short.
        edit->setMaxLength(1 << 30);  // stored texts have no length limit of their own
        const bool number = std::any_of(std::begin(kNumberEditors), std::end(kNumberEditors),
                                        [&](const char* n) { return qstrcmp(n, f.editor) == 0; });
        const bool faxNumber = std::any_of(std::begin(kFaxNumberEditors), std::end(kFaxNumberEditors),
                                           [&](const char* n) { return qstrcmp(n, f.editor) == 0; });
        if (number) {
            DigitKeyFilter* keys = faxNumber ? faxNumberFilter : digitFilter;
            edit->installEventFilter(keys);
            // A paste, by whatever road, does nothing there, as the paste keys do.
            RoutePastes(edit, {});
            if (faxNumber) JudgeFaxNumberWhenLeft(edit);
        }
        edit->setValidator(new CodecValidator([refuse, edit](char32_t c) { refuse(edit, c); }, edit));
        // The change signal is wired by object name. First name, title and nickname share one
        // handler, the surname has its own because either name can be the leading one in the tree,
        // and the other fields are just stored. textChanged also fires for setText, so filling
        // reaches these handlers too and relies on EditingEnabled being off.
        const QString name = edit->objectName();
        if (name == QLatin1String("FlatEdit1") || name == QLatin1String("FlatEdit3") ||
            name == QLatin1String("FlatEdit14"))
            connect(edit, &QLineEdit::textChanged, this, [this, edit] { FlatEdit1Change(edit); });
        else if (name == QLatin1String("FlatEdit2"))
            connect(edit, &QLineEdit::textChanged, this, [this] { FlatEdit2Change(); });
        else
            connect(edit, &QLineEdit::textChanged, this, [this] { StoreFocused(); });
        return edit;
    };
    auto makeMemo = [&](const DetailField& f) {
        auto* memo = new QPlainTextEdit;
        memo->setObjectName(QLatin1String(f.editor));
        memo->setTabChangesFocus(true);
        // The last text the codec accepted, and where the caret stood in it.
        auto good = std::make_shared<std::pair<QString, int>>();
        // QPlainTextEdit takes no validator, so a memo is checked after the fact: the new text is
        // tried against the codec and, when refused, replaced by the last accepted one. Both
        // connections hold good through the shared_ptr, which keeps it alive as long as they
        // exist.
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, good] {
            if (reverting_) return;
            char32_t bad = 0;
            const QString text = memo->toPlainText();
            if (!FromQt(text, &bad)) {
                // setPlainText emits textChanged again; the flag makes that nested call return at
                // once, so the text put back is neither checked nor stored a second time.
                reverting_ = true;
                memo->setPlainText(good->first);
                QTextCursor cursor = memo->textCursor();
                cursor.setPosition(std::min(good->second, static_cast<int>(good->first.size())));
                memo->setTextCursor(cursor);
                reverting_ = false;
                RefuseInput(memo, bad);
                return;
            }
            good->first = text;
            good->second = memo->textCursor().position();
            StoreFocused();
        });
        // The caret is noted only while the memo shows the accepted text; a position in a text
        // about to be refused need not exist in the accepted one.
        connect(memo, &QPlainTextEdit::cursorPositionChanged, this, [memo, good] {
            if (memo->toPlainText() == good->first) good->second = memo->textCursor().position();
        });
        return memo;
    };

    // Places the editors of one group box: each row holds one or two fields; a row with one
    // field lets it span the whole width.
    auto fill = [&](QGroupBox* box, const std::vector<std::vector<const char*>>& rows, bool twoColumns) {
        auto* grid = static_cast<QGridLayout*>(box->layout());
        int r = 0;
        for (const auto& row : rows) {
            for (size_t k = 0; k < row.size(); ++k) {
                const DetailField* f = FieldOfEditor(QLatin1String(row[k]));
                // A field takes three grid columns, for label, editor and button: the first field
                // of a row uses columns 0 to 2, the second 3 to 5.
                const int col = static_cast<int>(k) * 3;
                QWidget* editor = nullptr;
                bool memo = QLatin1String(f->editor).startsWith(QLatin1String("FlatMemo"));
                if (memo) {
                    editor = makeMemo(*f);
                    // Three lines at least; a taller page gives its room to the address.
                    editor->setMinimumHeight(editor->fontMetrics().lineSpacing() * 3 + 12);
                } else
                    editor = makeLine(*f);
                QLabel* label = makeLabel(f->label, f->caption);
                // A screen reader names the editor by its label, not by its group box.
                NameAfterLabel(label, editor);
                label->setAlignment(memo ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
                if (memo) label->setContentsMargins(0, 3, 0, 0);
                grid->addWidget(label, r, col);
                // A lone field in a two-column box stretches over the second field's place. With a
                // button its editor covers columns 1 to 4 and the button sits in 5; without one
                // the editor covers 1 to 5. In a one-column box the same cases give column 1 with
                // the button in 2, or columns 1 to 2.
                const int span = (row.size() == 1 && twoColumns) ? 4 : 1;
                if (f->button) {
                    grid->addWidget(editor, r, col + 1, 1, span);
                    if (QWidget* button = makeButton(f->button)) grid->addWidget(button, r, col + 1 + span);
                } else {
                    grid->addWidget(editor, r, col + 1, 1, row.size() == 1 && twoColumns ? 5 : 2);
                }
                if (memo) grid->setRowStretch(r, 1);
            }
            ++r;
        }
        grid->setColumnStretch(1, 1);
        if (twoColumns) grid->setColumnStretch(4, 1);
        // The number of rows used is also the index of the next free one: the civic box has five
        // rows, 0 to 4, and its category row goes in at 5.
        return r;
    };

    // General page.
    auto* civic = makeGroup("GroupBox1", "Civic Address");
    int row = fill(civic,
                   {{"FlatEdit1", "FlatEdit2"}, {"FlatEdit3", "FlatEdit14"}, {"FlatMemo1"},
                    {"FlatEdit5", "FlatEdit4"}, {"FlatEdit6", "FlatEdit7"}},
                   true);
    icbCat_ = new QComboBox;
    icbCat_->setObjectName(QStringLiteral("ICBCat"));
    icbCat_->setMinimumContentsLength(12);
    // Also emitted when code sets the index, so showing a contact of another category runs
    // ICBCatChange just as a choice by the user does.
    connect(icbCat_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { ICBCatChange(index); });
    auto* civicGrid = static_cast<QGridLayout*>(civic->layout());
    QLabel* categoryLabel = makeLabel("Label37", "Categorie :");
    NameAfterLabel(categoryLabel, icbCat_);
    civicGrid->addWidget(categoryLabel, row, 0);
    civicGrid->addWidget(icbCat_, row, 1, 1, 2);

    auto* phones = makeGroup("GroupBox2", "Phone numbers");
    fill(phones, {{"FlatEdit8"}, {"FlatEdit9"}, {"FlatEdit40"}, {"FlatEdit10"}, {"FlatEdit11"},
                  {"FlatEdit12"}, {"FlatEdit13"}},
         false);
    auto* electronic = makeGroup("GroupBox3", "Electronic address/Birthday");
    fill(electronic, {{"FlatEdit15"}, {"FlatEdit18"}, {"FlatEdit19"}, {"FlatEdit16"},
                      {"FlatEdit17"}, {"FlatEdit41"}},
         false);
    // The six fields fill rows 0 to 5; the empty row 6 takes the spare height, so the fields stay
    // together at the top next to the seven phone rows.
    static_cast<QGridLayout*>(electronic->layout())->setRowStretch(6, 1);
    {
        // The address box takes what a tall page has to spare, for its street memo.
        QVBoxLayout* page = ScrolledPage(general);
        page->addWidget(civic, 1);
        auto* lower = new QHBoxLayout;
        lower->addWidget(phones, 1);
        lower->addWidget(electronic, 1);
        page->addLayout(lower);
    }

    // Business page.
    auto* company = makeGroup("GroupBox6", "Buisness Information");
    fill(company, {{"FlatEdit27"}, {"FlatMemo3"}, {"FlatEdit29", "FlatEdit30"},
                   {"FlatEdit31", "FlatEdit32"}, {"FlatEdit22", "FlatEdit28"},
                   {"FlatEdit37", "FlatEdit38"}},
         true);
    auto* companyPhones = makeGroup("GroupBox8", "Company phones number");
    fill(companyPhones, {{"FlatEdit33", "FlatEdit34"}, {"FlatEdit20", "FlatEdit21"},
                         {"FlatEdit23", "FlatEdit24"}, {"FlatEdit25", "FlatEdit26"}},
         true);
    auto* companyElectronic = makeGroup("GroupBox5", "Company electronic address");
    fill(companyElectronic, {{"FlatEdit35"}, {"FlatEdit42"}, {"FlatEdit43"}, {"FlatEdit36"}}, false);
    {
        QVBoxLayout* page = ScrolledPage(business);
        page->addWidget(company, 1);
        page->addWidget(companyPhones);
        page->addWidget(companyElectronic);
    }

    // Personal page.
    auto* family = makeGroup("GroupBox7", "Family");
    auto* familyGrid = static_cast<QGridLayout*>(family->layout());
    {
        const DetailField* f = FieldOfEditor(QStringLiteral("JvDateEdit1"));
        dateEdit_ = makeLine(*f);
        dateEdit_->setPlaceholderText(dateFormat_);
        dateButton_ = new QToolButton;
        dateButton_->setObjectName(QStringLiteral("JvDateEdit1Button"));
        dateButton_->setText(QStringLiteral("▾"));
        dateButton_->setToolTip(QStringLiteral("Choose a date"));
        NameAfterToolTip(dateButton_);  // its text is an arrow glyph
        dateButton_->setFixedSize(22, 22);
        dateButton_->setPopupMode(QToolButton::InstantPopup);
        dateButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));  // the glyph is the arrow
        auto* menu = new QMenu(dateButton_);
        dateButton_->setMenu(menu);
        // The calendar is made the first time it is asked for: most contacts are never
        // given a date with it, and it is one of the costlier widgets of the window.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            auto* calendar = menu->findChild<QCalendarWidget*>();
            if (!calendar) {
                calendar = new QCalendarWidget(menu);
                auto* action = new QWidgetAction(menu);
                action->setDefaultWidget(calendar);
                menu->addAction(action);
                // The chosen day is written to the edit, not to the record: textChanged then
                // stores it by the same path as a typed date.
                connect(calendar, &QCalendarWidget::clicked, this, [this, menu](QDate date) {
                    menu->close();
                    dateEdit_->setText(QLocale().toString(date, dateFormat_));
                });
            }
            // The birthday is free text. When it is empty or does not fit dateFormat_ the date is
            // invalid and the calendar opens on today; the edit keeps its text until a day is
            // clicked.
            QDate date = QLocale().toDate(dateEdit_->text(), dateFormat_);
            calendar->setSelectedDate(date.isValid() ? date : QDate::currentDate());
        });
        auto* dateRow = new QHBoxLayout;
        dateRow->setSpacing(2);
        dateRow->addWidget(dateEdit_, 1);
        dateRow->addWidget(dateButton_);
        QLabel* dateLabel = makeLabel(f->label, f->caption);
        NameAfterLabel(dateLabel, dateEdit_);
        familyGrid->addWidget(dateLabel, 0, 0);
        familyGrid->addLayout(dateRow, 0, 1);

        listView1_ = new QListWidget;
        listView1_->setObjectName(QStringLiteral("ListView1"));
        listView1_->setEditTriggers(QAbstractItemView::DoubleClicked |
                                    QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::SelectedClicked);
        // The view does not take ownership of its delegate, so listView1_ is also given as the
        // parent. The first callback uses the two buttons created further down, which works
        // because it runs only when an in-place edit opens.
        listView1_->setItemDelegate(new ChildDelegate(
            [this] {
                if (addButton_->isEnabled()) deleteButton_->setEnabled(true);
            },
            refuse, listView1_));
        listView1_->setMinimumHeight(90);
        addButton_ = new QPushButton(QStringLiteral("Add"));
        addButton_->setObjectName(QStringLiteral("CorelButton1"));
        deleteButton_ = new QPushButton(QStringLiteral("Delete"));
        deleteButton_->setObjectName(QStringLiteral("CorelButton3"));
        deleteButton_->setEnabled(false);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(addButton_);
        buttons->addWidget(deleteButton_);
        buttons->addStretch(1);
        auto* childrenRow = new QHBoxLayout;
        childrenRow->addWidget(listView1_, 1);
        childrenRow->addLayout(buttons);
        QLabel* childrenLabel = makeLabel("Label44", "Childrens:");
        childrenLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        childrenLabel->setContentsMargins(0, 3, 0, 0);
        NameAfterLabel(childrenLabel, listView1_);
        familyGrid->addWidget(childrenLabel, 1, 0);
        familyGrid->addLayout(childrenRow, 1, 1);
        const DetailField* spouse = FieldOfEditor(QStringLiteral("FlatEdit39"));
        QLabel* spouseLabel = makeLabel(spouse->label, spouse->caption);
        QLineEdit* spouseEdit = makeLine(*spouse);
        NameAfterLabel(spouseLabel, spouseEdit);
        familyGrid->addWidget(spouseLabel, 2, 0);
        familyGrid->addWidget(spouseEdit, 2, 1);
        familyGrid->setColumnStretch(1, 1);

        connect(addButton_, &QPushButton::clicked, this, [this] { CorelButton1Click(); });
        connect(deleteButton_, &QPushButton::clicked, this, [this] { CorelButton3Click(); });
        // itemChanged reports an edited name but not rows that come or go, hence the two model
        // signals beside it. All three end in ListView1Change, which stores the whole list of
        // children anew.
        connect(listView1_, &QListWidget::itemChanged, this, [this] { ListView1Change(); });
        connect(listView1_->model(), &QAbstractItemModel::rowsInserted, this, [this] { ListView1Change(); });
        connect(listView1_->model(), &QAbstractItemModel::rowsRemoved, this, [this] { ListView1Change(); });
        connect(listView1_, &QListWidget::itemSelectionChanged, this, [this] { UpdateDeleteButton(); });
    }
    auto* comments = makeGroup("GroupBox4", "Comments:");
    static_cast<QGridLayout*>(comments->layout())
        ->addWidget(makeMemo(*FieldOfEditor(QStringLiteral("FlatMemoComments"))), 0, 0);
    {
        QVBoxLayout* page = ScrolledPage(personal);
        page->addWidget(family);
        page->addWidget(comments, 1);
    }
    // The page is compared by pointer and not by tab number, so the test still holds if the tabs
    // are put in another order.
    connect(this, &QTabWidget::currentChanged, this, [this, personal](int index) {
        if (widget(index) == personal) TabSheet3Show();
    });
}

// A birthday already shown keeps its text, as it is stored as text and not as a date. If it does
// not fit the new format, the calendar cannot read it and opens on today.
void DetailEditor::SetShortDateFormat(const QString& format) {
    dateFormat_ = format;
    dateEdit_->setPlaceholderText(format);
}

// The message shows the character and its code in hexadecimal with at least four digits: a Greek
// alpha gives 03B1, a character above U+FFFF keeps its five or six digits. U+FFFD, the replacement
// character, is shown as a question mark. The tool tip needs a visible editor to stand under;
// OnInputRefused gets the message either way.
void DetailEditor::RefuseInput(QWidget* editor, char32_t character) {
    const QString shown = character == 0xFFFD ? QStringLiteral("?")
                                              : QString::fromUcs4(&character, 1);
    const QString message = UiQText(
        kTxtCharacterRefused,
        {shown, QString::number(static_cast<uint>(character), 16).toUpper().rightJustified(4, QLatin1Char('0'))});
    QApplication::beep();
    if (editor->isVisible())
        QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), message, editor);
    if (OnInputRefused) OnInputRefused(message);
}

// The test that the change handlers make before writing to a contact: nothing for no item or a
// group item, for a locked contact and for an encrypted book. Disabled editors alone would not do,
// since texts set by code raise the same signals as typing.
std::optional<int32_t> DetailEditor::EditableFocusedContact() const {
    auto i = tree_.FocusedContact();
    if (!i || book_.Contacts[static_cast<size_t>(*i)].Locked || book_.BookEncrypted == 1)
        return std::nullopt;
    return i;
}

// Runs when the tree's selection changes. With a group item or nothing focused there is no undo
// copy and no filling, but the enabled states and the status bar are still brought up to date.
// When OnUpdateCommandStates is not bound, the editors are enabled here according to
// DetailsEditable.
void DetailEditor::ListClick() {
    // The copy Undo restores is taken first, so that the command states see it.
    std::optional<int32_t> focused;
    if (tree_.FocusedItem()) focused = tree_.FocusedContact();
    if (focused) TakeUndoCopy(book_, *focused);
    if (OnUpdateCommandStates)
        OnUpdateCommandStates();
    else
        SetDetailsEnabled(DetailsEditable(book_, tree_.FocusedContact()));
    if (OnUpdateStatusBar) OnUpdateStatusBar();
    if (!tree_.FocusedItem()) return;
    // Filling raises the same change signals as typing. With EditingEnabled on, the first setText
    // would store all the editors, the others still holding the previous contact, into the new
    // one. The guard turns it on again however the function is left.
    book_.EditingEnabled = false;
    auto restore = qScopeGuard([this] { book_.EditingEnabled = true; });
    if (auto i = focused) {
        FillContactDetails(book_.Contacts[static_cast<size_t>(*i)]);
        if (OnMailingShow) OnMailingShow();
        if (OnFaxingListShow) OnFaxingListShow();
    }
}

// Expects EditingEnabled to be off, since the widgets set here raise their change signals. It can
// also run for the contact being typed in, when NameChanged makes the moved item current again, so
// an edit that already shows the right text is left alone.
void DetailEditor::FillContactDetails(const TEnreg& contact) {
    for (const DetailField& f : DetailFields()) {
        QWidget* w = findChild<QWidget*>(QLatin1String(f.editor));
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            // Setting an equal text would move the caret of the editor being typed in.
            const QString text = ToQt(contact.Text(f.field));
            if (edit->text() != text) {
                edit->setText(text);
                // A text wider than its box shows from its start.
                edit->setCursorPosition(0);
            }
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            const QString text = MemoText(contact.Text(f.field));
            if (memo->toPlainText() != text) memo->setPlainText(text);
            // Keeps the text as the memo gives it back together with the stored bytes it came
            // from. StoreContactDetails needs the pair to leave an untouched memo's bytes alone,
            // as the round trip is not exact: a lone LF in the record would return as CR LF.
            memoShown_[memo] = {memo->toPlainText(), contact.Text(f.field)};
        }
    }
    // A category the combo has no item for shows as no choice, index -1, and StoreContactDetails
    // then leaves the stored number as it is.
    icbCat_->setCurrentIndex(contact.Category >= 0 && contact.Category < icbCat_->count()
                                 ? contact.Category
                                 : -1);
    listView1_->clear();
    for (const TText& child : contact.Children) {
        // Gaps are closed in the list: "Ann", an empty place and "Bob" show as two rows, and the
        // next store puts Bob in the second place.
        if (child.empty()) continue;
        auto* item = new QListWidgetItem(ToQt(child.str()));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        listView1_->addItem(item);
    }
}

// Writes all the editors to contact i, not only the one that changed, so they must be showing that
// very contact. An index outside the book is ignored and does not mark it modified; with a valid
// one the book is marked even when the texts turn out equal.
void DetailEditor::StoreContactDetails(int32_t i) {
    if (!book_.ValidContact(i)) return;
    book_.BookModified = true;
    TEnreg& contact = book_.Contacts[static_cast<size_t>(i)];
    for (const DetailField& f : DetailFields()) {
        QWidget* w = findChild<QWidget*>(QLatin1String(f.editor));
        std::optional<std::string> bytes;
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            bytes = FromQt(edit->text());
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            const QString text = memo->toPlainText();
            // Both halves of the remembered pair are tested. After typing a letter and deleting it
            // again the memo shows the first text, but the record holds the one in between, so the
            // text has to be written after all.
            auto shown = memoShown_.find(memo);
            if (shown != memoShown_.end() && shown->second.first == text &&
                shown->second.second == contact.Text(f.field))
                continue;
            bytes = FromMemo(text);
        }
        // Input is checked as it is typed, so this fails only for text set from outside;
        // the stored value is then kept rather than altered.
        if (bytes) contact.Text(f.field) = std::move(*bytes);
    }
    // The places are all cleared first so that a shorter list leaves no old name behind: with
    // three names stored and two rows left, the third place ends up empty. Rows beyond kChildCount
    // are not stored.
    for (TText& child : contact.Children) child.clear();
    for (int r = 0; r < listView1_->count() && r < kChildCount; ++r)
        if (auto bytes = FromQt(listView1_->item(r)->text()))
            contact.Children[static_cast<size_t>(r)] = std::move(*bytes);
    // With no categories to choose from the contact keeps its own.
    if (icbCat_->currentIndex() >= 0) contact.Category = icbCat_->currentIndex();
    if (OnUpdateStatusBar) OnUpdateStatusBar();
}

void DetailEditor::ClearContactDetails() {
    // Emptying must never store: the editors would write blanks into the focused contact.
    const bool wasEnabled = book_.EditingEnabled;
    book_.EditingEnabled = false;
    // Puts back the earlier value and not simply true, so that a caller who had already switched
    // storing off finds it still off.
    auto restore = qScopeGuard([this, wasEnabled] { book_.EditingEnabled = wasEnabled; });
    for (const char* name : {"FlatMemoComments", "FlatMemo1", "FlatMemo3"})
        if (auto* memo = findChild<QPlainTextEdit*>(QLatin1String(name))) memo->clear();
    // With the memos emptied, the remembered pairs no longer describe what they show.
    memoShown_.clear();
    dateEdit_->clear();
    icbCat_->setCurrentIndex(icbCat_->count() > 0 ? 0 : -1);
    listView1_->clear();
    // The numbered edits are found by name, and a number that has no edit is passed over. A new
    // edit numbered above 43 would need a higher bound here to be emptied.
    for (int n = 1; n <= 43; ++n)
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("FlatEdit%1").arg(n))) edit->clear();
}

// Switches edits, memos and labels inside the group boxes; the action buttons there match none of
// the casts and keep the state they have. The Delete button is not set here either:
// UpdateDeleteButton derives it from the Add button at the next change in the list or its
// selection.
void DetailEditor::SetDetailsEnabled(bool enabled) {
    icbCat_->setEnabled(enabled);
    for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox3", "GroupBox6", "GroupBox8",
                             "GroupBox5", "GroupBox7", "GroupBox4"}) {
        auto* box = findChild<QGroupBox*>(QLatin1String(name));
        for (QWidget* w : box->findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                qobject_cast<QLabel*>(w))
                w->setEnabled(enabled);
        }
    }
    dateButton_->setEnabled(enabled);
    addButton_->setEnabled(enabled);
    listView1_->setEnabled(enabled);
    // These two lists are not made by BuildPages, so they may not exist yet, as when the
    // constructor calls this; hence the null test, which the group boxes above do without.
    for (const char* name : {"CLBMailingList", "CLBFaxingList"})
        if (auto* w = findChild<QWidget*>(QLatin1String(name))) w->setEnabled(enabled);
}

// EditingEnabled tells a change by the user from filling and clearing, which raise the same
// signals but must not write to the book.
void DetailEditor::StoreFocused() {
    if (!book_.EditingEnabled) return;
    if (auto i = EditableFocusedContact()) StoreContactDetails(*i);
}

void DetailEditor::FlatEdit1Change(QLineEdit* sender) {
    if (!book_.EditingEnabled) return;
    auto i = EditableFocusedContact();
    if (!i) return;
    // Title and nickname are not shown in the tree: they are stored and nothing else, so
    // typing in them never moves the input focus.
    if (sender && sender->objectName() != QLatin1String("FlatEdit1")) {
        StoreContactDetails(*i);
        return;
    }
    auto* edit = findChild<QLineEdit*>(QStringLiteral("FlatEdit1"));
    // The tree's name order decides which column shows the first name. With the surname first it
    // is the second column, so the text is replaced and the item stays where it is; otherwise it
    // is the leading name, and NameChanged settles whether the item moves.
    if (tree_.SurnameFirst()) {
        tree_.FocusedItem()->setText(kOtherNameColumn, edit->text());
        StoreContactDetails(*i);
        return;
    }
    NameChanged(*i, edit, fnFirstName);
}

// The mirror of FlatEdit1Change: the surname leads only when SurnameFirst is on. In the other
// order its column is updated and the contact stored, with no move.
void DetailEditor::FlatEdit2Change() {
    if (!book_.EditingEnabled) return;
    auto i = EditableFocusedContact();
    if (!i) return;
    auto* edit = findChild<QLineEdit*>(QStringLiteral("FlatEdit2"));
    if (!tree_.SurnameFirst()) {
        tree_.FocusedItem()->setText(kOtherNameColumn, edit->text());
        StoreContactDetails(*i);
        return;
    }
    NameChanged(*i, edit, fnSurname);
}

// Stores a change to the leading name and moves the item when the first character differs. The old
// name has to be copied before StoreContactDetails overwrites it. Windows-1252 has one byte per
// character, so front() is the whole first character: "Anna" to "Anne" stops at the comparison,
// "Anna" to "Hanna" goes on, and so does a name that was emptied or begun from empty.
void DetailEditor::NameChanged(int32_t i, QLineEdit* edit, int field) {
    tree_.FocusedItem()->setText(kNameColumn, edit->text());
    const std::string stored = book_.Contacts[static_cast<size_t>(i)].Text(field);
    const std::string typed = FromQt(edit->text()).value_or(std::string());
    StoreContactDetails(i);
    if (!typed.empty() && !stored.empty() && typed.front() == stored.front()) return;

    // The first letter decides the group and the place: the item moves there.
    // The undo copy stays the one taken when the contact was first shown.
    const TEnreg undo = book_.UndoContact;
    const int32_t undoIndex = book_.UndoContactIndex;
    QTreeWidgetItem* item = tree_.FocusedItem();
    // A successful move keeps the item pointer good. The rebuild makes it stale, so the contact is
    // looked up again, and the result is null when the tree does not show it; the selection is
    // then skipped.
    if (!tree_.PlaceContactItem(item)) {
        tree_.SaveGroupExpansion();
        tree_.RebuildContactTree();
        tree_.RestoreGroupExpansion();
        item = tree_.FindContactNode(i);
    }
    if (item) {
        if (tree_.Options().GroupByInitial && item->parent()) item->parent()->setExpanded(true);
        SetDetailsEnabled(true);
        tree_.List()->setCurrentItem(item, kNameColumn, QItemSelectionModel::ClearAndSelect);
        tree_.List()->scrollToItem(item);
    }
    book_.UndoContact = undo;
    book_.UndoContactIndex = undoIndex;
    // Comes last, after the tree's selection and the refilled editors, so that the user can go on
    // typing in the name.
    edit->setFocus();
}

// Runs for a choice by the user and for an index set by code. The focused contact's icon follows
// in both cases, empty for index -1 or for a category without an icon, while StoreFocused writes
// only when EditingEnabled is on.
void DetailEditor::ICBCatChange(int index) {
    QTreeWidgetItem* item = tree_.FocusedItem();
    if (item && !ContactTree::IsGroupItem(item) && tree_.Options().ShowTreeImages) {
        const QList<QIcon>& icons = tree_.CategoryIcons();
        item->setIcon(kNameColumn, index >= 0 && index < icons.size() ? icons[index] : QIcon());
    }
    StoreFocused();
}

void DetailEditor::ListView1Change() {
    if (!tree_.FocusedItem()) return;
    // A committed in-place edit arrives after the click that selected another row: the
    // button follows the selection rather than going grey under a selected row.
    UpdateDeleteButton();
    StoreFocused();
}

// The Add button's state tells whether the details can be edited, since SetDetailsEnabled sets it;
// Delete needs that and a selected row.
void DetailEditor::UpdateDeleteButton() {
    deleteButton_->setEnabled(addButton_->isEnabled() && !listView1_->selectedItems().isEmpty());
}

// With kChildCount rows there is no place left in the record for another, so a beep is all that
// happens. addItem already raises rowsInserted, and the blank row is stored as an empty child
// before anything is typed; the finished name arrives later through itemChanged. An unnamed row is
// left out the next time the contact is shown.
void DetailEditor::CorelButton1Click() {
    if (listView1_->count() >= kChildCount) {
        QApplication::beep();
        return;
    }
    auto* item = new QListWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    listView1_->addItem(item);
    listView1_->setCurrentItem(item);
    listView1_->editItem(item);
}

void DetailEditor::CorelButton3Click() {
    const auto selected = listView1_->selectedItems();
    // takeItem hands the item over to the caller, so it has to be deleted here. The loop goes over
    // a copy of the selection because each removal changes the real one.
    for (QListWidgetItem* item : selected) delete listView1_->takeItem(listView1_->row(item));
    deleteButton_->setEnabled(false);
    if (auto i = EditableFocusedContact()) StoreContactDetails(*i);
}

// Entering the page starts with Delete off; a change of the selection or the list, or the start of
// an in-place edit, can switch it on again.
void DetailEditor::TabSheet3Show() { deleteButton_->setEnabled(false); }

} // namespace vl
