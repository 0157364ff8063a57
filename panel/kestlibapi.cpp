// The linked client library as the panel's entry-point table.
#include "panel/kestlibapi.h"

TKestlibApi realKestlib() {
    TKestlibApi a;
    a.registerapplication = &::registerapplication;
    a.getmessagenumber = &::getmessagenumber;
    a.getstatuspointer = &::getstatuspointer;
    a.putcommand = &::putcommand;
    a.releasedll = &::releasedll;
    a.openmessageport = &::openmessageport;
    a.readmessage = &::readmessage;
    a.closemessageport = &::closemessageport;
    return a;
}
