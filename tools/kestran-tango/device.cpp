// The TANGO glue of the laser device: classes, attributes, commands, events.
#include "tools/kestran-tango/device.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tools/common/codes.h"

namespace kx::tango {

namespace {

using namespace std::chrono_literals;

// Upper bound of CommandTimeout in milliseconds; readProperties clamps every configured value into
// 100..3000.
constexpr int kMaxCommandTimeoutMs = 3000;

Tango::CmdArgType dataType(TAttrType t) {
    switch (t) {
        case TAttrType::Short:
            return Tango::DEV_SHORT;
        case TAttrType::Long:
            return Tango::DEV_LONG;
        case TAttrType::Double:
        // A spectrum has the same element type as a scalar double; its shape comes from
        // TLaserSpectrumAttr deriving from SpectrumAttr, not from this type. The final return is
        // only for values outside the enumerators.
        case TAttrType::DoubleSpectrum:
            return Tango::DEV_DOUBLE;
        case TAttrType::Boolean:
            return Tango::DEV_BOOLEAN;
        case TAttrType::String:
            return Tango::DEV_STRING;
        case TAttrType::State:
            return Tango::DEV_STATE;
    }
    return Tango::DEV_DOUBLE;
}

Tango::DevState tangoState(TDevState s) {
    // One-to-one mapping, used for the device's own state and for attributes of type State; an
    // out-of-range value gives UNKNOWN.
    switch (s) {
        case TDevState::On:
            return Tango::ON;
        case TDevState::Standby:
            return Tango::STANDBY;
        case TDevState::Running:
            return Tango::RUNNING;
        case TDevState::Fault:
            return Tango::FAULT;
        case TDevState::Alarm:
            return Tango::ALARM;
        case TDevState::Unknown:
            return Tango::UNKNOWN;
        case TDevState::Init:
            return Tango::INIT;
    }
    return Tango::UNKNOWN;
}

Tango::AttrQuality tangoQuality(TQuality q) {
    // An out-of-range quality falls back to ATTR_INVALID.
    switch (q) {
        case TQuality::Valid:
            return Tango::ATTR_VALID;
        case TQuality::Invalid:
            return Tango::ATTR_INVALID;
        case TQuality::Warning:
            return Tango::ATTR_WARNING;
        case TQuality::Alarm:
            return Tango::ATTR_ALARM;
    }
    return Tango::ATTR_INVALID;
}

// The attribute's properties from its row: unit, format, description, the write range from
// the protocol table, and the criteria of its change and archive events.
void setProperties(Tango::Attr& a, const TAttrRow& row) {
    Tango::UserDefaultAttrProp p;
    p.set_label(row.name);
    p.set_description(row.description);
    if (row.unit[0]) p.set_unit(row.unit);
    if (row.format[0]) p.set_format(row.format);
    // Boolean writes get no min and max. For the rest, the range from WriteRange becomes TANGO's
    // min_value and max_value, so TANGO itself refuses a value outside it before WriteAttribute
    // runs.
    if (row.write && row.type != TAttrType::Boolean) {
        const TRange r = WriteRange(row);
        p.set_min_value(NumberText(r.lo).c_str());
        p.set_max_value(NumberText(r.hi).c_str());
    }
    // A threshold of zero or less leaves that event criterion unset.
    if (row.changeAbs > 0) p.set_event_abs_change(NumberText(row.changeAbs).c_str());
    if (row.changeRel > 0) p.set_event_rel_change(NumberText(row.changeRel).c_str());
    if (row.archiveAbs > 0) p.set_archive_event_abs_change(NumberText(row.archiveAbs).c_str());
    if (row.archiveRel > 0) p.set_archive_event_rel_change(NumberText(row.archiveRel).c_str());
    a.set_default_properties(p);
    // Pushed by the device, with TANGO checking the criteria above: no polling to set up.
    a.set_change_event(true, true);
    a.set_archive_event(true, true);
}

// Attribute classes: the table's row, read and written through the device.
class TLaserAttr : public Tango::Attr {
public:
    // The attribute is writable only when its row is. frow is a reference, so the row must outlive
    // the attribute.
    explicit TLaserAttr(const TAttrRow& row)
        : Tango::Attr(row.name, dataType(row.type), row.write ? Tango::READ_WRITE : Tango::READ),
          frow(row) {}
    void read(Tango::DeviceImpl* dev, Tango::Attribute& att) override {
        // The cast holds because these attribute objects are only added to KestranLaser devices.
        static_cast<KestranLaser*>(dev)->ReadAttribute(frow, att);
    }
    void write(Tango::DeviceImpl* dev, Tango::WAttribute& att) override {
        static_cast<KestranLaser*>(dev)->WriteAttribute(frow, att);
    }

private:
    const TAttrRow& frow;
};

class TLaserSpectrumAttr : public Tango::SpectrumAttr {
public:
    explicit TLaserSpectrumAttr(const TAttrRow& row)
        : Tango::SpectrumAttr(row.name, dataType(row.type), Tango::READ, kSpectrumMax), frow(row) {}
    void read(Tango::DeviceImpl* dev, Tango::Attribute& att) override {
        static_cast<KestranLaser*>(dev)->ReadAttribute(frow, att);
    }

private:
    const TAttrRow& frow;
};

// The device's own commands (no argument, no result).
class TLaserCommand : public Tango::Command {
public:
    // Operator level, no argument and no result. The command keeps a reference to its table entry.
    explicit TLaserCommand(const TDeviceCommand& c)
        : Tango::Command(c.name, Tango::DEV_VOID, Tango::DEV_VOID, "", c.description,
                         Tango::OPERATOR),
          fcommand(c) {}
    CORBA::Any* execute(Tango::DeviceImpl* dev, const CORBA::Any&) override {
        // RunCommand throws a DevFailed for every result but Done, so reaching insert() means the
        // final event reported success.
        static_cast<KestranLaser*>(dev)->RunCommand(fcommand);
        return insert();
    }

private:
    const TDeviceCommand& fcommand;
};

class TSendCommand : public Tango::Command {
public:
    // Expert level. It takes one or two strings and answers with the final event's text.
    TSendCommand()
        : Tango::Command("Send", Tango::DEVVAR_STRINGARRAY, Tango::DEV_STRING,
                         "[name] or [name, value]: a command of the protocol table by its "
                         "name (SET_HV), the value as a number or numbers separated by commas",
                         "the final event with its meaning", Tango::EXPERT) {}
    CORBA::Any* execute(Tango::DeviceImpl* dev, const CORBA::Any& in) override {
        const Tango::DevVarStringArray* args = nullptr;
        // extract points args into the Any, which stays valid for this call.
        extract(in, args);
        const std::string answer = static_cast<KestranLaser*>(dev)->Send(*args);
        return insert(answer.c_str());
    }
};

// Whether the device's own monitor is taken by a request at the moment.
bool monitorBusy(Tango::DeviceImpl* dev) {
    // A nonzero locking count means some thread holds the monitor. publishLoop checks this so it
    // never queues behind a waiting command.
    return dev->get_dev_monitor().get_locking_ctr() != 0;
}

// Holds the device's monitor, as TANGO's request threads do (the monitor knows its holder as
// an omniORB thread: this thread is made known to omniORB first).
class TDeviceMonitorLock {
public:
    explicit TDeviceMonitorLock(Tango::DeviceImpl* dev) : fmonitor(dev->get_dev_monitor()) {
        // get_monitor blocks up to TANGO's monitor time-out and throws DevFailed when it expires;
        // publishLoop catches that. fself is declared before fmonitor, so the thread is known to
        // omniORB before get_monitor runs and stays known until after rel_monitor.
        fmonitor.get_monitor();
    }
    ~TDeviceMonitorLock() { fmonitor.rel_monitor(); }
    TDeviceMonitorLock(const TDeviceMonitorLock&) = delete;
    TDeviceMonitorLock& operator=(const TDeviceMonitorLock&) = delete;

private:
    omni_thread::ensure_self fself;
    Tango::TangoMonitor& fmonitor;
};

}  // namespace

Tango::Attr* MakeAttr(const TAttrRow& row) {
    // TANGO owns its attribute objects (the class or the device deletes them).
    Tango::Attr* a = nullptr;
    // A spectrum row gets the spectrum class and every other row the scalar one. release() hands
    // ownership to TANGO.
    if (row.type == TAttrType::DoubleSpectrum)
        a = std::make_unique<TLaserSpectrumAttr>(row).release();
    else
        a = std::make_unique<TLaserAttr>(row).release();
    setProperties(*a, row);
    return a;
}

// ------------------------------------------------------------------------------------------
// The device

KestranLaser::KestranLaser(Tango::DeviceClass* cl, const char* name) : TANGO_BASE_CLASS(cl, name) {
    // TANGO's Init command calls delete_device and then init_device, so all setup lives there
    // rather than here.
    init_device();
}

KestranLaser::~KestranLaser() {
    delete_device();
}

void KestranLaser::readProperties() {
    // The defaults are reset before every read, so after Init a property removed from the database
    // does not keep its old value.
    freadOnly = true;
    ftimeoutMs = 2500;
    fdye = false;
    // Without a database (-nodb) every property keeps its default: such a device is read-only.
    if (!Tango::Util::_UseDb) return;
    Tango::DbData data;
    data.push_back(Tango::DbDatum("ReadOnly"));
    data.push_back(Tango::DbDatum("CommandTimeout"));
    data.push_back(Tango::DbDatum("DyeModule"));
    get_db_device()->get_property(data);
    // A property absent from the database keeps the default set above.
    if (!data[0].is_empty()) data[0] >> freadOnly;
    if (!data[1].is_empty()) {
        Tango::DevLong ms = ftimeoutMs;
        data[1] >> ms;
        // A command holds the device's monitor while it waits; TANGO lets other requests wait
        // for that monitor 3.2 s at most, so no command waits longer than 3 s.
        ftimeoutMs = std::clamp<int>(ms, 100, kMaxCommandTimeoutMs);
    }
    if (!data[2].is_empty()) data[2] >> fdye;
}

void KestranLaser::dyeAttributes(bool present) {
    // fdyeAttrs guards against adding or removing the dye attributes twice. The class factory
    // leaves dye rows out, so this is the only place they are added.
    if (present == fdyeAttrs) return;
    for (const TAttrRow& row : AttributeRows()) {
        if (!row.dyeModule) continue;
        if (present) {
            add_attribute(MakeAttr(row));
        } else {
            std::string name = row.name;
            // Its properties in the database stay for the next time.
            remove_attribute(name, true, false);
        }
    }
    fdyeAttrs = present;
}

void KestranLaser::init_device() {
    // Properties come first because dyeAttributes and flink->Start both use fdye.
    readProperties();
    dyeAttributes(fdye);
    const auto rows = AttributeRows();
    // One store per attribute row, indexed like AttributeRows. TANGO is handed pointers into them,
    // so reads and publications keep separate stores and never overwrite each other's buffers.
    freadStore.assign(rows.size(), TStore{});
    fpushStore.assign(rows.size(), TStore{});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].type != TAttrType::DoubleSpectrum) continue;
        // Reserving the full spectrum length avoids a reallocation while TANGO may still hold a
        // pointer into the list.
        freadStore[i].list.reserve(kSpectrumMax);
        fpushStore[i].list.reserve(kSpectrumMax);
    }
    // State and Status are pushed by pushAll rather than polled.
    set_change_event("State", true, true);
    set_archive_event("State", true, true);
    set_change_event("Status", true, true);
    set_archive_event("Status", true, true);

    // The link calls due(), which only wakes the publisher, so the link's thread never pushes
    // events itself.
    flink = std::make_unique<TLaserLink>([this] { due(); });
    fregistration = flink->Start(fdye);
    // err_dll_no_init is not logged here; statusText still reports it.
    if (fregistration != 0 && fregistration != err_dll_no_init)
        std::fprintf(stderr, "kestran-tango %s: %s\n", get_name().c_str(),
                     RegistrationText(fregistration).c_str());
    set_state(tangoState(DeviceState(snapshot())));
    {
        std::lock_guard lock(fpubLock);
        fpubStop = false;
        // fdue starts true, so the first publication follows right after the thread starts.
        fdue = true;
    }
    fpublisher = std::thread([this] { publishLoop(); });
}

void KestranLaser::delete_device() {
    // The publisher is joined before the link is released, so no publication is in progress while
    // the registration ends.
    stopPublisher();
    // Releases the registration: after Init the device registers afresh.
    flink.reset();
}

TLaserSnapshot KestranLaser::snapshot() const {
    // With no link, an empty snapshot is returned.
    return flink ? flink->Snapshot() : TLaserSnapshot{};
}

Tango::DevState KestranLaser::dev_state() {
    // The state is computed from a fresh snapshot on every request and also stored with set_state.
    const Tango::DevState s = tangoState(DeviceState(snapshot()));
    set_state(s);
    return s;
}

std::string KestranLaser::statusText(const TLaserSnapshot& s) const {
    // No link, or one that is not running, reports the registration result instead of the laser's
    // status.
    if (!flink || !flink->Running())
        return "No connection to the laser: not registered with the laser server (" +
               RegistrationText(fregistration) + ").";
    return StatusText(s);
}

Tango::ConstDevString KestranLaser::dev_status() {
    // The string lives in fstatus so the pointer returned to TANGO stays valid after this call.
    fstatus = statusText(snapshot());
    set_status(fstatus);
    return fstatus.c_str();
}

void KestranLaser::read_attr_hardware(std::vector<long>&) {
    // TANGO calls this once per read request before each attribute's read, so every attribute in
    // one request comes from the same snapshot.
    fread = snapshot();
}

void KestranLaser::ReadAttribute(const TAttrRow& row, Tango::Attribute& attr) {
    const auto rows = AttributeRows();
    // The index comes from the row's address, so row must be an element of AttributeRows' span;
    // the third row gives i = 2.
    const std::size_t i = static_cast<std::size_t>(&row - rows.data());
    TStore& st = freadStore[i];
    const TAttrValue v = Value(row, fread);
    if (v.quality == TQuality::Invalid) {
        // An invalid value sets no data; only its quality is reported.
        attr.set_quality(Tango::ATTR_INVALID);
        return;
    }
    switch (row.type) {
        case TAttrType::Short:
            st.s = static_cast<Tango::DevShort>(v.number);
            attr.set_value(&st.s);
            break;
        case TAttrType::Long:
            st.l = static_cast<Tango::DevLong>(v.number);
            attr.set_value(&st.l);
            break;
        case TAttrType::Double:
            st.d = v.number;
            attr.set_value(&st.d);
            break;
        case TAttrType::Boolean:
            st.b = v.number != 0;
            attr.set_value(&st.b);
            break;
        case TAttrType::String:
            st.text = v.text;
            // TANGO receives a pointer to ptr, which points into st.text; the store keeps both
            // alive until the next read.
            st.ptr = st.text.data();
            attr.set_value(&st.ptr);
            break;
        case TAttrType::State:
            st.st = tangoState(static_cast<TDevState>(v.number));
            attr.set_value(&st.st);
            break;
        case TAttrType::DoubleSpectrum:
            st.list.assign(v.list.begin(), v.list.end());
            attr.set_value(st.list.data(), static_cast<long>(st.list.size()));
            break;
    }
    attr.set_quality(tangoQuality(v.quality));
}

void KestranLaser::raise(const TCommandResult& r, std::string_view name, const char* origin) const {
    // Returns normally only for Done; every other kind is thrown as a DevFailed whose reason comes
    // from Reason and whose text comes from Describe.
    if (r.kind == TResultKind::Done) return;
    Tango::Except::throw_exception(Reason(r.kind), Describe(r, name, ftimeoutMs), origin);
}

TCommandResult KestranLaser::execute(const kx_command_row& row, const tparam& param) {
    // The read-only check comes first, so a read-only device reports ReadOnly even without a link.
    if (freadOnly && !AllowedWhileReadOnly(row))
        return TCommandResult{TResultKind::ReadOnly, 0, 0, {}};
    if (!flink || !flink->Running())
        return TCommandResult{
            // A registration result of 0 still yields a nonzero library code: err_dll_no_init.
            TResultKind::NotSent, 0, fregistration ? fregistration : uint16_t{err_dll_no_init}, {}};
    return flink->Execute(row, param, std::chrono::milliseconds(ftimeoutMs));
}

void KestranLaser::WriteAttribute(const TAttrRow& row, Tango::WAttribute& attr) {
    double value = 0;
    switch (row.type) {
        case TAttrType::Short: {
            Tango::DevShort v = 0;
            attr.get_write_value(v);
            value = v;
            break;
        }
        case TAttrType::Long: {
            Tango::DevLong v = 0;
            attr.get_write_value(v);
            value = v;
            break;
        }
        case TAttrType::Double: {
            Tango::DevDouble v = 0;
            attr.get_write_value(v);
            value = v;
            break;
        }
        case TAttrType::Boolean: {
            Tango::DevBoolean v = false;
            attr.get_write_value(v);
            value = v ? 1 : 0;
            break;
        }
        default:
            // String, State and spectrum attributes have no write path here; such a write is
            // ignored.
            return;
    }
    const bool boolean = row.type == TAttrType::Boolean;
    // For a Boolean the written value goes to WriteRow, and every other type passes true. A null
    // row drops the write without an error.
    const kx_command_row* cmd = WriteRow(row, !boolean || value != 0);
    if (cmd == nullptr) return;
    const std::string name = std::string(row.name) + " (" + std::string(ShortName(*cmd)) + ")";
    const char* origin = "KestranLaser::WriteAttribute";
    // A part the laser does not have is not commanded.
    const TLaserSnapshot s = snapshot();
    // The flags come from the latest snapshot, so a part missing on the laser is refused before
    // anything is sent.
    if ((row.needs & kNeedsShutter) && !(s.k.FLAG2 & mask_ShutterRel))
        raise({TResultKind::NotAvailable, 0, 0, name + ": the laser has no shutter"}, name, origin);
    if ((row.needs & kNeedsAttenuator) && !(s.k.FLAG3 & mask_AttenuationRel))
        raise({TResultKind::NotAvailable, 0, 0, name + ": the laser has no attenuator"}, name,
              origin);
    std::string error;
    const double values[1] = {value};
    // A Boolean sends no parameter (span length 0); the other types send their single value, which
    // MakeParam checks against the table's range.
    const auto param = MakeParam(*cmd, std::span<const double>(values, boolean ? 0 : 1), error);
    if (!param) raise({TResultKind::BadValue, 0, 0, error}, name, origin);
    raise(execute(*cmd, *param), name, origin);
}

void KestranLaser::RunCommand(const TDeviceCommand& command) {
    const kx_command_row* row = kx_find_command(command.code);
    // A device command whose code is not in the protocol table does nothing.
    if (row == nullptr) return;
    const std::string name = std::string(command.name) + " (" + std::string(ShortName(*row)) + ")";
    raise(execute(*row, tparam{}), name, "KestranLaser::RunCommand");
}

std::string KestranLaser::Send(const Tango::DevVarStringArray& args) {
    const char* origin = "KestranLaser::Send";
    // Zero or more than two strings are refused before any lookup.
    if (args.length() < 1 || args.length() > 2)
        raise({TResultKind::BadValue, 0, 0, "Send takes [name] or [name, value]"}, "Send", origin);
    const std::string name(args[0].in());
    const kx_command_row* row = FindCommandByName(name);
    if (row == nullptr)
        raise({TResultKind::UnknownCommand, 0, 0,
               "Send: no command '" + name + "' in the protocol table (names as in lasdef.h)"},
              name, origin);
    std::string why;
    if (!Sendable(*row, why)) raise({TResultKind::BadValue, 0, 0, "Send: " + why}, name, origin);
    const auto param =
        ParseParam(TCommandRef{row, row->code}, args.length() > 1 ? args[1].in() : "", why);
    if (!param) raise({TResultKind::BadValue, 0, 0, why}, name, origin);
    const TCommandResult r = execute(*row, *param);
    raise(r, row->name, origin);
    // Only a Done result reaches this line; the answer is the final event's name, number and
    // meaning.
    return EventText(r.event);
}

// ------------------------------------------------------------------------------------------
// Events

void KestranLaser::due() {
    {
        std::lock_guard lock(fpubLock);
        // Setting fdue under the lock before notifying means a wake-up is never lost while the
        // publisher is between checks.
        fdue = true;
    }
    fpubCv.notify_one();
}

void KestranLaser::stopPublisher() {
    {
        std::lock_guard lock(fpubLock);
        // fpubStop is set under the lock, so the publisher sees it at its next check; join then
        // waits for a publication already under way.
        fpubStop = true;
    }
    fpubCv.notify_one();
    if (fpublisher.joinable()) fpublisher.join();
}

void KestranLaser::publishLoop() {
    for (;;) {
        {
            std::unique_lock lock(fpubLock);
            // Sleeps until new data arrives or a stop is requested; the stop wins.
            fpubCv.wait(lock, [&] { return fdue || fpubStop; });
            if (fpubStop) return;
        }
        // The events go out under the device's monitor. While a request holds it (a command
        // waiting for its answer, an Init that is stopping this thread) this thread does not
        // queue for it: it looks again shortly, so that it can always be stopped at once.
        if (monitorBusy(this)) {
            std::unique_lock lock(fpubLock);
            // Polls every 10 ms while the monitor is busy, but wakes at once for a stop.
            fpubCv.wait_for(lock, 10ms, [&] { return fpubStop; });
            continue;
        }
        {
            std::lock_guard lock(fpubLock);
            // fdue is cleared before publishing, so a due() that arrives during pushAll causes one
            // more pass.
            fdue = false;
        }
        try {
            TDeviceMonitorLock sync(this);
            {
                std::lock_guard lock(fpubLock);
                // Init may have asked for a stop while this thread waited for the monitor.
                if (fpubStop) return;
            }
            pushAll(snapshot());
        } catch (const Tango::DevFailed&) {
            // The monitor was taken meanwhile after all and not given back in time: again.
            std::lock_guard lock(fpubLock);
            fdue = true;
        }
    }
}

void KestranLaser::pushFailed(const std::string& name, const Tango::DevFailed& e) {
    // Once per attribute and reason, not once per publication.
    const std::string what = name + ": " + std::string(e.errors[0].reason.in());
    // Only consecutive repeats are suppressed; two errors that alternate are both printed every
    // time.
    if (what == fpushError) return;
    fpushError = what;
    std::fprintf(stderr, "kestran-tango %s: event of %s failed: %s\n", get_name().c_str(),
                 what.c_str(), e.errors[0].desc.in());
}

void KestranLaser::pushAll(const TLaserSnapshot& s) {
    timeval now{};
    // One timestamp for every event of this publication.
    gettimeofday(&now, nullptr);
    const auto rows = AttributeRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TAttrRow& row = rows[i];
        // Dye rows whose attributes were not added are skipped; pushing them would fail.
        if (row.dyeModule && !fdyeAttrs) continue;
        const TAttrValue v = Value(row, s);
        const Tango::AttrQuality q = tangoQuality(v.quality);
        TStore& st = fpushStore[i];
        const std::string name = row.name;
        // x is the x dimension: 1 for scalars and the list length for a spectrum. A change event
        // and an archive event are pushed for each value, and a failure is logged rather than
        // thrown.
        auto push = [&](auto* data, long x = 1) {
            try {
                push_change_event(name, data, now, q, x, 0, false);
                push_archive_event(name, data, now, q, x, 0, false);
            } catch (const Tango::DevFailed& e) {
                pushFailed(name, e);
            }
        };
        switch (row.type) {
            case TAttrType::Short:
                st.s = static_cast<Tango::DevShort>(v.number);
                push(&st.s);
                break;
            case TAttrType::Long:
                st.l = static_cast<Tango::DevLong>(v.number);
                push(&st.l);
                break;
            case TAttrType::Double:
                st.d = v.number;
                push(&st.d);
                break;
            case TAttrType::Boolean:
                st.b = v.number != 0;
                push(&st.b);
                break;
            case TAttrType::String:
                st.text = v.text;
                st.ptr = st.text.data();
                push(&st.ptr);
                break;
            case TAttrType::State:
                st.st = tangoState(static_cast<TDevState>(v.number));
                push(&st.st);
                break;
            case TAttrType::DoubleSpectrum:
                st.list.assign(v.list.begin(), v.list.end());
                push(st.list.data(), static_cast<long>(st.list.size()));
                break;
        }
    }
    // State and Status are set first; the name-only pushes then send those current values.
    set_state(tangoState(DeviceState(s)));
    set_status(statusText(s));
    for (const char* name : {"State", "Status"}) {
        try {
            push_change_event(name);
            push_archive_event(name);
        } catch (const Tango::DevFailed& e) {
            pushFailed(name, e);
        }
    }
}

// ------------------------------------------------------------------------------------------
// The class

KestranLaserClass* KestranLaserClass::finstance = nullptr;

KestranLaserClass::KestranLaserClass(std::string& name) : Tango::DeviceClass(name) {}

KestranLaserClass* KestranLaserClass::init(const char* name) {
    // One class object per process; later calls return the same instance.
    if (finstance == nullptr) {
        std::string n(name);
        // TANGO owns its classes (the server deletes them at its end).
        finstance = std::make_unique<KestranLaserClass>(n).release();
    }
    return finstance;
}

KestranLaserClass* KestranLaserClass::instance() {
    return finstance;
}

void KestranLaserClass::command_factory() {
    // Device commands come first, then Send.
    for (const TDeviceCommand& c : DeviceCommands())
        command_list.push_back(std::make_unique<TLaserCommand>(c).release());
    command_list.push_back(std::make_unique<TSendCommand>().release());
}

void KestranLaserClass::attribute_factory(std::vector<Tango::Attr*>& attrs) {
    // Dye rows are left out here; dyeAttributes adds them per device.
    for (const TAttrRow& row : AttributeRows())
        if (!row.dyeModule) attrs.push_back(MakeAttr(row));
}

void KestranLaserClass::device_factory(const Tango::DevVarStringArray* devices) {
    for (unsigned long i = 0; i < devices->length(); ++i)
        device_list.push_back(std::make_unique<KestranLaser>(this, (*devices)[i].in()).release());
    for (unsigned long i = 0; i < devices->length(); ++i) {
        // The new devices are the last devices->length() entries of device_list.
        Tango::DeviceImpl* dev = device_list[device_list.size() - devices->length() + i];
        // With a real database the device is exported in the default way. With -nodb or a file
        // database its name is passed explicitly.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb)
            export_device(dev);
        else
            export_device(dev, dev->get_name().c_str());
    }
}

}  // namespace kx::tango

// The classes of this server.
void Tango::DServer::class_factory() {
    // Registers the single class object under the class name KestranLaser.
    add_class(kx::tango::KestranLaserClass::init("KestranLaser"));
}
