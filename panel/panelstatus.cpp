// Status and command answers in words, from the protocol table.
#include "panel/panelstatus.h"

#include <array>

// True only when all three hold: FLAG1 carries mask_online, FLAG8 lacks mask_offline, and the
// second status's flags lack maskN_Kestanoffline. The signed ul_StatusFlags1 is cast to 32
// unsigned bits before masking, so every bit of the mask is tested.
bool lineOnline(const TKestranStatus& k, const TLaserStatus2& s2) {
    return (k.FLAG1 & mask_online) != 0 && (k.FLAG8 & mask_offline) == 0 &&
           (static_cast<std::uint32_t>(s2.ul_StatusFlags1) & maskN_Kestanoffline) == 0;
}

std::vector<TCondition> activeConditions(const TKestranStatus& k, const TLaserStatus2& s2) {
    // One slot per row of the condition table, all null at the start, so the table function can
    // never have more rows to report than there are slots.
    std::array<const kx_condition_row*, KX_COUNT(kx_conditions)> rows{};
    // n is the count the table function reports as filled into the first slots of rows.
    const std::size_t n = kx_active_conditions(&k, &s2, rows.data(), rows.size());
    std::vector<TCondition> out;
    out.reserve(n);
    // The loop also stops at rows.size(), so a reported count above the array size never reads
    // past it.
    for (std::size_t i = 0; i < n && i < rows.size(); ++i)
        out.push_back(
            {static_cast<kx_condition_kind>(rows[i]->kind), QString::fromUtf8(rows[i]->text)});
    return out;
}

// Joins the texts with "; " in vector order: {"housing open", "overtemperature"} gives "housing
// open; overtemperature", and an empty vector gives an empty string.
QString conditionsText(const std::vector<TCondition>& c) {
    QString t;
    for (const TCondition& x : c) {
        // t is still empty before the first text, so no separator leads the line.
        if (!t.isEmpty()) t += QStringLiteral("; ");
        t += x.text;
    }
    return t;
}

// Listed codes get fixed words, some carrying a value from p: w1 for HV, repetition rate and burst
// quantity, r1 with one decimal for attenuator and energy, and B1 for the port and the every-pulse
// mode. Any other code falls through to the command table below.
QString actionText(std::uint16_t code, const tparam& p) {
    switch (code) {
        case kxcom_LASER_ON:
            return QStringLiteral("STAND BY");
        case kxcom_LASER_OFF:
            return QStringLiteral("LASER OFF");
        case kxcom_REPETITION:
            return QStringLiteral("REPETITION ON");
        case kxcom_BURST:
            return QStringLiteral("BURST");
        case kxcom_OFF:
            return QStringLiteral("STOP");
        case kxcom_EXTTRIG:
            return QStringLiteral("EXT-TRIGGER");
        case kxcom_INC_HV:
            return QStringLiteral("HV +1 %");
        case kxcom_DEC_HV:
            return QStringLiteral("HV -1 %");
        case kxcom_SET_HV:
            // w1 = 60 gives "HV 60 %".
            return QStringLiteral("HV %1 %").arg(p.w1);
        case kxcom_RESET_PEM_ERROR:
            return QStringLiteral("energy monitor reset");
        case kxcom_OpenShutter:
            return QStringLiteral("OPEN SHUTTER");
        case kxcom_CloseShutter:
            return QStringLiteral("CLOSE SHUTTER");
        case kxcom_AttenuatorSetRatio:
            // Field width 0, fixed notation, one decimal: r1 = 75 gives "attenuator 75.0 %".
            return QStringLiteral("attenuator %1 %").arg(static_cast<double>(p.r1), 0, 'f', 1);
        case kxcom_AttenuatorSetEnergy:
            return QStringLiteral("output energy %1 µJ").arg(static_cast<double>(p.r1), 0, 'f', 1);
        case kxcom_SEND_FREQUENCY:
            return QStringLiteral("repetition rate %1 Hz").arg(p.w1);
        case kxcom_SEND_QUANTITY:
            return QStringLiteral("burst quantity %1").arg(p.w1);
        case kxcom_Energy_Calwindow:
            return QStringLiteral("adjust energy");
        case kxcom_Set_comport:
            // B1 = 0 means the port is switched off; B1 = 7 gives "port COM7".
            return p.B1 == 0 ? QStringLiteral("port off") : QStringLiteral("port COM%1").arg(p.B1);
        case kxcom_Set_autosave:
            return QStringLiteral("auto-save options");
        case kxcom_set_GetPemDataMode:
            return p.B1 != 0 ? QStringLiteral("every-pulse energy on")
                             : QStringLiteral("every-pulse energy off");
        default:
            break;
    }
    // A code in the table but not in the switch shows its table name, read as Latin-1.
    if (const kx_command_row* row = kx_find_command(code)) {
        QString name = QString::fromLatin1(row->name);
        // Six characters is the length of "kxcom_", so a table name of "kxcom_X" shows as "X";
        // names without the prefix stay whole.
        if (name.startsWith(QStringLiteral("kxcom_"))) name.remove(0, 6);
        return name;
    }
    // A code found nowhere still gets words, e.g. 42 gives "command 42".
    return QStringLiteral("command %1").arg(code);
}

kx_outcome commandOutcome(std::uint16_t code, std::uint8_t event, std::uint8_t datum) {
    const kx_command_row* row = kx_find_command(code);
    // A code missing from the table counts as pending, and kx_command_outcome is never called with
    // a null row.
    return row != nullptr ? kx_command_outcome(row, event, datum) : kxo_pending;
}

QString outcomeText(const QString& action, kx_outcome outcome, std::uint8_t event) {
    const kx_event_row* e = kx_find_event(event);
    // An event missing from the event table is named by its number, e.g. "event 200".
    const QString meaning =
        e != nullptr ? QString::fromUtf8(e->meaning) : QStringLiteral("event %1").arg(event);
    switch (outcome) {
        case kxo_refused: {
            // A meaning that says "refused" itself is not said twice.
            const QString refused = QStringLiteral("refused: ");
            // The screenshot test relies on this form: the refused frequency command must read
            // "repetition rate 150 Hz refused: ...".
            return action + QStringLiteral(" ") +
                   (meaning.startsWith(refused) ? meaning : refused + meaning);
        }
        // Both outcomes use the plain "<action>: <meaning>" form.
        case kxo_unknown:
        case kxo_server_gone:
            return action + QStringLiteral(": ") + meaning;
        default:
            // Every other outcome gives an empty string, which marks it as needing no words.
            return {};
    }
}

// Builds "<action> not sent: <why>", where why is the result table's meaning, or "library result
// N" for a result the table lacks.
QString notSentText(const QString& action, std::uint16_t result) {
    const kx_result_row* r = kx_find_result(result);
    const QString why =
        r ? QString::fromUtf8(r->meaning) : QStringLiteral("library result %1").arg(result);
    return action + QStringLiteral(" not sent: ") + why;
}
