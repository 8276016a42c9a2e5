#pragma once
// Where the faxing tab shows a sent fax. The tab talks to its preview only
// through IFaxPreview, so the fax viewer component can take the place of the
// stand-in below without the tab changing: PlugFaxDesk creates the preview
// through FaxPreviewFactory().
#include <QFrame>
#include <QString>

#include <functional>

class QLabel;

namespace vl {

class IFaxPreview {
public:
    virtual ~IFaxPreview() = default;
    // The widget to lay out (object name "FaxViewer").
    virtual QWidget* Widget() = 0;
    // Shows the fax image file; an empty path empties the view.
    virtual void LoadFile(const QString& path) = 0;
    virtual QString FileName() const = 0;
    // The page's scale, horizontally and vertically, as mult / div.
    virtual void SetScale(int horizMult, int horizDiv, int vertMult, int vertDiv) = 0;
    virtual void Repaint() = 0;
};

// The stand-in preview until the fax viewer exists: it names the loaded file
// and shows its first page at the set scale (a fax image through the
// unpacker, any other picture Qt can read as it is).
class TFaxPreviewStandIn : public QFrame, public IFaxPreview {
    Q_OBJECT
public:
    explicit TFaxPreviewStandIn(QWidget* parent = nullptr);

    QWidget* Widget() override { return this; }
    void LoadFile(const QString& path) override;
    QString FileName() const override { return fileName_; }
    void SetScale(int horizMult, int horizDiv, int vertMult, int vertDiv) override;
    void Repaint() override;

    int HorizMult() const { return horizMult_; }
    int HorizDiv() const { return horizDiv_; }
    int VertMult() const { return vertMult_; }
    int VertDiv() const { return vertDiv_; }

private:
    void ShowPage();

    QLabel* caption_ = nullptr;
    QLabel* page_ = nullptr;
    QString fileName_;
    int horizMult_ = 33, horizDiv_ = 100, vertMult_ = 30, vertDiv_ = 100;
};

using FaxPreviewMaker = std::function<IFaxPreview*(QWidget* parent)>;
// The maker PlugFaxDesk uses; the stand-in by default. The fax viewer
// replaces it (set it before PlugFaxDesk runs).
FaxPreviewMaker& FaxPreviewFactory();

} // namespace vl
