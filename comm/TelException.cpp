/*
 * Converts between negative result codes and exceptions, in both directions. A failing code passes
 * the loading check, then the I/O range, then a table built once from the leaf list, and ends at
 * the base class when the table has no entry for it. The way back tests the exception's dynamic
 * type.
 */
#include "comm/TelException.h"

#include "comm/TelBase.h"

#include <new>
#include <unordered_map>

namespace vl {

namespace {

using Thrower = void (*)(int32_t);

// A constructor has no address to store, so each class gets a plain function that the table can
// point to.
template <typename E>
[[noreturn]] void Throw(int32_t code) {
    throw E(code);
}

const std::unordered_map<int32_t, Thrower>& Throwers() {
    static const std::unordered_map<int32_t, Thrower> map = [] {
        std::unordered_map<int32_t, Thrower> m;
#define VL_TEL_MAP_CODE(Name, Base, Code) m.emplace(Code, &Throw<Name>);
#define VL_TEL_MAP_NONE(Name, Base)
        VL_TEL_LEAVES(VL_TEL_MAP_CODE, VL_TEL_MAP_NONE)
#undef VL_TEL_MAP_CODE
#undef VL_TEL_MAP_NONE
        for (int32_t code : {-7003, -7006, -7012}) m.emplace(code, &Throw<EInternal>);
        for (int32_t code : {-6006, -6008, -6009}) m.emplace(code, &Throw<EProtocol>);
        return m;
    }();
    return map;
}

} // namespace

ETelException::ETelException(int32_t code, bool) : Exception(MessageForCode(code)), ErrorCode(code) {}

ETelException ETelException::CreateFromMessage(const std::string& message, bool) {
    return ETelException(message, 0);
}

int32_t RaiseForErrorCode(const TTelBaseComponent* component, int32_t code) {
    if (code >= 0) return code;
    if (component && component->IsLoading()) return code;
    // -5 is thrown as number 5, and CodeFromException negates it back to -5. -1 lies outside the
    // range, has no table entry and ends as a plain ETelException.
    if (code >= -162 && code <= -2) {
        if (code == kErrOutOfMemory) throw std::bad_alloc();
        std::string text = MessageForCode(-code);
        if (text.empty()) text = "I/O error " + std::to_string(-code);
        throw EInOutError(-code, text);
    }
    const auto& map = Throwers();
    // The stored function never returns, so the lines below run only for a code without an entry.
    if (const auto it = map.find(code); it != map.end()) it->second(code);
    // No class of its own: still the family's base, but the code and its text stay.
    std::string text = MessageForCode(code);
    if (text.empty()) text = "Tel exception";
    throw ETelException(text, code);
}

int32_t CodeFromException(const std::exception& e) {
    if (const auto* tel = dynamic_cast<const ETelException*>(&e)) return tel->ErrorCode;
    if (const auto* io = dynamic_cast<const EInOutError*>(&e)) return -io->ErrorCode;
    if (dynamic_cast<const std::bad_alloc*>(&e)) return kErrOutOfMemory;
    return kCodeForeignException;
}

int32_t CodeFromException(const std::exception_ptr& e) {
    if (!e) return kCodeOK;
    try {
        // An exception_ptr gives no access to its object, so it is rethrown to be inspected.
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return CodeFromException(ex);
    } catch (...) {
        return kCodeForeignException;
    }
}

} // namespace vl
