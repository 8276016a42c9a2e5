#pragma once
// The 48 exchange fields: the contact fields that export, import and reports name
// by their translated caption (entries 0 to 47 of the field caption table; entry
// 48, "Address", has no field). Each has its template tag and its SQL column.
#include "core/Enreg.h"
#include "core/Language.h"

#include <array>
#include <string>
#include <string_view>

namespace vl {

constexpr int kExchangeFieldCount = 48;
constexpr int kExchangeSpouse = 45;
constexpr int kExchangeChildren = 46;
constexpr int kExchangeBirthday = 47;

struct ExchangeField {
    int FieldNumber;           // the record's text (fnFirstName ...); -1 for the children
    std::string_view Tag;      // template tag, "$$ITEM_NAME"
    std::string_view Column;   // SQL column, "NAME"
};

// Entry i stands for field caption i.
extern const std::array<ExchangeField, kExchangeFieldCount> kExchangeFields;

// The value of exchange field i of a contact. The children are the ten names, each
// followed by childSeparator (empty names included).
std::string ExchangeFieldValue(const TEnreg& contact, int field, std::string_view childSeparator);
void AppendExchangeFieldValue(std::string& out, const TEnreg& contact, int field, std::string_view childSeparator);

// The exchange field whose caption (captions 0 to 47 of tables) equals caption
// exactly; the first one when a language file gives two fields one caption; -1 for none.
int ExchangeFieldOfCaption(const std::string& caption, const TextTables& tables);

} // namespace vl
