// The bytes and waits of the conversation with a command server, for the relay and for any
// program that plays the server's side.
#pragma once

#include <cstddef>
#include <string_view>

namespace plomir {

inline constexpr int GreetingTimeoutMs = 5000;
inline constexpr int AnswerPauseMs = 6000;
inline constexpr int AnswerTimeoutMs = 50000;
// A TLS handshake ends after this long in all, even while the server keeps sending bytes.
inline constexpr int TlsHandshakeTotalMs = 20000;
// A send that hands no byte to the system for this long has failed.
inline constexpr int SendNoProgressMs = 50000;
inline constexpr char EndOfMessage = '\x03';
inline constexpr std::string_view CommandTrailer = "\r\n.\r\n";
inline constexpr std::string_view GreetingMarker = "Conectado";
// The most bytes handed to one send call.
inline constexpr std::size_t PieceLimit = 65536;
// A message that grows past this without its end byte is dropped like a closed connection.
inline constexpr std::size_t MessageCap = std::size_t{256} << 20;

}  // namespace plomir
