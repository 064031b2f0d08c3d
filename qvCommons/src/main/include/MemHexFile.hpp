#pragma once
// Reader of memory images written as hexadecimal text, the program format of
// a device's real-time processor:
//
//   // comment            /* comment */
//   @10                   address mark: the following bytes go to offset 0x10
//   0A1B 2C               data: each digit pair is one byte; an odd run's
//                         first digit alone makes the first byte
//
// Separators are space, tab, CR and LF; a "/" also ends a token.

namespace vextro {

/// Reads `fileName` into `buffer` (zero-filled first, `bufferLength` bytes).
/// `size` (may be null) receives one more than the highest offset written.
/// Returns 0 on success, 0x8011 when the file cannot be opened, 0x800E on a
/// character the format does not allow, 0x8010 when a byte would lie outside
/// the buffer, an address mark points at or beyond its end, or a token is
/// longer than 4095 characters. On an error the buffer and size keep what was
/// written before it. Never throws.
int readMemHexFile(const char* fileName, unsigned char* buffer, int bufferLength, int* size);

} // namespace vextro
