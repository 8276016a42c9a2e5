#pragma once
// The HTML editing control of the compose window: a rich text editor driven
// by numbered editing commands, so the window's buttons and menu items each
// run one command and read back whether it is enabled and latched.
#include <QStringList>
#include <QTextEdit>
#include <QVariant>
#include <functional>
#include <memory>

class QPrinter;

namespace vl {

// Editing command numbers.
enum THtmlCommand : int {
    cmdCopy = 15,
    cmdCut = 16,
    cmdFontName = 18,
    cmdFontSize = 19,
    cmdPaste = 26,
    cmdRedo = 29,
    cmdSelectAll = 31,
    cmdUndo = 43,
    cmdJustifyFull = 50,
    cmdBackColor = 51,
    cmdBold = 52,
    cmdForeColor = 55,
    cmdItalic = 56,
    cmdJustifyCenter = 57,
    cmdJustifyLeft = 59,
    cmdJustifyRight = 60,
    cmdUnderline = 63,
    cmdFind = 67,
    cmdFontNameStatus = 90,
    cmdJustifyNone = 94,
    cmdPageSetup = 2003,
    cmdClearSelection = 2007,
    cmdHyperlink = 2124,
    cmdHorizontalLine = 2150,
    cmdImage = 2168,
    cmdOrderList = 2184,
    cmdUnorderList = 2185,
    cmdIndent = 2186,
    cmdOutdent = 2187,
};

// Status bits of QueryStatus.
constexpr int kStatusEnabled = 2;
constexpr int kStatusLatched = 4;

// The point sizes of HTML font sizes 1 to 7.
extern const int kHtmlFontPoints[7];

class THtmlEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit THtmlEditor(QWidget* parent = nullptr);
    ~THtmlEditor() override;

    // Runs a command; false when the command is unknown or not enabled.
    bool ExecCommand(int command);
    bool ExecCommand(int command, const QVariant& value);
    // Bit flags: kStatusEnabled, kStatusLatched.
    int QueryStatus(int command) const;
    // The current value of cmdForeColor ("#RRGGBB"), cmdFontName, cmdFontSize (1-7, 0 none).
    QVariant QueryValue(int command) const;

    // The caret's font as an index into fontNames (-1 when absent), and its
    // size as an index 0-6 of the seven HTML sizes with the box text.
    int FontIndex(const QStringList& fontNames) const;
    int SizeIndex() const;
    QString SizeText() const;

    // The document's HTML. Pictures keep their resource names as sources.
    QString DocumentHtml() const;
    // The same with every picture source passed through mapSource.
    QString DocumentHtml(const std::function<QString(const QString&)>& mapSource) const;
    // The names and pictures of the pictures the document shows, in order,
    // each once.
    QList<QPair<QString, QImage>> DocumentImages() const;

    // Pastes html at the selection.
    void PasteHtml(const QString& html);
    // Inserts a picture at the caret under a new resource name; returns the name.
    QString InsertPicture(const QImage& image);

    void NewDocument();
    // Loads an HTML, text or picture file; with an empty name asks for one.
    bool OpenFile(const QString& fileName = {});
    bool Save();
    bool SaveAs(const QString& fileName = {});
    const QString& FileName() const { return fileName_; }
    void Print(bool withDialog);
    bool BrowseMode() const { return isReadOnly(); }

    // Dialog hooks, replaceable by tests: the link address, the picture file,
    // the text to find. An empty answer cancels.
    std::function<QString(const QString& current)> OnAskLink;
    std::function<QString()> OnAskPictureFile;
    std::function<QString()> OnAskFindText;

signals:
    // The selection, the caret's format or the document changed.
    void DisplayChanged();
    // A short description of the element at the caret, for the status bar.
    void ElementChanged(const QString& outerHtml);

protected:
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    void MergeFormat(const QTextCharFormat& format);
    void SetAlignment(Qt::Alignment alignment);
    void ToggleList(int style);
    void ChangeIndent(int delta);
    void InsertLink();
    void InsertImageFromFile();
    void Find();
    void PageSetup();
    void ReportElement();
    QString NewImageName();

    QString fileName_;
    int imageCounter_ = 0;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace vl
