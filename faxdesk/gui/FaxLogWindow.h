#pragma once
// TFFaxLog, the fax log window: the fax report of the latest batch as a
// printable text (the user's identity, then one block per reported recipient).
#include "faxdesk/FaxLogText.h"

#include <QDialog>

#include <functional>
#include <string>

class QPrinter;
class QPushButton;
class QTextEdit;

namespace vl {

class TFFaxLog : public QDialog {
    Q_OBJECT
public:
    // reportFile: the fax report (".rsd") of the open book.
    TFFaxLog(QWidget* owner, std::string reportFile, TFaxLogTextSource source);

    QTextEdit* RELog = nullptr;
    QPushButton* BtprintLog = nullptr;
    QPushButton* BClose = nullptr;

    // Before each print: the printer may be set up here (tests print to PDF).
    std::function<void(QPrinter&)> PreparePrinter;

    void SetCaptions(std::vector<std::string> captions) { source_.Captions = std::move(captions); }
    // What FormShow reads and how it words it (a later batch may be of another book).
    void SetReport(std::string reportFile, TFaxLogTextSource source) {
        reportFile_ = std::move(reportFile);
        source_ = std::move(source);
    }
    const std::string& ReportFile() const { return reportFile_; }
    void FormShow();
    void BtprintLogClick();
    void BCloseClick() { close(); }
    // The view starts at the first record, below the heading.
    void ScrollToFirstRecord();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string reportFile_;
    TFaxLogTextSource source_;
};

// The fax report of a book, where the fax server's completions write it (with
// no book open, the one in the user data folder).
std::string FaxLogReportFileName(const std::string& bookFileName);

} // namespace vl

namespace vl {

class TMainFrame;

// Opens the fax log window of the main window's book modally (form key
// "faxlog"); prepare, when given, sees the window before it is shown.
void ShowFaxLogWindow(TMainFrame& window, const std::function<void(TFFaxLog&)>& prepare = {});
// The fax log window at the end of a batch: shown beside whatever is open,
// without taking the focus from the window the user works in, and not modal;
// one such window at a time (a later batch refreshes it).
TFFaxLog* ShowFaxLogWindowAside(TMainFrame& window, const std::function<void(TFFaxLog&)>& prepare = {});

} // namespace vl
