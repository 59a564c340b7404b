// The saved Wake-on-LAN devices over the real box store: sorting, unreadable entries left in the
// box, an edit that replaces, removal, what a later run reads back.

#include "services/network_tools/wake_device_service.h"

#include "boxstore/ledra_impl.h"
#include "models/records/record_map.h"

#include "support/run_task.h"
#include "support/temp_home.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qo {
namespace {

using namespace Qt::StringLiterals;
using test::runTask;

WakeDevice device(const QString &id, const QString &name, const QString &mac = u"AA:BB:CC:DD:EE:FF"_s) {
    WakeDevice d;
    d.id = id;
    d.name = name;
    d.mac = mac;
    return d;
}

QStringList names(const QList<WakeDevice> &devices) {
    QStringList out;
    for (const WakeDevice &d : devices) out.append(d.name);
    return out;
}

class WakeDeviceServiceTest : public ::testing::Test {
protected:
    BoxPtr box() {
        if (Ledra().homePath().isEmpty()) Ledra().initForApp();
        return runTask(Ledra().openBox(WakeDeviceService::kBoxName));
    }
    test::TempHome home;
};

TEST_F(WakeDeviceServiceTest, ListsDevicesByLowerCasedNameAndSkipsUnreadableEntriesWithoutTouchingThem) {
    BoxPtr b = box();
    runTask(b->put(u"1"_s, BoxValue(device(u"1"_s, u"beta"_s).toMap())));
    runTask(b->put(u"2"_s, BoxValue(device(u"2"_s, u"Alpha"_s).toMap())));
    runTask(b->put(u"3"_s, BoxValue(device(u"3"_s, u"alpha2"_s).toMap())));
    runTask(b->put(u"4"_s, BoxValue(u"not a map"_s)));
    RecordMap noMac;
    rec::set(noMac, u"id", rec::value(u"5"_s));
    rec::set(noMac, u"name", rec::value(u"No MAC"_s));
    runTask(b->put(u"5"_s, BoxValue(noMac)));
    // An older entry without broadcast and port.
    RecordMap old;
    rec::set(old, u"id", rec::value(u"6"_s));
    rec::set(old, u"name", rec::value(u"Gamma"_s));
    rec::set(old, u"mac", rec::value(u"11:22:33:44:55:66"_s));
    runTask(b->put(u"6"_s, BoxValue(old)));

    WakeDeviceService service;
    QSignalSpy changed(&service, &WakeDeviceService::changed);
    runTask(service.init());
    EXPECT_EQ(names(service.devices()), (QStringList{u"Alpha"_s, u"alpha2"_s, u"beta"_s, u"Gamma"_s}));
    EXPECT_EQ(service.devices().last().broadcast, u"255.255.255.255"_s);
    EXPECT_EQ(service.devices().last().port, 9);
    EXPECT_EQ(changed.count(), 0) << "init tells nobody";

    // A change reloads from the box, and the unreadable entries are still there afterwards.
    runTask(service.add(device(u"7"_s, u"delta"_s)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(b->keys().size(), 7);
    EXPECT_EQ(b->get(u"4"_s).toString(), u"not a map"_s);
    EXPECT_TRUE(rec::asMap(b->get(u"5"_s)));
}

TEST_F(WakeDeviceServiceTest, AnEditReplacesAndARemovalDeletesAndALaterRunReadsTheSame) {
    {
        WakeDeviceService service;
        QSignalSpy changed(&service, &WakeDeviceService::changed);
        runTask(service.init());
        EXPECT_TRUE(service.devices().isEmpty());
        runTask(service.add(device(u"nas"_s, u"NAS"_s)));
        runTask(service.add(device(u"pc"_s, u"Workstation"_s)));
        WakeDevice edited = device(u"nas"_s, u"Backup NAS"_s, u"00:11:22:33:44:55"_s);
        edited.broadcast = u"192.168.1.255"_s;
        edited.port = 7;
        runTask(service.add(edited));
        ASSERT_EQ(service.devices().size(), 2);
        EXPECT_EQ(service.devices().first(), edited);
        runTask(service.remove(u"pc"_s));
        EXPECT_EQ(names(service.devices()), QStringList{u"Backup NAS"_s});
        EXPECT_EQ(changed.count(), 4);
        runTask(box()->close());
    }
    WakeDeviceService later;
    runTask(later.init());
    ASSERT_EQ(later.devices().size(), 1);
    EXPECT_EQ(later.devices().first().mac, u"00:11:22:33:44:55"_s);
    EXPECT_EQ(later.devices().first().broadcast, u"192.168.1.255"_s);
    EXPECT_EQ(later.devices().first().port, 7);
}

TEST_F(WakeDeviceServiceTest, ChangesBeforeInitAreRefused) {
    WakeDeviceService service;
    EXPECT_THROW(runTask(service.add(device(u"x"_s, u"X"_s))), WakeDeviceStoreClosed);
    EXPECT_THROW(runTask(service.remove(u"x"_s)), WakeDeviceStoreClosed);
}

}  // namespace
}  // namespace qo
