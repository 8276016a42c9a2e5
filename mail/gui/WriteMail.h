#pragma once
// The compose window: writes a mailing (HTML or plain text, attachments,
// pictures, priority, receipt, charset) for the checked mailing lists and
// sends one message per member on a worker thread; or lays out a fax page for
// faxing lists or one number.
#include "core/DateTime.h"
#include "core/PhoneBook.h"
#include "core/Settings.h"
#include "mail/Mailing.h"

#include <QDialog>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QActionGroup;
class QComboBox;
class QDateEdit;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimeEdit;
class QToolBar;
class QToolButton;
class QWidget;

namespace vl {

class THtmlEditor;

// The character set chosen in the Character coding menu; kept for later
// windows of the same run.
extern std::string ComposeCharSet;
extern QColor ComposeForeColor;
extern QColor ComposeBackColor;

// "#RRGGBB" with upper-case digits.
QString ColorToHtml(const QColor& colour);
// "#1A2B3C" or a decimal colour number (0x00BBGGRR) to a colour.
QColor HtmlToColor(const QString& value);

// The Character coding menu: captions and charsets in item order.
struct TCharsetItem {
    const char* Caption;
    const char* CharSet;
};
extern const TCharsetItem kComposeCharsets[17];

// How the opener wants the window.
struct TComposeMode {
    bool ComposeMailMode = true;   // false: a fax page
    bool SingleNumberFax = false;  // fax to one number (else to faxing lists)
    std::string SingleFaxNumber;
    QString FaxLabelCaption = QStringLiteral("Fax:");  // the main window's fax label
    QString PhoneWord;             // message 9 of the language file
};

// The Insert HTML dialog.
class TFInsertHTML : public QDialog {
    Q_OBJECT
public:
    explicit TFInsertHTML(QWidget* owner);
    QLabel* Label1 = nullptr;
    QPlainTextEdit* InsHTML = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

class TFWriteMail : public QDialog {
    Q_OBJECT
public:
    TFWriteMail(QWidget* owner, TPhoneBook& book, const Settings& settings, TComposeMode mode = {});
    ~TFWriteMail() override;

    // Menus.
    QMenuBar* TBMailMenu = nullptr;
    QMenu* BtnSubMenuFiles = nullptr;
    QAction *BtnNewFile = nullptr, *BtnOpenFile = nullptr, *BtnSaveFile = nullptr, *BtnSaveFileAs = nullptr;
    QAction *BtnPrintMail = nullptr, *BtnPageSetup = nullptr, *BtnAttach = nullptr, *BtnSendMail = nullptr;
    QMenu* BtnSubMenuEdit = nullptr;
    QAction *BtnUndo = nullptr, *BtnRedo = nullptr, *BtnCut = nullptr, *BtnCopy = nullptr, *BtnPaste = nullptr;
    QAction *BtnSelectAll = nullptr, *BtnFind = nullptr;
    QMenu* BtnSubMenuInsert = nullptr;
    QAction *BtnInsertImage = nullptr, *BtnInsertLink = nullptr, *BtnInsertHr = nullptr, *BtnInsertHtml = nullptr;
    QMenu* BtnSubMenuOption = nullptr;
    QMenu* BntSubMenuPriority = nullptr;
    QAction *BtnLow = nullptr, *BtnNormal = nullptr, *BtnHight = nullptr, *BtnReceipt = nullptr;
    QMenu* BtnSubMenuCharacterCoding = nullptr;
    QAction* TBXItem[17] = {};

    // Main toolbar.
    QToolBar* TBMailButton = nullptr;
    QAction *BtnSendMail2 = nullptr, *BtnAttach2 = nullptr, *BtnUndo2 = nullptr, *BtnRedo2 = nullptr;
    QAction *BtnCut2 = nullptr, *BtnCopy2 = nullptr, *BtnPaste2 = nullptr, *TBtnScan = nullptr;

    // Mail header.
    QWidget* Panel1 = nullptr;
    QLabel* Label2 = nullptr;
    QListWidget* CLBDestinataires = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* ESubject = nullptr;
    QGroupBox* PanelAttachment = nullptr;
    QListWidget* LVAttachment = nullptr;
    QToolButton* PanelAttachmentCloseButton = nullptr;

    // Fax header.
    QWidget* Panel2 = nullptr;
    QLabel *Label3 = nullptr, *Label4 = nullptr, *LFaxNumber = nullptr;
    QLineEdit *ECoverFileName = nullptr, *EFaxHeader = nullptr, *EFaxNumber = nullptr;

    // Formatting toolbar and editor.
    QToolBar* TBToolbar1 = nullptr;
    QFontComboBox* CBFont = nullptr;
    QComboBox* CBSize = nullptr;
    QAction *BtnBiggerFont = nullptr, *BtnSmallerFont = nullptr, *BtnBold = nullptr, *BtnUnderline = nullptr;
    QAction *BtnItalic = nullptr, *BtnAlignLeft = nullptr, *BtnAlignCenter = nullptr, *BtnAlignRight = nullptr;
    QAction *BtnJustify = nullptr, *BtnOutdent = nullptr, *BtnIndent = nullptr, *BtnNumberedList = nullptr;
    QAction* BtnBulletedList = nullptr;
    QToolButton *BtnCharColor = nullptr, *BtnBackGroundColor = nullptr;
    QAction *BtnMoreColors = nullptr, *BackGroundMoreColors = nullptr;
    QAction *BtnLink = nullptr, *BtnImage = nullptr, *BtnInsertLine = nullptr;
    THtmlEditor* Edit = nullptr;

    // Send date (fax modes).
    QWidget* PanelDate = nullptr;
    QLabel *LSend = nullptr, *LDate = nullptr, *LTime = nullptr;
    QComboBox* CBSend = nullptr;
    QDateEdit* DatePicker = nullptr;
    QTimeEdit* TimePicker = nullptr;

    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel = nullptr;
    QProgressBar* ProgressBar = nullptr;

    // The SMTP port (the settings name only the host).
    int SmtpPort = 25;
    // How long the connect and each reply may take (ms).
    int ConnectTimeoutMs = 15000;
    int ReadTimeoutMs = 60000;

    // --- Hooks for the main window (and tests) ---
    // The history changed (a mailing was recorded): refresh the Mailing page.
    std::function<void()> OnHistoryChanged;
    // The book was marked modified (an unsaved book keeps its history in memory).
    std::function<void()> OnBookModified;
    // Shows the report of a mailing with failed recipients; the default is a
    // message box. heading is message 15 of the language file when it has one.
    std::function<void(const QString& heading, const QString& details)> OnReport;
    // Shows a message; the default is a message box.
    std::function<void(const QString&)> OnMessage;
    // The language file's message n (1-17); empty when it has none.
    std::function<QString(int n)> LanguageMessage;
    // Chooses a file to attach; the default is the open dialog.
    std::function<QString()> OnChooseAttachment;
    // Chooses a scanner among "name — vendor model" texts; -1 cancels.
    std::function<int(const QStringList&)> OnChooseScanSource;
    // Opens the colour dialog; an invalid colour cancels.
    std::function<QColor(const QColor&)> OnChooseColor;
    // Each status text of a running mailing, as it is shown.
    std::function<void(const QString&)> OnStatus;
    // Asked before the window closes with text that was not sent (close box,
    // Escape, reject()); returns QMessageBox::Save, Discard or Cancel. The
    // default is a message box. accept(), used once a mailing or fax went out,
    // closes without asking.
    std::function<int(const QString& question)> OnAskBeforeClosing;
    // Called when a mailing has ended (after the report, before the window closes).
    std::function<void(const std::vector<TMailingOutcome>&)> OnMailingFinished;

    // --- The fax route ---
    // Fax modes: Send hands the window to sendFax, which renders the fax page,
    // queues it and closes the window. Until one is set, Send stays disabled
    // in the fax modes.
    void SetSendFax(std::function<void(TFWriteMail&)> sendFax);
    // Fax modes: when the fax is to be sent, as Send fixed it (now, or the
    // chosen date and time when "Later" is chosen).
    TDateTime FaxScheduleTime() const { return faxScheduleTime_; }
    bool ComposeMailMode() const { return mode_.ComposeMailMode; }
    bool SingleNumberFax() const { return mode_.SingleNumberFax; }
    const std::string& SingleFaxNumber() const { return mode_.SingleFaxNumber; }
    // The checked items of CLBDestinataires (list indexes), in order.
    std::vector<int> CheckedLists() const;

    // --- Commands ---
    void BtnSendMail2Click();
    void AttachFile(const QString& path);
    void BtnAttach2Click();
    void PanelAttachmentClose();
    void DeleteAttachment(int row);
    void TBtnScanClick();
    void BtnInsertHtmlClick();
    void SetTextColor(const QColor& colour);
    void SetBackgroundColor(const QColor& colour);
    void UpdateButtons();
    void ChooseCharset(int item);

    bool MailingRunning() const { return running_; }
    // Whether closing now would lose something the user wrote or attached.
    bool HasUnsentText() const;
    // The attachments' full paths, in order.
    const std::vector<std::string>& AttachmentPaths() const { return attachments_; }
    // What Send would hand to the sender now.
    TMailingDocument BuildDocument();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbars();
    void BuildPanels();
    void ApplyMode();
    void RunCommand(int command);
    void SizeChanged(int index);
    void UpdateColorIcons();
    QMenu* MakePalette(bool background);
    void MailingProgress(int k, int total);
    void MailingDone(std::vector<TMailingOutcome> outcomes);
    void ShowMessage(const QString& text);
    bool MayClose();
    void SendFax();

    TPhoneBook& book_;
    const Settings& settings_;
    TComposeMode mode_;
    std::vector<std::string> attachments_;
    std::vector<int> mailingLists_;  // checked lists of the running mailing
    std::unique_ptr<QTemporaryDir> pictureDir_;
    std::unique_ptr<TMailingSender> sender_;
    std::thread worker_;
    TMailingDocument sent_;
    std::function<void(TFWriteMail&)> sendFax_;
    TDateTime faxScheduleTime_ = 0;
    bool running_ = false;
    bool shown_ = false;
    bool updating_ = false;
};

} // namespace vl
