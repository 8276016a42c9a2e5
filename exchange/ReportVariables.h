#pragma once
// The variables a report template asks for: value variables give a field of the
// contact being printed, label variables (names ending in "Id") the translated
// caption of a field. Names compare exactly, letter case included; the spellings
// ("Adress", "CompanyPostCode", "AssitantFaxNumberId", ...) are the names templates use.
#include "core/Enreg.h"
#include "core/Language.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vl {

// The value of a value variable for contact; nothing for a name that is not one.
std::optional<std::string> ReportValueVariable(const std::string& name, const TEnreg& contact);

// The text of a label variable; birthdayLabel is the text of the main window's
// birthday label ("BirthdayId"). Nothing for a name that is not one.
std::optional<std::string> ReportLabelVariable(const std::string& name, const TextTables& tables,
                                               const std::string& birthdayLabel);

// Every variable name, value variables first (for the designer's help).
std::vector<std::string> ReportVariableNames();

// The walk over the export selection while a report is built: the selection holds
// Count contact indexes and one spare entry (a copy of the last), so that values
// asked for once the walk has ended are those of the last contact.
struct ReportWalk {
    const std::vector<int32_t>* Selection = nullptr;
    int32_t* Count = nullptr;
    int32_t* Cursor = nullptr;

    bool Eof() const { return *Cursor >= *Count; }
    void Next() { ++*Cursor; }
    void First() { *Cursor = 0; }
    // The contact index at the cursor (the spare entry past the end); -1 for none.
    int32_t Current() const;
};

} // namespace vl
