// The admin device's ZmqEventSubscriptionChange, wrapped to name the heartbeat channel that
// the server really publishes on when it runs without a database.
#include "tools/kestran-tango/heartbeatname.h"

#include <dserverclass.h>
#include <tango.h>

#include <memory>

namespace kx::tango {

namespace {

class TNamedHeartbeatCommand : public Tango::Command {
public:
    explicit TNamedHeartbeatCommand(Tango::Command* original)
        : Tango::Command(original->get_name().c_str(), original->get_in_type(),
                         original->get_out_type(), original->get_in_type_desc().c_str(),
                         original->get_out_type_desc().c_str(), original->get_disp_level()),
          foriginal(original) {}

    bool is_allowed(Tango::DeviceImpl* dev, const CORBA::Any& in) override {
        return foriginal->is_allowed(dev, in);
    }

    CORBA::Any* execute(Tango::DeviceImpl* dev, const CORBA::Any& in) override {
        std::unique_ptr<CORBA::Any> out(foriginal->execute(dev, in));
        const Tango::DevVarLongStringArray* r = nullptr;
        // Since TANGO 9.3 (lvalue[0] >= 930 is the server's library) the channel name is the
        // last string of a subscription's answer.
        if (!(*out >>= r) || r == nullptr || r->lvalue.length() < 1 || r->lvalue[0] < 930 ||
            r->svalue.length() < 2)
            return out.release();
        const CORBA::ULong last = r->svalue.length() - 1;
        const std::string returned(r->svalue[last].in());
        const std::string name =
            HeartbeatChannelName(returned, !Tango::Util::_UseDb || Tango::Util::_FileDb);
        if (name == returned) return out.release();
        auto fixed = std::make_unique<Tango::DevVarLongStringArray>(*r);
        fixed->svalue[last] = Tango::string_dup(name.c_str());
        auto answer = std::make_unique<CORBA::Any>();
        *answer <<= fixed.release();  // the Any takes the array
        return answer.release();
    }

private:
    std::unique_ptr<Tango::Command> foriginal;
};

}  // namespace

bool RepairHeartbeatName() {
    if (Tango::Util::_UseDb && !Tango::Util::_FileDb) return true;
    for (Tango::Command*& c : Tango::DServerClass::instance()->get_command_list()) {
        if (c->get_name() != "ZmqEventSubscriptionChange") continue;
        // The class deletes its commands; the wrapper deletes the original.
        c = std::make_unique<TNamedHeartbeatCommand>(c).release();
        return true;
    }
    return false;
}

}  // namespace kx::tango
