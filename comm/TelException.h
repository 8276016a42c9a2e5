#pragma once
// The exception family of the serial and fax layers. Inner layers return result
// codes; the components turn a failing code into one of these classes, each
// carrying the code and its message text.
#include "core/Errors.h"

#include <cstdint>
#include <string>

namespace vl {

// Text of a result code (low 16 bits, sign ignored); empty when unknown.
std::string MessageForCode(int32_t code);

class ETelException : public Exception {
public:
    // ErrorCode := code, message := MessageForCode(code). The flag has no effect.
    explicit ETelException(int32_t code, bool flag = false);
    // ErrorCode := 0, message := text.
    static ETelException CreateFromMessage(const std::string& message, bool flag = false);
    int32_t ErrorCode = 0;

protected:
    ETelException(const std::string& message, int32_t code) : Exception(message), ErrorCode(code) {}
};

#define VL_TEL_CLASS(Name, Base)                                       \
    class Name : public Base {                                         \
    public:                                                            \
        explicit Name(int32_t code, bool flag = false) : Base(code, flag) {} \
    };

// Groups.
VL_TEL_CLASS(EGeneral, ETelException)
VL_TEL_CLASS(EOpenComm, ETelException)
VL_TEL_CLASS(ESerialIO, ETelException)
VL_TEL_CLASS(EFax, ETelException)

// Leaves the shell and the components already raise.
VL_TEL_CLASS(EPortNotAssigned, EGeneral)  // -1005
VL_TEL_CLASS(EBadId, EOpenComm)           // -2001
VL_TEL_CLASS(ECommNotOpen, EOpenComm)     // -2007
VL_TEL_CLASS(EAlreadyOpen, EOpenComm)     // -2008
VL_TEL_CLASS(ENoPortSelected, EOpenComm)  // -2011
VL_TEL_CLASS(ENullApi, ESerialIO)         // -3001
VL_TEL_CLASS(EAlreadyMonitored, EFax)     // -8075

#undef VL_TEL_CLASS

// Returns code when it is not negative; raises the family member for a negative
// code ("Tel exception" with ErrorCode 0 for a code no class takes).
int32_t RaiseForErrorCode(int32_t code);

} // namespace vl
