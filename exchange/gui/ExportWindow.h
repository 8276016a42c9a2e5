#pragma once
// TFExport: the export window. Three format pages (a template, delimited text, an
// SQL script) behind three format buttons; Export writes the checked contacts of
// the contact tree (the export selection, rebuilt at every show) in the format of
// the page shown, Close leaves without writing.
#include "exchange/ContactExport.h"
#include "exchange/RecentTemplates.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;

namespace vl {

class TFExchangeListBox;
class TMainFrame;
class TemplateEditor;

// A file the window asks for. Kind: the export file, a template to open, a
// template to save. The answer is a path, or an empty text for a cancel.
struct FileRequest {
    enum Kind { ExportFile, OpenTemplate, SaveTemplate } What;
    QString Folder;
    QString ProposedName;
    QString Filter;
    QString DefaultSuffix;
};

class TFExport : public QDialog {
    Q_OBJECT
public:
    explicit TFExport(TMainFrame& main);
    ~TFExport() override;

    // ---- layout ----
    QToolButton* FlatSpeedButton1;  // HTML
    QToolButton* FlatSpeedButton2;  // CSV
    QToolButton* FlatSpeedButton4;  // MYSQL
    QPushButton* CBExport;
    QPushButton* CBClose;
    QTabWidget* JvPageControl1;
    QWidget* TSDefault;
    QWidget* TSHtml;
    QWidget* TSCsv;
    QWidget* TSSql;
    QLabel* Label4;
    QToolBar* TBToolbar1;
    QAction* TBNew;
    QAction* TBOpen;
    QAction* TBSave;
    QAction* TBSaveAs;
    QMenu* TBInsert;
    QAction* TBName;
    QMenu* TBMRUListItem1;  // the recent templates, under TBOpen
    TemplateEditor* SynEdit1;
    QMenu* TBPopupMenu1;
    TFExchangeListBox* FExchangeListBox1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QCheckBox* CheckBox1;
    TFExchangeListBox* FExchangeListBox2;
    QLineEdit* ETable;
    QCheckBox* CBUpdate;
    QCheckBox* CBDrop;
    QCheckBox* CBCreate;

    // ---- handlers ----
    void FormShow();
    void FlatSpeedButton1Click();
    void FlatSpeedButton2Click();
    void FlatSpeedButton4Click();
    void CBExportClick();
    void CBCloseClick() { reject(); }
    void TBNewClick();
    void TBLoadClick();
    void TBSaveClick();
    void TBSaveAsClick();
    void TBMRUExportClick(const std::string& fileName);
    void TSHtmlShow();
    void TSCsvShow();
    void TSSqlShow();
    void CBUpdateClick();
    // Every tag item of both menus ends here.
    void InsertTag(const std::string& tag);

    // The current template file (empty when none) and the recent templates.
    const std::string& CurrentTemplate() const { return currentTemplate_; }
    const RecentTemplates& TBMRUExport() const { return mru_; }

    // Asks for a file; a file dialog unless replaced (tests).
    std::function<QString(const FileRequest&)> ChooseFile;
    // Now, for the template's "$$DATE" and "$$TIME" (tests pin it).
    std::function<double()> Clock;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildFormatPanel();
    QWidget* BuildHtmlPage();
    QWidget* BuildCsvPage();
    QWidget* BuildSqlPage();
    void BuildTagMenus(QMenu* insert, QMenu* popup);
    void RefreshRecentMenu();
    void LoadTemplate(const std::string& path);
    void WriteTemplate(const std::string& path);
    std::vector<int> ChosenFields(const TFExchangeListBox& box) const;
    std::string SettingsFile() const;
    void ExportTemplate();
    void ExportDelimitedText();
    void ExportSql();
    void WriteExport(const QString& path, const std::function<void(const ExportSink&)>& write);
    QString AskExportFile(const QString& filter, const QString& suffix, const QString& proposed);

    TMainFrame& main_;
    std::string currentTemplate_;
    RecentTemplates mru_;
    bool shown_ = false;
};

// Puts the main window's export selection together from the contact tree: the
// tree is put in first-name-first order (check marks kept) or re-sorted, then
// every contact item whose check state equals the CheckBoxes setting is taken, in
// tree order. Returns the number taken.
int32_t BuildExportSelection(TMainFrame& main);

} // namespace vl
