#include "services/storage/store_box.h"

#include "boxstore/ledra_impl.h"
#include "core/log.h"

#include <QCoroTask>

namespace qo {

QCoro::Task<BoxPtr> openStoreBox(QString name, QString component, QString failureText) {
    try {
        if (Ledra().homePath().isEmpty()) Ledra().initForApp();
        auto opening = Ledra().openBox(name);
        co_return co_await std::move(opening);
    } catch (const std::exception &e) {
        debugLog(component, failureText + QString::fromUtf8(e.what()));
    }
    co_return BoxPtr{};
}

}  // namespace qo
