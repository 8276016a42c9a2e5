#pragma once
// TFPreview: the report preview. Lists the report templates, builds the report of
// the chosen one over the export selection, moves through its pages, zooms,
// prints, and opens the template designer.
#include "exchange/ReportTemplate.h"
#include "exchange/ReportVariables.h"

#include <QDialog>
#include <QPrinter>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPrintPreviewWidget;
class QToolBar;
class QTreeWidget;

namespace vl {

class TMainFrame;
class TemplateEditor;
struct ReportSource;

class TFPreview : public QDialog {
    Q_OBJECT
public:
    explicit TFPreview(TMainFrame& main);
    ~TFPreview() override;

    QToolBar* TBToolbar1;
    QAction *Build, *Print, *FPage, *PPage, *NPage, *LPage, *OnePage, *TwoPage, *FitPage, *ZoomOut, *ZoomIn, *Exit;
    QLineEdit* Edit;  // the zoom box
    QTreeWidget* ListView1;
    QPrintPreviewWidget* frPreview1;
    QMenu* TBPopupMenu1;

    void FormShow();
    void ListView1SelectItem();
    void BuildClick();
    void PrintClick();
    void FPageClick();
    void PPageClick();
    void NPageClick();
    void LPageClick();
    void OnePageClick();   // one whole page in the view
    void TwoPageClick();   // two pages side by side
    void FitPageClick();   // page width, then 100 %
    void ZoomOutClick();
    void ZoomInClick();
    void ExitClick() { reject(); }

    // The zoom in percent and the page shown (1-based) of the preview.
    double Zoom() const;
    int CurrentPage() const;
    int PageCount() const;
    bool TemplateLoaded() const { return loaded_ != nullptr; }
    const std::string& TemplatePath() const { return loadedPath_; }

    // The printer of Print: a print dialog unless replaced (tests print to PDF).
    std::function<bool(QPrinter& printer)> ChoosePrinter;

    // The lowest zoom of the zoom commands, in percent.
    static constexpr double kMinZoom = 10;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QAction* MakeAction(const char* name, const QString& hint, int icon, void (TFPreview::*handler)());
    void FillList(const std::string& select);
    void ShowZoom();
    void UpdateCommands();
    ReportSource Source();
    void Paint(QPrinter* printer);

    TMainFrame& main_;
    QPrinter printer_;
    std::unique_ptr<ReportTemplate> loaded_;
    std::string loadedPath_;
    bool shown_ = false;
};

// The designer: the template's text in an editor with a live preview beside it;
// Save writes it to the user's template folder.
class TFReportDesigner : public QDialog {
    Q_OBJECT
public:
    TFReportDesigner(QWidget* parent, const std::string& name, const std::string& text,
                     std::function<ReportSource()> source);
    ~TFReportDesigner() override;

    TemplateEditor* Editor;
    QPrintPreviewWidget* Preview;
    QLabel* Problem;   // the template's error, empty when it reads
    QLineEdit* Name;   // the file name (without extension) Save writes
    // Saves into the user's template folder; returns the path written.
    std::string Save();
    void Rebuild();
    const std::string& SavedPath() const { return saved_; }
    // Whether the template text holds edits that Save has not written.
    bool HasUnsavedEdits() const;
    // Asked before the window closes with unsaved edits (Close, the close box,
    // Escape); returns QMessageBox::Save, Discard or Cancel. The default is a
    // message box.
    std::function<int(const QString& question)> OnAskBeforeClosing;

    void reject() override;

private:
    bool MayClose();

    std::function<ReportSource()> source_;
    QPrinter printer_;
    std::unique_ptr<ReportTemplate> template_;
    std::string saved_;
};

// The text shown in the zoom box for a zoom in percent: the shortest decimal text
// (up to 15 digits, the locale's decimal separator) and "%".
QString ZoomText(double percent);

} // namespace vl
