// plomir-testserver: a command server for tests, demos and integrators. It prints the port it
// listens on, then each command it receives.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "src/platform/process.h"
#include "tools/testserver/test_server.h"

namespace {

using plomir::testserver::AnswerMode;
using plomir::testserver::GreetingMode;

constexpr const char* Usage =
    "usage: plomir-testserver [options]\n"
    "  --help                      show this\n"
    "  --port N                    listen on this loopback port (0, the default, picks one)\n"
    "  --ipv6                      listen on ::1 instead of 127.0.0.1\n"
    "  --connections N             serve N connections, then exit (0, the default: no end);\n"
    "                              clients are served at once, each on its own\n"
    "  --greeting TEXT             the greeting (default \"Conectado\")\n"
    "  --silent-greeting           send no greeting at all\n"
    "  --greeting-without-end      send the greeting without its 0x03\n"
    "  --close-before-greeting-end send the greeting without its 0x03, then close\n"
    "  --answer TEXT               the answer (default \"OK\")\n"
    "  --answer-hex HEX            the answer, as hexadecimal bytes\n"
    "  --answer-size N             an answer of N bytes a..z repeated\n"
    "  --pieces K                  send the answer in K pieces\n"
    "  --gap-ms MS                 wait MS milliseconds between pieces\n"
    "  --no-answer                 never answer\n"
    "  --close-before-answer-end   send the answer without its 0x03, then close\n"
    "  --reset-during-answer       send half the answer, then reset the connection\n"
    "  --reset-after-answer        send the answer and its 0x03, then reset the connection\n"
    "  --answer-with-greeting      send the answer right after the greeting, before the command\n"
    "  --flood                     answer with bytes and no 0x03 for as long as they are read\n"
    "  --close-before-command      close right after the greeting\n"
    "  --never-read                send the answer right after the greeting, then never read\n"
    "  --tls-cert FILE             speak TLS with this PEM certificate chain (Linux only)\n"
    "  --tls-key FILE              the PEM key for --tls-cert\n"
    "  --tls-1.1-only              with TLS, offer nothing newer than TLS 1.1\n"
    "  --tls-client-cert MODE      with TLS, ask for a client certificate: optional or required\n"
    "  --client-ca FILE            with TLS, require a client certificate this PEM CA issued,\n"
    "                              verified, and print the subject of each one accepted\n"
    "  --tls-dribble               with TLS, send a handshake's first bytes one every 3 s, never\n"
    "                              finishing it\n";

// Status 2 marks a bad command line, apart from the 1 of a run that failed. The text goes to
// standard error here, while --help prints it on standard output and exits with 0.
[[noreturn]] void usageError() {
  std::fputs(Usage, stderr);
  std::exit(2);
}

// Two digits make one byte, so "4f4b" gives the two bytes 0x4F and 0x4B, and an empty text gives
// no bytes. An odd count ends the run at once; a pair in which stoi finds no number throws, which
// main's catch turns into the same usage error.
std::string fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) usageError();
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// The options that choose a way to misbehave.
std::map<std::string_view, std::function<void()>> switches(
    plomir::testserver::ServerScript& script) {
  // The inner lambda runs long after this call has returned, so it copies the mode and refers only
  // to the script, which must outlive the map. main keeps both as locals, the script declared
  // first.
  auto greeting = [&](GreetingMode mode) {
    return [&script, mode] { script.greetingMode = mode; };
  };
  auto answer = [&](AnswerMode mode) { return [&script, mode] { script.answerMode = mode; }; };
  // Each flag sets one of two fields, so a greeting flag and an answer flag combine, while a later
  // flag of the same kind replaces the earlier: "--no-answer --flood" floods.
  return {
      {"--silent-greeting", greeting(GreetingMode::SilentGreeting)},
      {"--greeting-without-end", greeting(GreetingMode::GreetingWithoutEnd)},
      {"--close-before-greeting-end", greeting(GreetingMode::CloseBeforeGreetingEnd)},
      {"--no-answer", answer(AnswerMode::NoAnswer)},
      {"--close-before-answer-end", answer(AnswerMode::CloseBeforeAnswerEnd)},
      {"--reset-during-answer", answer(AnswerMode::ResetDuringAnswer)},
      {"--reset-after-answer", answer(AnswerMode::ResetAfterAnswer)},
      {"--answer-with-greeting", answer(AnswerMode::AnswerWithGreeting)},
      {"--flood", answer(AnswerMode::Flood)},
      {"--close-before-command", answer(AnswerMode::CloseBeforeCommand)},
      {"--never-read", answer(AnswerMode::NeverRead)},
  };
}

}  // namespace

// Turns the options into a ServerScript, adds the printing callbacks and serves until the wanted
// number of connections is done. The script is complete before the server is built, because the
// server takes it over and copies the TLS settings it needs in its constructor.
int main(int argc, char** argv) {
  plomir::testserver::ServerScript script;
  auto family = plomir::platform::AddressFamily::IPv4;
  unsigned long port = 0;
  int connections = 0;
  auto modes = switches(script);
  // The first TLS option creates the settings and later ones fill the same object, so their order
  // is free. Having settings at all is what switches TLS on: even --tls-1.1-only alone makes the
  // server load a certificate and key.
  auto tlsSettings = [&]() -> plomir::testserver::TlsServerSettings& {
    if (!script.tls) script.tls.emplace();
    return *script.tls;
  };
  try {
    for (int i = 1; i < argc; ++i) {
      std::string_view option = argv[i];
      // Takes the next argument and moves i onto it, so the loop does not read it as an option.
      // With "--port 7000" at i = 1, i becomes 2 and the loop goes on at 3. The value is taken as
      // it stands, even when it begins with dashes.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) usageError();
        return argv[++i];
      };
      if (option == "--help") {
        std::fputs(Usage, stdout);
        return 0;
      }
      // Flags without a value that pick a mode are looked up first; the chain below handles the
      // rest.
      auto mode = modes.find(option);
      if (mode != modes.end()) {
        mode->second();
      } else if (option == "--port") {
        port = std::stoul(value());
      } else if (option == "--ipv6") {
        family = plomir::platform::AddressFamily::IPv6;
      } else if (option == "--connections") {
        connections = std::stoi(value());
      } else if (option == "--greeting") {
        script.greeting = value();
      } else if (option == "--answer") {
        script.answer = value();
      } else if (option == "--answer-hex") {
        script.answer = fromHex(value());
      } else if (option == "--answer-size") {
        script.answer = plomir::testserver::patternAnswer(std::stoull(value()));
      } else if (option == "--pieces") {
        script.answerPieces = std::stoi(value());
      } else if (option == "--gap-ms") {
        script.pieceGapMs = std::stoi(value());
      } else if (option == "--tls-cert") {
        tlsSettings().certificateFile = value();
      } else if (option == "--tls-key") {
        tlsSettings().keyFile = value();
      } else if (option == "--tls-1.1-only") {
        tlsSettings().onlyTls11 = true;
      } else if (option == "--tls-client-cert") {
        std::string mode = value();
        // Checked before the settings are touched, so the choice below needs to tell apart only
        // two words.
        if (mode != "optional" && mode != "required") usageError();
        tlsSettings().clientCertificate = mode == "optional"
                                              ? plomir::testserver::ClientCertificate::Optional
                                              : plomir::testserver::ClientCertificate::Required;
      } else if (option == "--client-ca") {
        tlsSettings().clientCa = value();
      } else if (option == "--tls-dribble") {
        tlsSettings().dribbleHandshake = true;
      } else {
        usageError();
      }
    }
  } catch (const std::exception&) {
    // Number conversions throw on text such as "abc" and on values too large for their type; both
    // end as a usage error.
    usageError();
  }
  // The port is still an unsigned long here. Narrowed first, 70000 would wrap to 4464 and pass
  // unnoticed.
  if (port > 65535) usageError();
  // Clients are served at once: one line a command, whole.
  static std::mutex printing;
  // Runs on the client's own thread, so the lock keeps two lines from mixing. The mutex is static,
  // which lets the lambda use it without a capture. endl flushes, so a program reading through a
  // pipe sees the command at once.
  script.onCommand = [](const std::string& command) {
    std::lock_guard lock(printing);
    std::cout << "command: " << command << std::endl;
  };
  // Shares the mutex with the command lines. It must be set before the server is built, since
  // TlsServer copies the callback in its constructor.
  if (script.tls)
    script.tls->onClientCertificate = [](const std::string& subject) {
      std::lock_guard lock(printing);
      std::cout << "client certificate: " << subject << std::endl;
    };
  constexpr int CrashStatus = 1;  // a test tool: any failure is just a failure
  if (!plomir::platform::prepareProcess(CrashStatus)) return 1;
  // Kept aside because the script is moved away below and must not be read after that.
  bool tls = script.tls.has_value();
  try {
    plomir::testserver::TestServer server(std::move(script), family,
                                          static_cast<std::uint16_t>(port));
    // The constructor has already bound the port and begun to listen, so whoever reads this line
    // can connect right away. With port 0 it is how the caller learns the port.
    std::cout << "listening on port " << server.port() << std::endl;
    if (tls) std::cout << "key pin " << server.keyPin() << std::endl;
    // With 0 connections this does not return in normal running, since nothing here calls stop().
    server.serve(connections, plomir::testserver::TestServer::Clients::AtOnce);
  } catch (const std::exception& failure) {
    // On standard output: on Windows prepareProcess points standard error at nothing, which
    // keeps the relay's runtime from writing there but would silence this message too.
    std::cout << "plomir-testserver: " << failure.what() << std::endl;
    return 1;
  }
  return 0;
}
