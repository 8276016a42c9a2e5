/*
 * Edits template text as Unicode in a plain text widget, while the bytes passed in and out stay
 * Windows-1252. SplitTemplateLines cuts file text into lines, SetLines loads them, Lines converts
 * them back and fails on a character that does not fit, and JoinTemplateLines makes file text
 * again. The line numbers live in a child widget beside the text, and its width follows the block
 * count. Colouring runs through the document's highlighter, one line at a time.
 */
#include "exchange/gui/TemplateEditor.h"

#include "core/Errors.h"
#include "core/TextCodec.h"
#include "core/gui/LanguageApplier.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>

namespace vl {

// Lies over the left viewport margin of the editor. Painting is forwarded because
// firstVisibleBlock, contentOffset and the block geometry are protected members of QPlainTextEdit.
class LineNumberGutter : public QWidget {
public:
    explicit LineNumberGutter(TemplateEditor* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->PaintGutter(event); }

private:
    TemplateEditor* editor_;
};

HtmlHighlighter::HtmlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    TagFormat.setForeground(Qt::blue);
    AttributeValueFormat.setForeground(Qt::red);
    EntityFormat.setForeground(QColor(0, 0, 128));
    IdentifierFormat.setForeground(QColor(128, 0, 128));
    CommentFormat.setForeground(Qt::darkGray);
}

// Keeps no state between lines, so a tag broken over two lines is coloured up to the end of the
// first. The order of the passes matters: a later setFormat replaces an earlier one, so an entity
// or a $$ name inside a tag gets its own colour.
void HtmlHighlighter::highlightBlock(const QString& text) {
    static const QRegularExpression tag(QStringLiteral("</?[A-Za-z!][^>]*>?"));
    static const QRegularExpression value(QStringLiteral("=\\s*(\"[^\"]*\"?|'[^']*'?)"));
    static const QRegularExpression entity(QStringLiteral("&#?[A-Za-z0-9]+;"));
    static const QRegularExpression identifier(QStringLiteral("\\$\\$[A-Z0-9_]+"));
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        setFormat(m.capturedStart(), m.capturedLength(), TagFormat);
        const QString inner = m.captured();
        for (auto v = value.globalMatch(inner); v.hasNext();) {
            const auto vm = v.next();
            // vm counts from the start of the tag, so the tag's offset in the line is added. Group
            // 1 leaves the equals sign in the tag colour.
            setFormat(m.capturedStart() + vm.capturedStart(1), vm.capturedLength(1), AttributeValueFormat);
        }
    }
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        setFormat(m.capturedStart(), m.capturedLength(), EntityFormat);
    }
    for (auto it = identifier.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        setFormat(m.capturedStart(), m.capturedLength(), IdentifierFormat);
    }
}

TemplateEditor::TemplateEditor(QWidget* parent) : QPlainTextEdit(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({QStringLiteral("Courier New"), font.family()});
    font.setPixelSize(13);
    setFont(font);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    gutter_ = new LineNumberGutter(this);
    highlighter_ = new HtmlHighlighter(document());
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(GutterWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A scroll moves the numbers already painted by dy; otherwise just the changed strip is
        // repainted.
        if (dy) gutter_->scroll(0, dy);
        else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    // A new document already has one block and has sent no blockCountChanged, so the first margin
    // is set here, after setFont, because GutterWidth measures the font.
    setViewportMargins(GutterWidth(), 0, 0, 0);
}

int TemplateEditor::GutterWidth() const {
    int digits = 1;
    for (int max = std::max(1, blockCount()); max >= 10; max /= 10) ++digits;
    return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
}

void TemplateEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    gutter_->setGeometry(QRect(r.left(), r.top(), GutterWidth(), r.height()));
}

// Walks down from the first visible block and stops below the area to repaint. The height is taken
// before moving to the next block, since it gives that block's top.
void TemplateEditor::PaintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible())
            painter.drawText(0, top, gutter_->width() - 4, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}

std::vector<std::string> TemplateEditor::Lines() const {
    std::vector<std::string> lines;
    for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        std::string bytes;
        bytes.reserve(static_cast<size_t>(text.size()));
        // Goes through UTF-16 units, so a character outside the basic plane is tested as two
        // surrogates. The first unit that does not fit ends the whole conversion, and no partial
        // list is returned.
        for (QChar c : text) {
            const auto byte = UnicodeToWin1252(c.unicode());
            if (!byte)
                throw Exception("Line " + std::to_string(b.blockNumber() + 1) + " holds the character \"" +
                                QString(c).toStdString() + "\", which the template's code page (Windows-1252) cannot hold.");
            bytes += static_cast<char>(*byte);
        }
        lines.push_back(std::move(bytes));
    }
    return lines;
}

// An empty list comes back from Lines as one empty line, because a document has at least one
// block.
void TemplateEditor::SetLines(const std::vector<std::string>& lines) {
    QStringList texts;
    for (const std::string& line : lines) texts << Win1252ToQString(line);
    setPlainText(texts.join(QLatin1Char('\n')));
}

int TemplateEditor::CaretLine() const { return textCursor().blockNumber() + 1; }
int TemplateEditor::CaretColumn() const { return textCursor().positionInBlock() + 1; }

// A line past the end goes to the last block. A block's length counts its separator, so length() -
// 1 is the place behind the text: in "abc" column 9 is clamped to offset 3.
void TemplateEditor::SetCaret(int line, int column) {
    QTextBlock block = document()->findBlockByNumber(std::max(0, line - 1));
    if (!block.isValid()) block = document()->lastBlock();
    QTextCursor c(block);
    c.setPosition(block.position() + std::clamp(column - 1, 0, block.length() - 1));
    setTextCursor(c);
}

void TemplateEditor::InsertTag(const std::string& tag) {
    QTextCursor c = textCursor();
    // insertText would replace a selection, so the copied cursor drops it first and the selected
    // text stays.
    c.clearSelection();
    c.setPosition(textCursor().position());
    c.insertText(Win1252ToQString(tag));
    setTextCursor(c);
}

// "a\r\nb" gives "a" and "b". A line end at the very end of the text adds no empty line, which
// makes this the inverse of JoinTemplateLines for lines without a line feed.
std::vector<std::string> SplitTemplateLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        size_t end = lf;
        // The test against start keeps an empty line from looking at a byte before its own
        // beginning.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

std::string JoinTemplateLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace vl
