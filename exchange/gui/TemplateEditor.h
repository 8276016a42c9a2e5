#pragma once
// The template editor: a plain text editor with a line-number gutter and HTML
// colouring (tags blue, attribute values red, character entities navy, the
// program's "$$" tags purple).
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <string>
#include <vector>

namespace vl {

class HtmlHighlighter : public QSyntaxHighlighter {
public:
    explicit HtmlHighlighter(QTextDocument* document);
    QTextCharFormat TagFormat, AttributeValueFormat, EntityFormat, IdentifierFormat, CommentFormat;

protected:
    void highlightBlock(const QString& text) override;
};

class TemplateEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TemplateEditor(QWidget* parent = nullptr);

    // The lines as Windows-1252 texts (throws Exception naming a character the code
    // page cannot hold), and back. SetLines clears the undo history.
    std::vector<std::string> Lines() const;
    void SetLines(const std::vector<std::string>& lines);
    // Caret line and column, counting from 1.
    int CaretLine() const;
    int CaretColumn() const;
    void SetCaret(int line, int column);
    // Puts tag at the caret as plain text (no selection is replaced); the caret ends
    // behind it. One undo step.
    void InsertTag(const std::string& tag);

    int GutterWidth() const;
    HtmlHighlighter* Highlighter() const { return highlighter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LineNumberGutter;
    void PaintGutter(QPaintEvent* event);
    QWidget* gutter_;
    HtmlHighlighter* highlighter_;
};

// Template file text (Windows-1252, CR LF or LF line ends) as editor lines, and back
// (CR LF after every line).
std::vector<std::string> SplitTemplateLines(const std::string& text);
std::string JoinTemplateLines(const std::vector<std::string>& lines);

} // namespace vl
