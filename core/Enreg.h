#pragma once
// One contact record and the tables that walk its 57 texts.
#include <array>
#include <cstdint>
#include <string>

namespace vl {

constexpr int kTextFieldCount = 57;
constexpr int kChildCount = 10;
constexpr int kFieldCaptionCount = 49;

// Field numbers: the position of a text among the record's 57 texts.
enum FieldNumber : int {
    fnFirstName = 0, fnSurname, fnTitle, fnNickname, fnStreet, fnCity, fnPostalCode, fnState,
    fnCountry, fnPhone1, fnPhone2, fnPhone3, fnFax, fnWorkPhone, fnMobile, fnPager, fnBirthday,
    fnEMail1, fnEMail2, fnEMail3, fnWeb1, fnWeb2, fnIcq, fnComment, fnCompany, fnCompanyStreet,
    fnCompanyCity, fnCompanyPostalCode, fnCompanyState, fnCompanyCountry, fnDepartment, fnOffice,
    fnJob, fnAssistant, fnCompanyPhone, fnCompanyFax, fnOfficePhone, fnOfficeFax,
    fnAssistantPhone, fnAssistantFax, fnCompanyMobile, fnTelex, fnCompanyEMail1,
    fnCompanyEMail2, fnCompanyEMail3, fnCompanyWeb,
    fnChild1 = 46, fnChild10 = 55,
    fnSpouse = 56,
};

// Entries of the field caption table that have no field of their own.
constexpr int kCaptionChildren = 46;
constexpr int kCaptionAddress = 48;

struct TEnreg {
    std::string FirstName, Surname, Title, Nickname, Street, City, PostalCode, State, Country;
    std::string Phone1, Phone2, Phone3, Fax, WorkPhone, Mobile, Pager, Birthday;
    std::string EMail1, EMail2, EMail3, Web1, Web2, Icq, Comment;
    std::string Company, CompanyStreet, CompanyCity, CompanyPostalCode, CompanyState, CompanyCountry;
    std::string Department, Office, Job, Assistant, CompanyPhone, CompanyFax, OfficePhone, OfficeFax;
    std::string AssistantPhone, AssistantFax, CompanyMobile, Telex;
    std::string CompanyEMail1, CompanyEMail2, CompanyEMail3, CompanyWeb;
    std::array<std::string, kChildCount> Children;  // entries 1 to 10 are [0] to [9]
    std::string Spouse;
    bool Locked = false;
    int32_t Category = 0;

    // The text of field number n (0 to 56).
    std::string& Text(int fieldNumber);
    const std::string& Text(int fieldNumber) const;

    bool operator==(const TEnreg&) const = default;
};

// Record order is 0..56. Storage order (the phone book file and the encryption walk the
// texts in it): 0 to 45, the spouse, children 1 to 10.
extern const std::array<int, kTextFieldCount> kStorageOrder;

// The entry of the field caption table that labels field number n.
extern const std::array<int, kTextFieldCount> kFieldCaptionEntry;

// Whether field n holds several lines (CR LF separated).
bool IsMultiLineField(int fieldNumber);

} // namespace vl
