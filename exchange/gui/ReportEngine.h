#pragma once
// The band engine: lays a report template out over the records of a data source
// and paints the pages on a printer (a PDF file, the preview, a CUPS queue).
#include "exchange/ReportTemplate.h"

#include <functional>
#include <optional>
#include <string>

class QPrinter;

namespace vl {

struct ReportSource {
    std::function<void()> First;
    std::function<bool()> Eof;
    std::function<void()> Next;
    // A variable of the current record (or a label); nothing for an unknown name.
    std::function<std::optional<std::string>(const std::string&)> Value;
    // How many records the source holds ([COUNT]).
    int Count = 0;
};

// Gives the printer the template's page size and orientation (full page: the
// template's margins place everything).
void SetupReportPrinter(const ReportTemplate& report, QPrinter& printer);

// Walks the source from its first record and paints every page; returns the
// number of pages. The printer must be set up (SetupReportPrinter) and not yet begun.
int PrintReport(const ReportTemplate& report, ReportSource& source, QPrinter& printer);

} // namespace vl
