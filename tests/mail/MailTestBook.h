#pragma once
// Contacts for the mailing tests.
#include "core/Enreg.h"

namespace vl::test {

inline TEnreg MailContact(const char* first, const char* surname, const char* mail) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = surname;
    c.EMail1 = mail;
    return c;
}

} // namespace vl::test
