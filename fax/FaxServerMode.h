#pragma once
// What the fax server is doing, as its events report it.
namespace vl {

// 0 idle, 1 sending, 2 receiving.
enum TFaxServerMode { fsmIdle = 0, fsmSending = 1, fsmReceiving = 2 };

} // namespace vl
