// How a run ends, and the message that the outcome log writes for it.
#pragma once

#include <string_view>

namespace plomir {

enum class Outcome {
  UserMissing,
  CommandFileMissing,
  CommandFileEmpty,
  CommandDataMissing,
  NoConnection,
  NoAnswer,
  AnswerWritten,
};

// The message of the outcome's log line; empty for AnswerWritten, which writes none.
constexpr std::string_view outcomeMessage(Outcome outcome) {
  switch (outcome) {
    case Outcome::UserMissing:
      return " - DADOS INSUF.(USUARIO)";
    case Outcome::CommandFileMissing:
      return " - ARQUIVO DE COMANDOS NAO EXISTE";
    case Outcome::CommandFileEmpty:
      return " - ARQUIVO DE COMANDOS VAZIO";
    case Outcome::CommandDataMissing:
      return " - DADOS INSUF.(IP,PORTA,PLOMIR)";
    case Outcome::NoConnection:
      return " - SEM CONEXAO COM SERVIDOR";
    case Outcome::NoAnswer:
      return " - SEM RESPOSTA DO SERVIDOR";
    case Outcome::AnswerWritten:
      return "";
  }
  return "";
}

}  // namespace plomir
