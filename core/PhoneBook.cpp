/*
 * Derives companion file names purely by string slicing.
 */
#include "core/PhoneBook.h"

namespace vl {

std::string CompanionFileName(const std::string& bookFileName, const std::string& ending) {
    // Shorter names keep nothing; the unsigned subtraction would otherwise wrap.
    const size_t keep = bookFileName.size() >= 4 ? bookFileName.size() - 4 : 0;
    return bookFileName.substr(0, keep) + ending;
}

} // namespace vl
