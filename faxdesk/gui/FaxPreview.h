#pragma once
// Where the faxing tab shows a sent fax. The tab talks to its preview only
// through IFaxPreview; PlugFaxDesk creates the preview through
// FaxPreviewFactory(), the fax viewer component unless a test sets another.
#include "fax/gui/TelFaxViewer.h"

#include <QString>

#include <functional>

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

// The tab's preview: the fax viewer component, declared with scaling on at
// 33/100 by 30/100.
class TFaxViewerPreview : public TTelFaxViewer, public IFaxPreview {
    Q_OBJECT
public:
    explicit TFaxViewerPreview(QWidget* parent = nullptr);

    QWidget* Widget() override { return this; }
    // A file the viewer cannot show (gone, damaged, no fax image) leaves the
    // view empty rather than the fax shown before.
    void LoadFile(const QString& path) override;
    QString FileName() const override { return TTelFaxViewer::FileName(); }
    // The four factors change as one: the page is redisplayed once, never at
    // a half-set scale.
    void SetScale(int horizMult, int horizDiv, int vertMult, int vertDiv) override;
    void Repaint() override;
};

using FaxPreviewMaker = std::function<IFaxPreview*(QWidget* parent)>;
// The maker PlugFaxDesk uses; the fax viewer by default (tests may set
// another before PlugFaxDesk runs).
FaxPreviewMaker& FaxPreviewFactory();

} // namespace vl
