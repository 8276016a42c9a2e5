/*
 * Ties an exchange field's index to a record field, a template tag and an SQL column, and turns
 * that index into text for a contact. An index typically starts as a caption:
 * ExchangeFieldOfCaption finds it in the language's caption table, and AppendExchangeFieldValue
 * then uses it to pick a row of kExchangeFields and read the contact. ExchangeFieldValue is the
 * same read into a fresh string. The index is the shared key, so the table and the captions must
 * keep one order.
 */
#include "exchange/ExportFields.h"

namespace vl {

// A row's position is its meaning: row 0 answers to caption 0, and the children's row must stay at
// 46, between the spouse at 45 and the birthday at 47, to match the header's constants. Insert or
// move a row only together with the captions and those constants. A row dropped without lowering
// the count still compiles, and the array then ends in a zeroed row.
const std::array<ExchangeField, kExchangeFieldCount> kExchangeFields = {{
    {fnFirstName, "$$ITEM_NAME", "NAME"},
    {fnSurname, "$$ITEM_SURNAME", "SURNAME"},
    {fnTitle, "$$ITEM_TITLE", "TITLE"},
    {fnNickname, "$$ITEM_NICKNAME", "NICKNAME"},
    {fnStreet, "$$ITEM_STREET", "STREET"},
    {fnCity, "$$ITEM_CITY", "CITY"},
    {fnPostalCode, "$$ITEM_POSTALCODE", "POSTALCODE"},
    {fnState, "$$ITEM_STATE", "STATE"},
    {fnCountry, "$$ITEM_COUNTRY", "COUNTRY"},
    {fnPhone1, "$$ITEM_PHONE1", "PHONE1"},
    {fnPhone2, "$$ITEM_PHONE2", "PHONE2"},
    {fnPhone3, "$$ITEM_PHONE3", "PHONE3"},
    {fnFax, "$$ITEM_FAX", "FAX"},
    {fnWorkPhone, "$$ITEM_WORKPHONE", "WORK"},
    {fnMobile, "$$ITEM_MOBILE", "CELLULAR"},
    {fnPager, "$$ITEM_PAGER", "PAGER"},
    {fnEMail1, "$$ITEM_EMAIL1", "EMAIL"},
    {fnEMail2, "$$ITEM_EMAIL2", "EMAIL2"},
    {fnEMail3, "$$ITEM_EMAIL3", "EMAIL3"},
    {fnWeb1, "$$ITEM_WEB1", "WEB1"},
    {fnWeb2, "$$ITEM_WEB2", "WEB2"},
    {fnIcq, "$$ITEM_ICQ", "ICQ"},
    {fnComment, "$$ITEM_COMMENT", "COMMENT"},
    {fnCompany, "$$ITEM_COMPANYNAME", "COMPANY"},
    {fnCompanyStreet, "$$ITEM_COMPANYSTREET", "COMPANYSTREET"},
    {fnCompanyCity, "$$ITEM_COMPANYCITY", "COMPANYCITY"},
    {fnCompanyPostalCode, "$$ITEM_COMPANYPOSTALCODE", "COMPANYPOSTALCODE"},
    {fnCompanyState, "$$ITEM_COMPANYSTATE", "COMPANYSTATE"},
    {fnCompanyCountry, "$$ITEM_COMPANYCOUNTRY", "COMPANYCOUNTRY"},
    {fnDepartment, "$$ITEM_DEPARTEMENT", "DEPARTMENT"},
    {fnOffice, "$$ITEM_OFFICENAME", "OFFICE"},
    {fnJob, "$$ITEM_JOB", "JOB"},
    {fnAssistant, "$$ITEM_ASSISTANTNAME", "ASSISTANT"},
    {fnCompanyPhone, "$$ITEM_COMPANYPHONE", "COMPANYPHONE"},
    {fnCompanyFax, "$$ITEM_COMPANYFAX", "COMPANYFAX"},
    {fnOfficePhone, "$$ITEM_OFFICEPHONE", "OFFICEPHONE"},
    {fnOfficeFax, "$$ITEM_OFFICEFAX", "OFFICEFAX"},
    {fnAssistantPhone, "$$ITEM_ASSISTANTPHONE", "ASSISTANTPHONE"},
    {fnAssistantFax, "$$ITEM_ASSISTANTFAX", "ASSISTANTFAX"},
    // The personal mobile is CELLULAR; the company's needs a column of its own.
    {fnCompanyMobile, "$$ITEM_COMPANYMOBILE", "COMPANYMOBILE"},
    {fnTelex, "$$ITEM_TELEX", "TELEX"},
    {fnCompanyEMail1, "$$ITEM_COMPANYEMAIL1", "COMPANYEMAIL1"},
    {fnCompanyEMail2, "$$ITEM_COMPANYEMAIL2", "COMPANYEMAIL2"},
    {fnCompanyEMail3, "$$ITEM_COMPANYEMAIL3", "COMPANYEMAIL3"},
    {fnCompanyWeb, "$$ITEM_COMPANYWEB", "COMPANYWEB"},
    {fnSpouse, "$$ITEM_SPOUSE", "SPOUSE"},
    {-1, "$$ITEM_CHILDREN", "CHILDREN"},
    {fnBirthday, "$$ITEM_BIRTHDAY", "BIRTHDAY"},
}};

void AppendExchangeFieldValue(std::string& out, const TEnreg& contact, int field, std::string_view childSeparator) {
    // An index out of range appends nothing, so the -1 of a failed caption lookup can be passed on
    // and yields an empty value.
    if (field < 0 || field >= kExchangeFieldCount) return;
    const int number = kExchangeFields[static_cast<size_t>(field)].FieldNumber;
    if (number >= 0) {
        out += contact.Text(number);
        return;
    }
    // Only the row with -1 gets here. The separator also follows the last name: "Ann" and "Bob"
    // with ";" start the result as "Ann;Bob;", and each empty name after them adds one more ";".
    for (std::string_view child : contact.Children) {
        out += child;
        out += childSeparator;
    }
}

std::string ExchangeFieldValue(const TEnreg& contact, int field, std::string_view childSeparator) {
    std::string value;
    AppendExchangeFieldValue(value, contact, field, childSeparator);
    return value;
}

int ExchangeFieldOfCaption(const std::string& caption, const TextTables& tables) {
    // The loop ends before caption 48, so "Address" is not found here unless a real field has the
    // same caption.
    for (int i = 0; i < kExchangeFieldCount; ++i)
        if (tables.FieldCaption(i) == caption) return i;
    return -1;
}

} // namespace vl
