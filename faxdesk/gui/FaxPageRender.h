#pragma once
// The compose window's fax page drawn straight into fax pages: the document
// laid out on A4 at the fax's fine resolution (204 x 196 dots per inch, 1728
// dots wide), with a heading line (the date and time) on every page and no
// footing.
#include <QImage>
#include <QString>

#include <vector>

class QTextDocument;

namespace vl {

// The pages, white on black-and-white grey, each kFaxRenderWidth x
// kFaxRenderHeight. An empty document gives one page with the heading.
std::vector<QImage> RenderFaxPages(const QTextDocument& document, const QString& heading);

} // namespace vl
