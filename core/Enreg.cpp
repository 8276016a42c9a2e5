#include "core/Enreg.h"

#include <cassert>

namespace vl {
namespace {

using Member = std::string TEnreg::*;

// Fields 0 to 45 in record order; children and spouse are handled apart.
constexpr std::array<Member, 46> kMembers = {
    &TEnreg::FirstName, &TEnreg::Surname, &TEnreg::Title, &TEnreg::Nickname, &TEnreg::Street,
    &TEnreg::City, &TEnreg::PostalCode, &TEnreg::State, &TEnreg::Country, &TEnreg::Phone1,
    &TEnreg::Phone2, &TEnreg::Phone3, &TEnreg::Fax, &TEnreg::WorkPhone, &TEnreg::Mobile,
    &TEnreg::Pager, &TEnreg::Birthday, &TEnreg::EMail1, &TEnreg::EMail2, &TEnreg::EMail3,
    &TEnreg::Web1, &TEnreg::Web2, &TEnreg::Icq, &TEnreg::Comment, &TEnreg::Company,
    &TEnreg::CompanyStreet, &TEnreg::CompanyCity, &TEnreg::CompanyPostalCode,
    &TEnreg::CompanyState, &TEnreg::CompanyCountry, &TEnreg::Department, &TEnreg::Office,
    &TEnreg::Job, &TEnreg::Assistant, &TEnreg::CompanyPhone, &TEnreg::CompanyFax,
    &TEnreg::OfficePhone, &TEnreg::OfficeFax, &TEnreg::AssistantPhone, &TEnreg::AssistantFax,
    &TEnreg::CompanyMobile, &TEnreg::Telex, &TEnreg::CompanyEMail1, &TEnreg::CompanyEMail2,
    &TEnreg::CompanyEMail3, &TEnreg::CompanyWeb};

constexpr std::array<int, kTextFieldCount> MakeStorageOrder() {
    std::array<int, kTextFieldCount> order{};
    for (int n = 0; n <= 45; ++n) order[n] = n;
    order[46] = fnSpouse;
    for (int k = 0; k < kChildCount; ++k) order[47 + k] = fnChild1 + k;
    return order;
}

constexpr std::array<int, kTextFieldCount> MakeCaptionEntries() {
    std::array<int, kTextFieldCount> entry{};
    // The caption table lists the fields in record order without the birthday, then the
    // spouse (45), the children (46), the birthday (47) and the address (48).
    for (int n = 0; n < fnBirthday; ++n) entry[n] = n;
    entry[fnBirthday] = 47;
    for (int n = fnBirthday + 1; n <= 45; ++n) entry[n] = n - 1;
    for (int n = fnChild1; n <= fnChild10; ++n) entry[n] = kCaptionChildren;
    entry[fnSpouse] = 45;
    return entry;
}

} // namespace

const std::array<int, kTextFieldCount> kStorageOrder = MakeStorageOrder();
const std::array<int, kTextFieldCount> kFieldCaptionEntry = MakeCaptionEntries();

std::string& TEnreg::Text(int n) {
    assert(n >= 0 && n < kTextFieldCount);
    if (n < 46) return this->*kMembers[static_cast<size_t>(n)];
    if (n == fnSpouse) return Spouse;
    return Children[static_cast<size_t>(n - fnChild1)];
}

const std::string& TEnreg::Text(int n) const { return const_cast<TEnreg*>(this)->Text(n); }

bool IsMultiLineField(int n) { return n == fnStreet || n == fnComment || n == fnCompanyStreet; }

} // namespace vl
