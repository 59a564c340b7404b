#include "boxstore/ledra_impl.h"

#include "boxstore/async_util.h"
#include "boxstore/keystore.h"
#include "boxstore/ledra_error.h"
#include "boxstore/storage_backend_vm.h"
#include "boxstore/type_registry_impl.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

namespace qo {

struct LedraImpl::PendingOpen {
    boxstore::AsyncEvent done;
    std::exception_ptr error;
};

namespace {

// Box names become file names: keep them inside the home folder.
void checkName(const QString &name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)) || name == QLatin1String(".") || name == QLatin1String("..")) {
        throw LedraError(QStringLiteral("Invalid box name: \"%1\".").arg(name));
    }
}

}  // namespace

LedraImpl::LedraImpl() : m_registry(TypeRegistryImpl::withBuiltInAdapters()), m_context(std::make_unique<QObject>()) {}

LedraImpl::~LedraImpl() = default;

void LedraImpl::initForApp() {
    init(documentsDir());
    if (auto *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, m_context.get(), [this] { waitForPendingWork(); });
    }
}

bool LedraImpl::waitForPendingWork(int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    auto busy = [this] {
        for (const BoxPtr &box : std::as_const(m_boxes)) {
            if (!box->isIdle()) return true;
        }
        return false;
    };
    while (busy()) {
        if (elapsed.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (busy()) QThread::msleep(1);
    }
    return true;
}

void LedraImpl::init(const QString &path) { m_home = path; }

bool LedraImpl::isBoxOpen(const QString &name) const { return m_boxes.contains(name.toLower()); }

BoxPtr LedraImpl::getBoxWithoutCheckInternal(const QString &name) const { return m_boxes.value(name.toLower()); }

BoxPtr LedraImpl::box(const QString &name) const {
    BoxPtr found = m_boxes.value(name.toLower());
    if (!found) throw LedraError(QStringLiteral("Box not found. Did you forget to call Ledra.openBox()?"));
    return found;
}

void LedraImpl::unregisterBox(const QString &name) {
    const QString key = name.toLower();
    m_boxes.remove(key);
    m_pending.remove(key);
}

QCoro::Task<BoxPtr> LedraImpl::openBox(QString name) {
    name = name.toLower();
    if (BoxPtr open = m_boxes.value(name)) co_return open;
    if (auto pending = m_pending.value(name)) {
        auto done = pending->done.wait();
        co_await done;
        if (pending->error) std::rethrow_exception(pending->error);
        co_return box(name);
    }
    auto pending = std::make_shared<PendingOpen>();
    m_pending.insert(name, pending);
    std::exception_ptr error;
    BoxPtr opened;
    try {
        auto opening = openNewBox(name);
        opened = co_await opening;
    } catch (...) {
        error = std::current_exception();
    }
    if (m_pending.value(name) == pending) m_pending.remove(name);
    pending->error = error;
    pending->done.set();
    if (error) std::rethrow_exception(error);
    co_return opened;
}

QCoro::Task<BoxPtr> LedraImpl::openNewBox(QString name) {
    if (m_home.isEmpty()) {
        throw LedraError(QStringLiteral("You need to initialize Ledra or provide a path to store the box."));
    }
    checkName(name);
    const QString home = m_home;
    const TypeRegistryImpl *registry = m_registry.get();
    auto load = boxstore::onWorker(
        m_context.get(), [home, name, registry] { return StorageBackendVm::openAndLoad(home, name, *registry); });
    std::shared_ptr<LoadedBox> loaded = co_await load;
    auto backend = std::make_shared<StorageBackendVm>(*loaded);
    auto box = std::make_shared<BoxImpl>(name, this, std::move(backend), std::move(loaded->keystore));
    m_boxes.insert(name, box);
    co_return box;
}

QCoro::Task<QString> LedraImpl::setAsideBox(QString name) {
    name = name.toLower();
    checkName(name);
    if (m_boxes.contains(name) || m_pending.contains(name)) {
        throw LedraError(QStringLiteral("The box \"%1\" is open and cannot be set aside.").arg(name));
    }
    const QString home = m_home;
    auto moving = boxstore::onWorker(m_context.get(), [home, name] { return StorageBackendVm::setAside(home, name); });
    co_return co_await moving;
}

LedraImpl &Ledra() {
    // Made on first use and never destroyed: boxes stay open until the program ends.
    static LedraImpl *engine = new LedraImpl();
    return *engine;
}

}  // namespace qo
