#pragma once

#include <QString>
#include <array>

// The Internet API's error codes the transfer knows by name, and their texts, paired by
// position: each text is the code's symbolic name, " - ", and its documented description.
inline constexpr int kInternetErrorCount = 59;
extern const std::array<int, kInternetErrorCount> CodigosErroInternet;
extern const std::array<const char*, kInternetErrorCount> MensagensErroInternet;

// The status text for a last-error code: empty outside 12001..12171 (not an Internet error),
// "<<< code - text >>>" for a known code, the unexpected-error text for any other code.
QString internetErrorText(quint32 code);

// A plain-English reason for a code in 12001..12171 that the table above has no text for (its
// status text then says only "ERRO NÃO PREVISTO"); empty for a code the table names and for a
// code outside that range. For callers that add a line a user can act on.
QString internetErrorReason(quint32 code);
