/*
 * Supplies the values and labels that report templates refer to by name, and tells which contact a
 * report is at. Two tables drive the lookups: one leads from a name to a record field, the other
 * from a name to a translated caption. Both lookups match names exactly, including letter case,
 * and return nothing for an unknown name, so a caller can try one after the other.
 * ReportVariableNames lists the names of both tables.
 */
#include "exchange/ReportVariables.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vl {

namespace {

struct ValueVariable {
    std::string_view Name;
    int Field;  // record field number; -1 the children
};

// The names are what templates contain, so they must stay spelled as they are, "Adress" included;
// a renamed entry would no longer be found by templates that use it. "Adress" and "Street" give
// the same field.
constexpr std::array<ValueVariable, 44> kValueVariables = {{
    {"Name", fnFirstName}, {"Surname", fnSurname}, {"Title", fnTitle}, {"Nickname", fnNickname},
    {"Adress", fnStreet}, {"Street", fnStreet}, {"PostalCode", fnPostalCode}, {"City", fnCity},
    {"State", fnState}, {"Country", fnCountry}, {"PhoneNumber1", fnPhone1}, {"PhoneNumber2", fnPhone2},
    {"PhoneNumber3", fnPhone3}, {"FaxNumber", fnFax}, {"WorkNumber", fnWorkPhone}, {"MobileNumber", fnMobile},
    {"PagerNumber", fnPager}, {"Web1", fnWeb1}, {"Web2", fnWeb2}, {"Icq", fnIcq}, {"EMail1", fnEMail1},
    {"EMail2", fnEMail2}, {"EMail3", fnEMail3}, {"CompanyStreet", fnCompanyStreet}, {"CompanyCity", fnCompanyCity},
    {"CompanyPostCode", fnCompanyPostalCode}, {"CompanyState", fnCompanyState},
    {"CompanyCountry", fnCompanyCountry}, {"Department", fnDepartment}, {"Office", fnOffice},
    {"CompanyPhone", fnCompanyPhone}, {"JobTitle", fnJob}, {"Assistant", fnAssistant}, {"CompanyFax", fnCompanyFax},
    {"OfficePhone", fnOfficePhone}, {"OfficeFax", fnOfficeFax}, {"AssistantPhone", fnAssistantPhone},
    {"AssistantFax", fnAssistantFax}, {"CompanyEMail", fnCompanyEMail1}, {"CompanyWeb", fnCompanyWeb},
    {"Spouse", fnSpouse}, {"Children", -1}, {"Birthday", fnBirthday}, {"Comment", fnComment},
}};

struct LabelVariable {
    std::string_view Name;
    int Caption;  // entry of the field caption table; -1 the birthday label
};

// Captions 0 to 46 are the same numbers as the rows of kExchangeFields, so a change of order there
// has to be followed here. The birthday has no caption number because its label is passed in by
// the caller, and 48 is the "Address" caption, which has no field.
constexpr std::array<LabelVariable, 49> kLabelVariables = {{
    {"NameId", 0}, {"SurnameId", 1}, {"TitleId", 2}, {"NicknameId", 3}, {"StreetId", 4}, {"CityId", 5},
    {"PostalCodeId", 6}, {"StateId", 7}, {"CountryId", 8}, {"PhoneNumber1Id", 9}, {"PhoneNumber2Id", 10},
    {"PhoneNumber3Id", 11}, {"FaxNumberId", 12}, {"WorkNumberId", 13}, {"MobileNumberId", 14},
    {"PagerNumberId", 15}, {"EMail1Id", 16}, {"EMail2Id", 17}, {"EMail3Id", 18}, {"Web1Id", 19}, {"Web2Id", 20},
    {"IcqId", 21}, {"CommentId", 22}, {"CompanyId", 23}, {"CompanyStreetId", 24}, {"CompanyCityId", 25},
    {"CompanyPostalCodId", 26}, {"CompanyStateId", 27}, {"CompanyCountryId", 28}, {"DepartmentId", 29},
    {"OfficeId", 30}, {"JobTitleId", 31}, {"AssistantId", 32}, {"CompanyPhoneNumberId", 33},
    {"CompanyFaxNumberId", 34}, {"OfficePhoneNumberId", 35}, {"OfficeFaxNumberId", 36},
    {"AssistantPhoneNumberId", 37}, {"AssitantFaxNumberId", 38}, {"CompanyMobileId", 39}, {"TelexId", 40},
    {"CompanyEMail1Id", 41}, {"CompanyEMail2Id", 42}, {"CompanyEMailId", 43}, {"CompanyWebId", 44},
    {"SpouseId", 45}, {"ChildrenId", 46}, {"BirthdayId", -1}, {"AddressId", 48},
}};

} // namespace

// A known field that is blank gives an empty string, not nothing; nothing means that the name is
// not in the table.
std::optional<std::string> ReportValueVariable(const std::string& name, const TEnreg& contact) {
    for (const ValueVariable& v : kValueVariables) {
        if (v.Name != name) continue;
        if (v.Field >= 0) return contact.Text(v.Field);
        std::string children;
        for (std::string_view child : contact.Children) {
            children += child;
            // Each child is followed by a carriage return, empty names included, so the text is
            // not empty even for a contact without children.
            children += '\r';
        }
        return children;
    }
    return std::nullopt;
}

std::optional<std::string> ReportLabelVariable(const std::string& name, const TextTables& tables,
                                               const std::string& birthdayLabel) {
    for (const LabelVariable& v : kLabelVariables)
        if (v.Name == name) return v.Caption < 0 ? birthdayLabel : tables.FieldCaption(v.Caption);
    return std::nullopt;
}

// Value names come first, then label names, each group in its table's order. Only the value names
// are checked for repeats.
std::vector<std::string> ReportVariableNames() {
    std::vector<std::string> names;
    for (const ValueVariable& v : kValueVariables)
        if (std::find(names.begin(), names.end(), v.Name) == names.end()) names.emplace_back(v.Name);
    for (const LabelVariable& v : kLabelVariables) names.emplace_back(v.Name);
    return names;
}

int32_t ReportWalk::Current() const {
    // Returns -1 for "no contact" when one of the three pointers is not set or the selection is
    // empty.
    if (!Selection || !Count || !Cursor || Selection->empty()) return -1;
    // A cursor before the start counts as the first entry, while one past the end is held at
    // *Count, which may be one beyond the last index. With three entries and a count of 3, cursor
    // -2 gives entry 0, and cursors 3 and 7 both become 3 and so give -1 below. *Count must not be
    // negative, since std::clamp needs its bounds in order.
    const size_t at = static_cast<size_t>(std::clamp<int32_t>(*Cursor, 0, *Count));
    return at < Selection->size() ? (*Selection)[at] : -1;
}

} // namespace vl
