/*
 * Turns numbered editing commands into changes of a rich text document. ExecCommand first asks
 * QueryStatus whether the command is enabled, applies it through the text cursor or a helper, and
 * then signals DisplayChanged, on which a listener can read QueryStatus and QueryValue again.
 * Pictures live in the document as named resources and the text refers to them by name;
 * InsertPicture, DocumentHtml and DocumentImages all depend on those names matching. Loading and
 * saving share fileName_, and the printer made at first use keeps its settings for later printing.
 */
#include "mail/gui/HtmlEditor.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PlainText.h"

#include "core/FileIO.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QUrl>

#include <cmath>

namespace vl {

// The index is the HTML size less one, so size 3 is 12 points at index 2. The header's extern
// declaration gives the array external linkage; a const defined without it would be private to
// this file.
const int kHtmlFontPoints[7] = {8, 10, 12, 14, 18, 24, 36};

namespace {

// Runs parallel to kHtmlFontPoints and is read with the index from SizeIndex, so both must change
// together.
const char* const kSizeTexts[7] = {"1  (  8 pt)", "2  (10 pt)", "3  (12 pt)", "4  (14 pt)",
                                   "5  (18 pt)", "6  (24 pt)", "7  (36 pt)"};

// A picture resource can be held as an image, a pixmap or still encoded bytes. A null result means
// none of these gave a picture.
QImage ImageOf(const QVariant& v) {
    if (v.canConvert<QImage>()) {
        QImage image = v.value<QImage>();
        if (!image.isNull()) return image;
    }
    if (v.canConvert<QPixmap>()) {
        QPixmap p = v.value<QPixmap>();
        if (!p.isNull()) return p.toImage();
    }
    if (v.typeId() == QMetaType::QByteArray) return QImage::fromData(v.toByteArray());
    return {};
}

bool IsPictureFile(const QString& fileName) {
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    return QImageReader::supportedImageFormats().contains(suffix);
}

} // namespace

THtmlEditor::THtmlEditor(QWidget* parent) : QTextEdit(parent) {
    setObjectName("Edit");
    setAcceptRichText(true);
    setAutoFormatting(QTextEdit::AutoNone);
    setContextMenuPolicy(Qt::NoContextMenu);
    QFont base = document()->defaultFont();
    // 12 points, HTML size 3. SizeIndex falls back to this font for text without a size of its
    // own.
    base.setPointSize(kHtmlFontPoints[2]);
    document()->setDefaultFont(base);
    connect(this, &QTextEdit::currentCharFormatChanged, this, &THtmlEditor::DisplayChanged);
    connect(this, &QTextEdit::selectionChanged, this, &THtmlEditor::DisplayChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        emit DisplayChanged();
        ReportElement();
    });
    connect(document(), &QTextDocument::undoAvailable, this, &THtmlEditor::DisplayChanged);
    connect(document(), &QTextDocument::redoAvailable, this, &THtmlEditor::DisplayChanged);

    // The three hooks start out as dialogs. A cancelled one gives an empty string, which the
    // callers take as nothing to do.
    OnAskLink = [this](const QString& current) {
        bool ok = false;
        const QString url = QInputDialog::getText(this, tr("Hyperlink"), tr("Address :"), QLineEdit::Normal,
                                                  current.isEmpty() ? QStringLiteral("http://") : current, &ok);
        return ok ? url.trimmed() : QString();
    };
    OnAskPictureFile = [this] {
        return QFileDialog::getOpenFileName(this, tr("Image"), {},
                                            tr("Pictures (*.png *.jpg *.jpeg *.gif *.bmp)"));
    };
    OnAskFindText = [this] {
        return QInputDialog::getText(this, tr("Find"), tr("Find what :"));
    };
}

// Defined here because the header only forward-declares QPrinter, and the unique_ptr needs the
// full type to delete it.
THtmlEditor::~THtmlEditor() = default;

// Counts up until a name has no resource, since a loaded document may already use image1.png. The
// counter is never set back, so this editor doesn't give out the same name twice.
QString THtmlEditor::NewImageName() {
    QString name;
    do {
        name = QStringLiteral("image%1.png").arg(++imageCounter_);
    } while (document()->resource(QTextDocument::ImageResource, QUrl(name)).isValid());
    return name;
}

QString THtmlEditor::InsertPicture(const QImage& image) {
    const QString name = NewImageName();
    // The resource goes in first, so the picture can be found when the text that names it is laid
    // out.
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.width());
    format.setHeight(image.height());
    textCursor().insertImage(format);
    return name;
}

void THtmlEditor::PasteHtml(const QString& html) {
    textCursor().insertHtml(html);
}

bool THtmlEditor::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void THtmlEditor::insertFromMimeData(const QMimeData* source) {
    // A source offering both a picture and HTML goes to the base class, so that text copied along
    // with the picture isn't dropped.
    if (source->hasImage() && !source->hasHtml()) {
        InsertPicture(qvariant_cast<QImage>(source->imageData()));
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

// Merging touches only the properties set in format, so text made bold keeps its font and colour.
// The first call changes the selection; the second also sets the format of text typed next, which
// matters when nothing is selected.
void THtmlEditor::MergeFormat(const QTextCharFormat& format) {
    QTextCursor cursor = textCursor();
    cursor.mergeCharFormat(format);
    mergeCurrentCharFormat(format);
}

// AlignAbsolute keeps left as left in right-to-left paragraphs, where Qt would otherwise swap the
// sides. QueryStatus masks the flag off again.
void THtmlEditor::SetAlignment(Qt::Alignment alignment) {
    setAlignment(alignment | Qt::AlignAbsolute);
    emit DisplayChanged();
}

// Decides by the list at the caret: the same style takes the selected blocks out of it, another
// style restyles it, and no list starts one. The edit block makes all of it one undo step.
void THtmlEditor::ToggleList(int style) {
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    QTextList* list = cursor.currentList();
    if (list && list->format().style() == style) {
        // Leaving the list: every selected block goes back to a plain paragraph.
        const int end = cursor.selectionEnd();
        QTextBlock block = document()->findBlock(cursor.selectionStart());
        // The comparison takes in a block that begins exactly at the selection's end. With nothing
        // selected, start and end are equal and just the caret's block is handled.
        while (block.isValid() && block.position() <= end) {
            if (QTextList* l = block.textList()) l->remove(block);
            // Read after the removal: the old format would still name the list. QTextList::remove
            // also passes the list's indent on to the block, which is why it is set to 0.
            QTextBlockFormat bf = block.blockFormat();
            bf.setIndent(0);
            QTextCursor(block).setBlockFormat(bf);
            block = block.next();
        }
    } else if (list) {
        // The format belongs to the list, so all its items change, selected or not.
        QTextListFormat lf = list->format();
        lf.setStyle(static_cast<QTextListFormat::Style>(style));
        list->setFormat(lf);
    } else {
        QTextListFormat lf;
        lf.setStyle(static_cast<QTextListFormat::Style>(style));
        lf.setIndent(1);
        cursor.createList(lf);
    }
    cursor.endEditBlock();
    emit DisplayChanged();
}

void THtmlEditor::ChangeIndent(int delta) {
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    if (QTextList* list = cursor.currentList()) {
        QTextListFormat lf = list->format();
        // A list stays at level 1 or deeper, while plain paragraphs can go down to 0. Outdenting a
        // list at level 1 gives max(1, 0), so nothing moves.
        lf.setIndent(std::max(1, lf.indent() + delta));
        list->setFormat(lf);
    } else {
        QTextBlockFormat bf = cursor.blockFormat();
        bf.setIndent(std::max(0, bf.indent() + delta));
        cursor.setBlockFormat(bf);
    }
    cursor.endEditBlock();
    emit DisplayChanged();
}

void THtmlEditor::InsertLink() {
    QTextCursor cursor = textCursor();
    const QString current = currentCharFormat().anchorHref();
    const QString url = OnAskLink ? OnAskLink(current) : QString();
    if (url.isEmpty()) return;
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(url);
    // Colour and underline are set by hand, since the anchor properties alone don't change how the
    // text looks.
    format.setForeground(QColor(0, 0, 0xEE));
    format.setFontUnderline(true);
    // With no selection the address itself becomes the link text. The format is then stripped of
    // its link parts, so typing goes on as ordinary text.
    if (!cursor.hasSelection()) {
        cursor.insertText(url, format);
        QTextCharFormat plain = format;
        plain.setAnchor(false);
        plain.setAnchorHref({});
        plain.clearForeground();
        plain.setFontUnderline(false);
        setCurrentCharFormat(plain);
    } else {
        cursor.mergeCharFormat(format);
    }
}

void THtmlEditor::InsertImageFromFile() {
    const QString fileName = OnAskPictureFile ? OnAskPictureFile() : QString();
    if (fileName.isEmpty()) return;
    QImage image(fileName);
    if (image.isNull()) {
        PlainMessageBox(this, QMessageBox::Warning, tr("Image"), UiQText(kTxtCannotOpenFile, {fileName}));
        return;
    }
    InsertPicture(image);
}

void THtmlEditor::Find() {
    const QString text = OnAskFindText ? OnAskFindText() : QString();
    if (text.isEmpty()) return;
    // Searches onward from the caret, then once more from the top. A second miss leaves the caret
    // at the start.
    if (!find(text)) {
        moveCursor(QTextCursor::Start);
        find(text);
    }
}

void THtmlEditor::PageSetup() {
    // Made once and kept, so choices in this dialog also hold for Print.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPageSetupDialog dialog(printer_.get(), this);
    dialog.exec();
}

void THtmlEditor::Print(bool withDialog) {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (withDialog) {
        QPrintDialog dialog(printer_.get(), this);
        if (dialog.exec() != QDialog::Accepted) return;
    }
    document()->print(printer_.get());
}

bool THtmlEditor::ExecCommand(int command) { return ExecCommand(command, QVariant()); }

// Refused commands return false without the closing signal. True means the command was run, even
// if the user then cancelled its dialog. In browse mode just copy, select all and find can pass
// the status check.
bool THtmlEditor::ExecCommand(int command, const QVariant& value) {
    if (!(QueryStatus(command) & kStatusEnabled)) return false;
    QTextCharFormat format;
    switch (command) {
    case cmdBold:
        // The format at the caret decides for the whole selection: if it is bold, all of it
        // becomes normal, otherwise all becomes bold.
        format.setFontWeight(QueryStatus(cmdBold) & kStatusLatched ? QFont::Normal : QFont::Bold);
        MergeFormat(format);
        break;
    case cmdItalic:
        format.setFontItalic(!(QueryStatus(cmdItalic) & kStatusLatched));
        MergeFormat(format);
        break;
    case cmdUnderline:
        format.setFontUnderline(!(QueryStatus(cmdUnderline) & kStatusLatched));
        MergeFormat(format);
        break;
    case cmdJustifyLeft: SetAlignment(Qt::AlignLeft); break;
    case cmdJustifyCenter: SetAlignment(Qt::AlignHCenter); break;
    case cmdJustifyRight: SetAlignment(Qt::AlignRight); break;
    case cmdJustifyFull: SetAlignment(Qt::AlignJustify); break;
    case cmdJustifyNone: SetAlignment(Qt::AlignLeft); break;
    case cmdIndent: ChangeIndent(+1); break;
    case cmdOutdent: ChangeIndent(-1); break;
    case cmdOrderList: ToggleList(QTextListFormat::ListDecimal); break;
    case cmdUnorderList: ToggleList(QTextListFormat::ListDisc); break;
    case cmdHyperlink: InsertLink(); break;
    case cmdImage: InsertImageFromFile(); break;
    case cmdHorizontalLine: textCursor().insertHtml(QStringLiteral("<hr />")); break;
    case cmdUndo: undo(); break;
    case cmdRedo: redo(); break;
    case cmdCut: cut(); break;
    case cmdCopy: copy(); break;
    case cmdPaste: paste(); break;
    case cmdSelectAll: selectAll(); break;
    case cmdClearSelection: {
        // textCursor returns a copy, so the change must be set back.
        QTextCursor c = textCursor();
        c.clearSelection();
        setTextCursor(c);
        break;
    }
    case cmdFind: Find(); break;
    case cmdPageSetup: PageSetup(); break;
    case cmdFontName:
        if (value.toString().isEmpty()) return false;
        format.setFontFamilies({value.toString()});
        MergeFormat(format);
        break;
    case cmdFontSize: {
        const int size = value.toInt();
        // Text that is no number converts to 0 and is refused here too. Size 5 takes index 4, so
        // 18 points.
        if (size < 1 || size > 7) return false;
        format.setFontPointSize(kHtmlFontPoints[size - 1]);
        MergeFormat(format);
        break;
    }
    case cmdForeColor:
    case cmdBackColor: {
        const QColor color(value.toString());
        if (!color.isValid()) return false;
        if (command == cmdForeColor)
            format.setForeground(color);
        else
            format.setBackground(color);
        MergeFormat(format);
        break;
    }
    // cmdFontNameStatus ends here: QueryStatus calls it enabled, but it has nothing to run.
    default: return false;
    }
    // The alignment, list and indent helpers have signalled already, so a listener can hear this
    // more than once per command.
    emit DisplayChanged();
    return true;
}

int THtmlEditor::QueryStatus(int command) const {
    if (BrowseMode()) {
        return command == cmdCopy && textCursor().hasSelection() ? kStatusEnabled
             : command == cmdSelectAll || command == cmdFind     ? kStatusEnabled
                                                                 : 0;
    }
    const QTextCharFormat cf = currentCharFormat();
    // Leaves one plain alignment value to compare. Qt counts AlignAbsolute among the horizontal
    // flags, so the mask alone would keep it and a right-aligned paragraph would not equal
    // AlignRight.
    const Qt::Alignment align = alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
    const QTextList* list = textCursor().currentList();
    auto latched = [](bool on) { return kStatusEnabled | (on ? kStatusLatched : 0); };
    switch (command) {
    case cmdBold: return latched(cf.fontWeight() >= QFont::Bold);
    case cmdItalic: return latched(cf.fontItalic());
    // A link is underlined for being a link, so the button doesn't latch on it.
    case cmdUnderline: return latched(cf.fontUnderline() && !cf.isAnchor());
    case cmdJustifyLeft: return latched(align == Qt::AlignLeft || align == Qt::AlignLeading);
    case cmdJustifyCenter: return latched(align == Qt::AlignHCenter);
    case cmdJustifyRight: return latched(align == Qt::AlignRight || align == Qt::AlignTrailing);
    case cmdJustifyFull: return latched(align == Qt::AlignJustify);
    case cmdOrderList: return latched(list && list->format().style() == QTextListFormat::ListDecimal);
    case cmdUnorderList: return latched(list && list->format().style() == QTextListFormat::ListDisc);
    case cmdOutdent:
        return list || textCursor().blockFormat().indent() > 0 ? kStatusEnabled : 0;
    case cmdUndo: return document()->isUndoAvailable() ? kStatusEnabled : 0;
    case cmdRedo: return document()->isRedoAvailable() ? kStatusEnabled : 0;
    case cmdCut:
    case cmdCopy: return textCursor().hasSelection() ? kStatusEnabled : 0;
    case cmdPaste: return canPaste() ? kStatusEnabled : 0;
    case cmdJustifyNone:
    case cmdIndent:
    case cmdHyperlink:
    case cmdHorizontalLine:
    case cmdImage:
    case cmdSelectAll:
    case cmdClearSelection:
    case cmdFind:
    case cmdPageSetup:
    case cmdFontName:
    case cmdFontNameStatus:
    case cmdFontSize:
    case cmdForeColor:
    case cmdBackColor: return kStatusEnabled;
    default: return 0;
    }
}

QVariant THtmlEditor::QueryValue(int command) const {
    const QTextCharFormat cf = currentCharFormat();
    switch (command) {
    case cmdForeColor: {
        // No brush means the text has no colour of its own, so the palette's text colour is
        // reported. The link colour 0, 0, 0xEE comes out as #0000EE.
        const QColor c = cf.foreground().style() == Qt::NoBrush ? palette().color(QPalette::Text)
                                                                : cf.foreground().color();
        return c.name(QColor::HexRgb).toUpper();
    }
    case cmdFontName: return cf.fontFamilies().toStringList().value(0, document()->defaultFont().family());
    // SizeIndex gives -1 for a size outside the table, which becomes 0.
    case cmdFontSize: return SizeIndex() + 1;
    default: return {};
    }
}

int THtmlEditor::FontIndex(const QStringList& fontNames) const {
    return fontNames.indexOf(QueryValue(cmdFontName).toString());
}

int THtmlEditor::SizeIndex() const {
    double points = currentCharFormat().fontPointSize();
    if (points <= 0) points = document()->defaultFont().pointSizeF();
    // Point sizes are doubles, so they are matched within 0.25: 13.9 counts as 14, index 3, while
    // 13 matches nothing.
    for (int i = 0; i < 7; ++i)
        if (std::abs(points - kHtmlFontPoints[i]) < 0.25) return i;
    return -1;
}

QString THtmlEditor::SizeText() const {
    const int i = SizeIndex();
    return i < 0 ? QString() : QString::fromLatin1(kSizeTexts[i]);
}

QString THtmlEditor::DocumentHtml() const { return document()->toHtml(); }

QString THtmlEditor::DocumentHtml(const std::function<QString(const QString&)>& mapSource) const {
    // The sources are changed in a clone, so the document on screen and its undo history stay as
    // they are.
    std::unique_ptr<QTextDocument> copy(document()->clone());
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            image.setName(mapSource(image.name()));
            QTextCursor cursor(copy.get());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
    return copy->toHtml();
}

QList<QPair<QString, QImage>> THtmlEditor::DocumentImages() const {
    QList<QPair<QString, QImage>> images;
    QStringList seen;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            if (!cf.isImageFormat()) continue;
            const QString name = cf.toImageFormat().name();
            if (seen.contains(name)) continue;
            // Noted before the lookup, so a picture that can't be loaded is tried once and then
            // left out.
            seen << name;
            const QImage image = ImageOf(document()->resource(QTextDocument::ImageResource, QUrl(name)));
            if (!image.isNull()) images.append({name, image});
        }
    }
    return images;
}

void THtmlEditor::NewDocument() {
    clear();
    fileName_.clear();
    // Otherwise relative picture names would still be looked up in the folder of the last opened
    // file.
    document()->setBaseUrl(QUrl());
    setCurrentCharFormat(QTextCharFormat());
}

bool THtmlEditor::OpenFile(const QString& name) {
    QString fileName = name;
    if (fileName.isEmpty())
        fileName = QFileDialog::getOpenFileName(this, tr("Open"), {},
                                                tr("HTML files (*.htm *.html);;Text files (*.txt);;Pictures (*.png *.jpg *.jpeg *.gif *.bmp);;All files (*)"));
    if (fileName.isEmpty()) return false;
    if (IsPictureFile(fileName)) {
        QImage image(fileName);
        if (image.isNull()) return false;
        clear();
        InsertPicture(image);
        return true;
    }
    const auto data = TryReadWholeFile(fileName.toStdString());
    if (!data) {
        PlainMessageBox(this, QMessageBox::Warning, tr("Open"), UiQText(kTxtCannotOpenFile, {fileName}));
        return false;
    }
    const QByteArray bytes = QByteArray::fromStdString(*data);
    // Set before the text is loaded, so relative picture sources are found beside the file. The
    // closing slash matters: without it the last folder would be dropped when a name is resolved.
    document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(fileName).absolutePath() + '/'));
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // Other suffixes are judged by the first 512 bytes, so a .txt file that starts with tags can
    // be loaded as HTML.
    if (suffix == "htm" || suffix == "html" || Qt::mightBeRichText(QString::fromUtf8(bytes.left(512))))
        setHtml(QString::fromUtf8(bytes));
    else
        setPlainText(QString::fromUtf8(bytes));
    fileName_ = fileName;
    return true;
}

bool THtmlEditor::Save() {
    // SaveAs sets a name before it calls back here, so the two don't loop.
    if (fileName_.isEmpty()) return SaveAs();
    try {
        WriteFileAtomically(fileName_.toStdString(), DocumentHtml().toUtf8().toStdString());
    } catch (const std::exception& e) {
        PlainMessageBox(this, QMessageBox::Warning, tr("Save"), QString::fromStdString(e.what()));
        return false;
    }
    document()->setModified(false);
    return true;
}

bool THtmlEditor::SaveAs(const QString& name) {
    QString fileName = name;
    if (fileName.isEmpty())
        fileName = QFileDialog::getSaveFileName(this, tr("Save as..."), fileName_, tr("HTML files (*.htm *.html)"));
    if (fileName.isEmpty()) return false;
    fileName_ = fileName;
    return Save();
}

// The first match wins, from picture through link, list and heading down to paragraph, so a linked
// picture is reported as a picture. The cursor's format is normally that of the character before
// it, so a caret just behind a picture still reports it.
void THtmlEditor::ReportElement() {
    const QTextCursor cursor = textCursor();
    const QTextCharFormat cf = cursor.charFormat();
    QString element;
    if (cf.isImageFormat())
        element = QStringLiteral("<img src=\"%1\">").arg(cf.toImageFormat().name());
    else if (cf.isAnchor())
        element = QStringLiteral("<a href=\"%1\">").arg(cf.anchorHref());
    else if (cursor.currentList())
        element = QStringLiteral("<li>");
    else if (const int level = cursor.blockFormat().headingLevel(); level > 0)
        element = QStringLiteral("<h%1>").arg(level);
    else
        element = QStringLiteral("<p>");
    emit ElementChanged(element);
}

} // namespace vl
