#include "faxdesk/gui/FaxLogWindow.h"

#include "core/FileIO.h"
#include "faxdesk/FaxLogs.h"
#include "core/gui/LanguageApplier.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vl {

TFFaxLog::TFFaxLog(QWidget* owner, std::string reportFile, TFaxLogTextSource source)
    : QDialog(owner), reportFile_(std::move(reportFile)), source_(std::move(source)) {
    setObjectName("FFaxLog");
    setWindowTitle("Fax log");
    resize(686, 360);
    RELog = new QTextEdit(this);
    RELog->setObjectName("RELog");
    RELog->setReadOnly(true);
    RELog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    BtprintLog = new QPushButton("Print log", panel);
    BtprintLog->setObjectName("BtprintLog");
    BClose = new QPushButton("Close", panel);
    BClose->setObjectName("BClose");
    auto* buttons = new QHBoxLayout(panel);
    buttons->addStretch();
    buttons->addWidget(BtprintLog);
    buttons->addWidget(BClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RELog, 1);
    layout->addWidget(panel);
    connect(BtprintLog, &QPushButton::clicked, this, [this] { BtprintLogClick(); });
    connect(BClose, &QPushButton::clicked, this, [this] { BCloseClick(); });
}

void TFFaxLog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    // The view has its final size once shown.
    QTimer::singleShot(0, this, [this] { ScrollToFirstRecord(); });
}

void TFFaxLog::FormShow() {
    RELog->clear();
    const auto report = TryReadWholeFile(reportFile_);
    if (!report) return;  // no batch reported yet
    // "Comic Sans SM" is nowhere to be had; a rounded family where there is one.
    QFont font("Comic Sans MS", 12);
    font.setStyleHint(QFont::SansSerif);
    RELog->document()->setDefaultFont(font);
    QStringList lines;
    for (const std::string& line : BuildFaxLogLines(*report, source_)) lines << Win1252ToQString(line);
    RELog->setPlainText(lines.join('\n'));
    RELog->setAlignment(Qt::AlignLeft);
    ScrollToFirstRecord();
}

void TFFaxLog::ScrollToFirstRecord() {
    // The heading (the user's identity, often blank) is above: the first
    // record's separator starts the view.
    const QTextBlock first = RELog->document()->findBlockByNumber(kFaxLogHeadingLines);
    if (!first.isValid()) return;
    QTextCursor cursor(first);
    RELog->setTextCursor(cursor);
    const qreal top = RELog->document()->documentLayout()->blockBoundingRect(first).top();
    RELog->verticalScrollBar()->setValue(static_cast<int>(top));
}

void TFFaxLog::BtprintLogClick() {
    QPrinter printer;
    printer.setDocName(windowTitle());
    if (PreparePrinter) PreparePrinter(printer);
    RELog->print(&printer);
}

std::string FaxLogReportFileName(const std::string& bookFileName) {
    return FaxReportFileName(bookFileName);
}

} // namespace vl

#include "core/Language.h"
#include "core/gui/MainFrame.h"

#include <QApplication>
#include <QPointer>

namespace vl {

namespace {

// The report of the book open now, worded in the language and with the
// identity of now. The captions are read by the language applier: taken after it.
TFaxLogTextSource SourceOf(TMainFrame& window) {
    const std::string language = window.Config().Language;
    TFaxLogTextSource source;
    source.Identity = window.Config().UserIdentity;
    source.ResultText = [language](int16_t code) { return FaxErrorText(language, code); };
    source.DateTimeText = [](TDateTime at) { return DateToStr(at) + " " + TimeToStr(at); };
    source.Captions = Texts()[TextTable::FaxLogCaptions];
    return source;
}

} // namespace

void ShowFaxLogWindow(TMainFrame& window, const std::function<void(TFFaxLog&)>& prepare) {
    const std::string language = window.Config().Language;
    TFFaxLog log(&window, FaxLogReportFileName(window.Book().PhoneBookFileName), SourceOf(window));
    ApplyLanguage(&log, language, "faxlog");
    log.SetCaptions(Texts()[TextTable::FaxLogCaptions]);
    if (prepare) prepare(log);
    window.RunDialog(log);
}

TFFaxLog* ShowFaxLogWindowAside(TMainFrame& window, const std::function<void(TFFaxLog&)>& prepare) {
    // One window for every batch: a later batch refreshes the one still open,
    // with the report of the book open now (the batch's completions wrote there).
    static QPointer<TFFaxLog> open;
    if (open && open->parent() == &window) {
        ApplyLanguage(open, window.Config().Language, "faxlog");
        open->SetReport(FaxLogReportFileName(window.Book().PhoneBookFileName), SourceOf(window));
        open->FormShow();
        return open;
    }
    const std::string language = window.Config().Language;
    auto* log = new TFFaxLog(&window, FaxLogReportFileName(window.Book().PhoneBookFileName), SourceOf(window));
    log->setAttribute(Qt::WA_DeleteOnClose);
    ApplyLanguage(log, language, "faxlog");
    log->SetCaptions(Texts()[TextTable::FaxLogCaptions]);
    if (prepare) prepare(*log);
    // The user may be typing in another window: it keeps the focus.
    QWidget* active = QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();
    log->setAttribute(Qt::WA_ShowWithoutActivating);
    log->setModal(false);
    log->show();
    if (active && active != log) {
        active->activateWindow();
        if (focus) focus->setFocus(Qt::OtherFocusReason);
    }
    open = log;
    return log;
}

} // namespace vl
