#pragma once
// API status codes shared with the data server, and their texts.

#include <map>
#include <string>

namespace vextro {

namespace ApiStatusCode {
constexpr int Success = 0x0000;
constexpr int WarningGeneral = 0x4000;
constexpr int NotFound = 0x4003;
constexpr int ErrorGeneral = 0x8000;
constexpr int ConnectionInvalid = 0x800C;
constexpr int Timeout = 0x800D;
constexpr int CommandFailedInternally = 0x800E;
constexpr int CommandFailedOnServer = 0x800F;
constexpr int BufferTooSmall = 0x8010;
constexpr int FileError = 0x8011;
constexpr int ReadOnly = 0x8013;
constexpr int DeviceNotVisible = 0x8014;
constexpr int DeviceInUse = 0x8015;
constexpr int DeviceInterface = 0x8016;
constexpr int DeviceConnectionTimeout = 0x8017;
constexpr int DeviceDifferentInterface = 0x8018;
constexpr int DeviceFWUpgrade = 0x8019;
constexpr int DeviceNotFound = 0x801B;
constexpr int NotSupported = 0x801C;
constexpr int NackWithoutPayload = 0x9101;
} // namespace ApiStatusCode

/// The 60 status-code texts, built once and never changed.
const std::map<int, std::string>& statusCodeMessages();

/// The text of a status code, or "Unknown Error Code."; valid for the
/// life of the process.
const std::string& errorCodeToString(int statusCode);

} // namespace vextro
