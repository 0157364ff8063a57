// The panel's reading of the published status and of the answers to its own commands, in the
// words of the protocol table (kxprotocol.h): whether the laser line is up, the active faults,
// interlocks and warnings, and what an event says about a command the panel sent.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "clientlib/lasdef/kxprotocol.h"
#include "clientlib/lasdef/lasdef.h"

// The laser line is up as the status says it: online, and not marked offline in either record.
bool lineOnline(const TKestranStatus& k, const TLaserStatus2& s2);

// One active fault, interlock or warning.
struct TCondition {
    kx_condition_kind kind = kxc_fault;
    QString text;
};

// The active conditions in the table's order, each text once.
std::vector<TCondition> activeConditions(const TKestranStatus& k, const TLaserStatus2& s2);

// The conditions as one line ("housing open; overtemperature"), empty when none.
QString conditionsText(const std::vector<TCondition>& c);

// What the operator did, in the panel's words: the command and its value ("HV 60 %",
// "repetition rate 150 Hz"); a command the panel has no words for shows its table name.
QString actionText(std::uint16_t code, const tparam& param);

// What `event` (with `datum`) says about the panel's command `code`: ok, refused, unknown, ...
kx_outcome commandOutcome(std::uint16_t code, std::uint8_t event, std::uint8_t datum);

// The words for an outcome that the operator must see: "<action> refused: <meaning>" for a
// refusal, "<action>: <meaning>" when the outcome is unknown or the server ended; empty for
// an outcome that needs no words (ok, pending).
QString outcomeText(const QString& action, kx_outcome outcome, std::uint8_t event);

// The words for a command the client library did not take (putcommand's result).
QString notSentText(const QString& action, std::uint16_t result);
