// The TANGO class KestranLaser: each device is a client of the laser server through its own
// TLaserLink. Reads take the link's last snapshot; commands and writes go through the
// protocol table's rows and wait for their final event at most CommandTimeout; a thread of
// the device pushes change and archive events whenever the server published a change.
#pragma once

#include <tango.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/kestran-tango/attributes.h"
#include "tools/kestran-tango/commandrules.h"
#include "tools/kestran-tango/laserlink.h"

namespace kx::tango {

class KestranLaser : public TANGO_BASE_CLASS {
public:
    KestranLaser(Tango::DeviceClass* cl, const char* name);
    ~KestranLaser() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;
    void read_attr_hardware(std::vector<long>& attrs) override;

    // The glue of the attribute and command classes.
    void ReadAttribute(const TAttrRow& row, Tango::Attribute& attr);
    void WriteAttribute(const TAttrRow& row, Tango::WAttribute& attr);
    void RunCommand(const TDeviceCommand& command);
    std::string Send(const Tango::DevVarStringArray& args);

private:
    // A value's storage, stable while TANGO reads it.
    struct TStore {
        Tango::DevShort s = 0;
        Tango::DevLong l = 0;
        Tango::DevDouble d = 0;
        Tango::DevBoolean b = false;
        Tango::DevState st = Tango::UNKNOWN;
        std::string text;
        Tango::DevString ptr = nullptr;
        std::vector<Tango::DevDouble> list;
    };

    void readProperties();
    void dyeAttributes(bool present);
    // Sends a command (after the read-only rule) and raises its failure as DevFailed.
    TCommandResult execute(const kx_command_row& row, const tparam& param);
    void raise(const TCommandResult& r, std::string_view name, const char* origin) const;
    TLaserSnapshot snapshot() const;
    std::string statusText(const TLaserSnapshot& s) const;
    // The publisher: pushes the events of every change.
    void publishLoop();
    void pushAll(const TLaserSnapshot& s);
    void pushFailed(const std::string& name, const Tango::DevFailed& e);
    void stopPublisher();
    void due();

    // Device properties.
    bool freadOnly = true;
    int ftimeoutMs = 2500;
    bool fdye = false;

    std::unique_ptr<TLaserLink> flink;
    uint16_t fregistration = 0;  // the library's result of the registration
    bool fdyeAttrs = false;

    TLaserSnapshot fread;  // the snapshot of the request being read
    std::vector<TStore> freadStore;
    std::vector<TStore> fpushStore;
    std::string fstatus;

    std::thread fpublisher;
    std::mutex fpubLock;
    std::condition_variable fpubCv;
    bool fdue = false;
    bool fpubStop = false;
    std::string fpushError;  // the last failed push, told once
};

class KestranLaserClass : public Tango::DeviceClass {
public:
    static KestranLaserClass* init(const char* name);
    static KestranLaserClass* instance();

    // Made once, by init(); public for make_unique only.
    explicit KestranLaserClass(std::string& name);

protected:
    void command_factory() override;
    void attribute_factory(std::vector<Tango::Attr*>& attrs) override;
    void device_factory(const Tango::DevVarStringArray* devices) override;

private:
    static KestranLaserClass* finstance;
};

// A scalar or spectrum attribute of the table, for the dynamic ones too.
Tango::Attr* MakeAttr(const TAttrRow& row);

}  // namespace kx::tango
