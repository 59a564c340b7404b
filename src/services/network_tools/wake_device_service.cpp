#include "services/network_tools/wake_device_service.h"

#include "boxstore/ledra_impl.h"
#include "models/records/record_map.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace qo {

const QString WakeDeviceService::kBoxName = QStringLiteral("wake_devices");

WakeDeviceService::WakeDeviceService(QObject *parent) : QObject(parent) {}

QCoro::Task<void> WakeDeviceService::init() {
    QPointer<WakeDeviceService> self(this);
    // Alone (a tool, a test) the box store has no home yet: the Documents folder then.
    if (Ledra().homePath().isEmpty()) Ledra().initForApp();
    auto opening = Ledra().openBox(kBoxName);
    BoxPtr box = co_await std::move(opening);
    if (!self) co_return;
    m_box = box;
    reload();
}

void WakeDeviceService::reload() {
    QList<WakeDevice> devices;
    if (m_box) {
        for (const BoxValue &value : m_box->values()) {
            const RecordMap *map = rec::asMap(value);
            if (!map) continue;
            try {
                devices.append(WakeDevice::fromMap(*map));
            } catch (const std::exception &) {
                // Unreadable entries stay in the box untouched; they are only left out here.
            }
        }
    }
    // By lower-cased name, comparing UTF-16 code units; equal names keep the box's order.
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(size_t(devices.size()));
    for (qsizetype i = 0; i < devices.size(); ++i) order.emplace_back(devices[i].name.toLower(), i);
    std::sort(order.begin(), order.end());
    QList<WakeDevice> sorted;
    sorted.reserve(devices.size());
    for (const auto &entry : order) sorted.append(devices[entry.second]);
    m_devices = sorted;
}

QCoro::Task<void> WakeDeviceService::add(WakeDevice device) {
    if (!m_box) throw WakeDeviceStoreClosed("the Wake-on-LAN device store is not open");
    QPointer<WakeDeviceService> self(this);
    BoxPtr box = m_box;
    auto putting = box->put(BoxKey(device.id), BoxValue(device.toMap()));
    co_await std::move(putting);
    if (!self) co_return;
    reload();
    Q_EMIT changed();
}

QCoro::Task<void> WakeDeviceService::remove(QString id) {
    if (!m_box) throw WakeDeviceStoreClosed("the Wake-on-LAN device store is not open");
    QPointer<WakeDeviceService> self(this);
    BoxPtr box = m_box;
    auto deleting = box->deleteKey(BoxKey(id));
    co_await std::move(deleting);
    if (!self) co_return;
    reload();
    Q_EMIT changed();
}

}  // namespace qo
